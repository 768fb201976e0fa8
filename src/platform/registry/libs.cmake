# The registry store keeps its hives in SQLite databases (other stand-ins may ask for it too).
if(NOT TARGET PkgConfig::SQLITE3)
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
endif()
list(APPEND HOSTKIT_PLATFORM_LIBS PkgConfig::SQLITE3)
