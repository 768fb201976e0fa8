# The baselines of bench_crypto are OpenSSL's DES-ECB, DES-EDE-ECB and MD5.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bench_crypto PRIVATE OpenSSL::Crypto)
