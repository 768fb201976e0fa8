# The device backend reads file system UUIDs from super blocks with libblkid.
pkg_check_modules(HOSTKIT_BLKID REQUIRED IMPORTED_TARGET blkid)
list(APPEND HOSTKIT_PLATFORM_LIBS PkgConfig::HOSTKIT_BLKID)
