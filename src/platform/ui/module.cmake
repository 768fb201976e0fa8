# The GTK 3 half of the UI service, a module loaded at run time (gtk_module.h), so that the library
# needs none of GTK's libraries. It is built beside the library, where the library looks for it,
# and installed beside it. It links nothing of the library (the library lends it what it needs).
pkg_check_modules(HOSTKIT_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(hostkit_ui_gtk MODULE ${CMAKE_CURRENT_LIST_DIR}/module/gtk_service.cpp)
target_include_directories(hostkit_ui_gtk PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hostkit_ui_gtk PRIVATE PkgConfig::HOSTKIT_GTK3)
# Every symbol resolved at link time: a slip that calls into the library fails the build, not the
# dlopen of a host. Not with clang's sanitizers: their run-time lives in the executable, so a
# shared object leaves its symbols to the program that loads it.
if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND HOSTKIT_SANITIZE))
  target_link_options(hostkit_ui_gtk PRIVATE -Wl,-z,defs)
endif()
set_target_properties(hostkit_ui_gtk PROPERTIES
  OUTPUT_NAME hostkit-ui-gtk SUFFIX ".so.0"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Whatever is built against the library gets the module too.
add_dependencies(hostkit hostkit_ui_gtk)
install(TARGETS hostkit_ui_gtk LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
