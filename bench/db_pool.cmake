# The pool benchmark starts its own throwaway PostgreSQL (the tests' server fixture) and compares
# with threads that each hold a plain ODBC connection.
target_sources(bench_db_pool PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/db_support/odbc_direct.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/postgres.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_include_directories(bench_db_pool PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
