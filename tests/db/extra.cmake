# The tests on the PostgreSQL server share one throwaway cluster per program.
set(HOSTKIT_TEST_TOGETHER "Pg*")
# The pool, the sessions it lends and the COM count run on several threads.
set(HOSTKIT_TSAN_AREA ON)
