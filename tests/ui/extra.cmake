# Reports are read back with a real XML parser (libxml2), tests only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOSTKIT_TEST_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(test_${area} PRIVATE PkgConfig::HOSTKIT_TEST_LIBXML2)
