# Registry values are measured against SQLite used directly.
if(NOT TARGET PkgConfig::SQLITE3)
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
endif()
target_link_libraries(bench_registry PRIVATE PkgConfig::SQLITE3)
