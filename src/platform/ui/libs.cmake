# The GTK 3 backend of the UI service and the tray icon's D-Bus connection (sd-bus).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOSTKIT_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(HOSTKIT_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
list(APPEND HOSTKIT_PLATFORM_LIBS PkgConfig::HOSTKIT_GTK3 PkgConfig::HOSTKIT_SYSTEMD)
