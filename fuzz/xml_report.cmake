# libxml2 reads back what the document writer wrote; the row reader lives with the tool.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HOSTKIT_FUZZ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(${target} PRIVATE PkgConfig::HOSTKIT_FUZZ_LIBXML2)
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/hostkit)
