# Service control and shutdown talk to systemd and logind over D-Bus through libsystemd's sd-bus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOSTKIT_LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
list(APPEND HOSTKIT_PLATFORM_LIBS PkgConfig::HOSTKIT_LIBSYSTEMD)
