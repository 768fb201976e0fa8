# The database benchmarks start their own throwaway PostgreSQL (the tests' server fixture) and
# compare with plain ODBC calls and plain libsqlite3.
target_sources(bench_db PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/db_support/odbc_direct.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/postgres.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_include_directories(bench_db PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
