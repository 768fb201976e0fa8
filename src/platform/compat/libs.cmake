# file_names.cpp digests over-long object names with SHA-256 from OpenSSL's libcrypto.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
list(APPEND HOSTKIT_PLATFORM_LIBS OpenSSL::Crypto)
