# The network functions start helper programs and run on the callers' threads: these tests also
# run under ThreadSanitizer in make test.
set(HOSTKIT_TSAN_AREA ON)
