# The fakes (python-dbusmock templates) lie beside the tests.
target_compile_definitions(test_${area} PRIVATE HOSTKIT_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${area}")
# Services, children and their waits run on several threads and processes: these tests also run
# under ThreadSanitizer in make test.
set(HOSTKIT_TSAN_AREA ON)
