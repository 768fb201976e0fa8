# The registry tests read the .reg fixtures committed beside them.
target_compile_definitions(test_${area} PRIVATE HOSTKIT_CONFIG_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/config/fixtures")
