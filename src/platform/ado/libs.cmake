# The ADO stand-in reaches servers through unixODBC and file databases through SQLite; the
# database password verifier uses libcrypto's PBKDF2.
pkg_check_modules(HOSTKIT_ODBC REQUIRED IMPORTED_TARGET odbc)
pkg_check_modules(HOSTKIT_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
list(APPEND HOSTKIT_PLATFORM_LIBS PkgConfig::HOSTKIT_ODBC PkgConfig::HOSTKIT_SQLITE3 OpenSSL::Crypto)
