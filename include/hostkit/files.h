#pragma once
// File utilities of the CPubFuncFile family: digests of files, sealed information files, the
// release log, and (later) file and directory operations.
#include <hostkit/compat.h>

class HOSTKIT_API CPubFuncFile {
 public:
  CPubFuncFile() {}
  ~CPubFuncFile() {}

  // --- digests and sealed information files ---

  // The MD5 digest of a file's content as 32 lowercase hexadecimal digits; empty when the file
  // cannot be opened.
  static CString GetFileMD5Code(const wchar_t *file_name);

  // --- release log ---

  // --- file and directory operations ---
};
