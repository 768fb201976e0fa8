# The tests run under ThreadSanitizer too (make tsan-areas): the message queue, the tray on its bus
# and the calls from other threads; GTK's own libraries are let through (tsan_suppressions.cpp).
set(HOSTKIT_TSAN_AREA ON)
# Reports are read back with a real XML parser (libxml2), tests only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOSTKIT_TEST_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(test_${area} PRIVATE PkgConfig::HOSTKIT_TEST_LIBXML2)
# The GTK and tray tests talk to their private X server and session bus directly.
pkg_check_modules(HOSTKIT_TEST_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0 x11)
pkg_check_modules(HOSTKIT_TEST_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(test_${area} PRIVATE PkgConfig::HOSTKIT_TEST_GTK3 PkgConfig::HOSTKIT_TEST_SYSTEMD)
target_compile_definitions(test_${area} PRIVATE HOSTKIT_UI_FAKES="${CMAKE_CURRENT_SOURCE_DIR}/${area}/fakes")
# The GTK backend loads its module from the folder of the code that holds the library: for this
# program, which links the static library, its own folder.
add_dependencies(test_${area} hostkit_ui_gtk)
add_custom_command(TARGET test_${area} POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:hostkit_ui_gtk>
          $<TARGET_FILE_DIR:test_${area}>/$<TARGET_FILE_NAME:hostkit_ui_gtk>)
