# Thread, lock and wait code: these tests also run under ThreadSanitizer in make test.
set(HOSTKIT_TSAN_AREA ON)
