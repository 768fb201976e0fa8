# The cipher's published-form check uses OpenSSL's libcrypto as the oracle (tests only).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(test_${area} PRIVATE OpenSSL::Crypto)
