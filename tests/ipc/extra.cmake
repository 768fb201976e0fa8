# Pipes and shared memory run on several threads and processes: these tests also run under
# ThreadSanitizer in make test.
set(HOSTKIT_TSAN_AREA ON)
