/*
 * Checks that the last error belongs to each thread, that errno values map to Windows codes, and
 * that predefined keys and basic types keep their known values and sizes.
 */
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>
#include <hostkit/compat.h>

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD seen_by_other = 1234;
  // The join is part of the same statement, so the other thread has finished with seen_by_other
  // before the checks read it.
  std::thread([&] {
    seen_by_other = GetLastError();
    SetLastError(ERROR_PIPE_BUSY);
  }).join();
  EXPECT_EQ(seen_by_other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, MapsErrnoOntoWindowsCodes) {
  // The last entry, 12345, is no errno value and shows the fallback for unknown numbers.
  struct Case { int err; DWORD code; } cases[] = {
      {0, ERROR_SUCCESS},        {ENOENT, ERROR_FILE_NOT_FOUND},    {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED}, {EWOULDBLOCK, ERROR_SHARING_VIOLATION}, {EEXIST, ERROR_ALREADY_EXISTS},
      {ENOSPC, ERROR_DISK_FULL}, {EPIPE, ERROR_BROKEN_PIPE},        {12345, ERROR_GEN_FAILURE},
  };
  for (const auto &c : cases) EXPECT_EQ(hostkit::compat::win_error_from_errno(c.err), c.code) << c.err;
}

TEST(PredefinedKeys, KeepTheirWindowsValues) {
  // The key is a pointer, so it first becomes an integer of pointer width and only then a ULONG.
  EXPECT_EQ(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)), 0x80000000u);
  EXPECT_EQ(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE)), 0x80000002u);
  EXPECT_EQ(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(HKEY_USERS)), 0x80000003u);
  EXPECT_EQ(sizeof(DWORD), 4u);
  EXPECT_EQ(sizeof(SYSTEMTIME), 16u);
  EXPECT_EQ(sizeof(GUID), 16u);
}
