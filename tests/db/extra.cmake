# The tests on the PostgreSQL server share one throwaway cluster per program.
set(HOSTKIT_TEST_TOGETHER "Pg*")
