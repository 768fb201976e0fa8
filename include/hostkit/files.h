#pragma once
// File utilities of the CPubFuncFile family: digests of files, sealed information files, the
// release log, and (later) file and directory operations.
#include <hostkit/compat.h>

class HOSTKIT_API CPubFuncFile {
 public:
  CPubFuncFile() {}
  ~CPubFuncFile() {}

  // --- digests and sealed information files ---

  // --- release log ---

  // --- file and directory operations ---
};
