# The cipher's published-form check uses OpenSSL's libcrypto as the oracle (tests only).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(test_${area} PRIVATE OpenSSL::Crypto)
# The known answers of the stored formats are files beside the tests.
target_compile_definitions(test_${area} PRIVATE HOSTKIT_CRYPTO_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/${area}/fixtures")
