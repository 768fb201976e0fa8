# The data-protection facility seals with AES-256-GCM from libcrypto.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
list(APPEND HOSTKIT_PLATFORM_LIBS OpenSSL::Crypto)
