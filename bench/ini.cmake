# INI reads are measured against inih parsing the same file.
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
target_link_libraries(bench_ini PRIVATE PkgConfig::INIH)
