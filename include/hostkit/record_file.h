#pragma once
// Byte record files: one record per file, stored from offset 0 plain, as a DES buffer or as a
// sealed DES buffer (see CPubFuncSecurity). Nothing in the file tells how it was written: reader
// and writer agree on the length, the flags and the key.
#include <hostkit/compat.h>

namespace FileOp {

class HOSTKIT_API CByteFileOp {
 public:
  CByteFileOp() {}
  ~CByteFileOp() {}
  CByteFileOp &operator=(const CByteFileOp &) { return *this; }

  // Writes the record at offset 0 (a longer old file keeps its tail). encrypt: DES buffer of
  // length bytes (1 to 65536), or with verify the sealed buffer (1 to 65520). 1 when the whole
  // image was written.
  static int WriteByteFile(const wchar_t *fileName, unsigned char *data, int length, int encrypt,
                           unsigned char *key, unsigned int keyLength, int verify);
  // Reads the record written with the same length, flags and key into data. With verify, 0 and
  // data untouched when the seal does not match. A missing file is created empty (and the read
  // fails).
  static int ReadByteFile(const wchar_t *fileName, unsigned char *data, int length, int encrypt,
                          unsigned char *key, unsigned int keyLength, int verify);
};

}  // namespace FileOp
