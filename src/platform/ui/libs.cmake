# The tray icon's D-Bus connection (sd-bus) and the loading of the GTK module (dlopen). GTK itself
# is the module's alone (module.cmake): the library needs none of it.
pkg_check_modules(HOSTKIT_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
list(APPEND HOSTKIT_PLATFORM_LIBS PkgConfig::HOSTKIT_SYSTEMD ${CMAKE_DL_LIBS})
