# The fakes (python-dbusmock templates) lie beside the tests.
target_compile_definitions(test_${area} PRIVATE HOSTKIT_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${area}")
