#pragma once
// File utilities: the CPubFuncFile family (digests of files, sealed information files, the release
// log, file and directory operations, enumeration) and FileOp::FileOpJet (file and directory
// operations, enumeration and search, INI files, disk space).
#include <hostkit/compat.h>

class HOSTKIT_API CPubFuncFile {
 public:
  CPubFuncFile() {}
  ~CPubFuncFile() {}

  // --- digests and sealed information files ---

  // The MD5 digest of a file's content as 32 lowercase hexadecimal digits; empty when the file
  // cannot be opened.
  static CString GetFileMD5Code(const wchar_t *file_name);

  // Loads (read non-zero) or stores length bytes of buffer, with no protection; both opens are
  // exclusive. Reading clears the buffer first (a shorter file leaves the rest zero); writing
  // replaces the whole file. 1 when the file could be opened, else 0; a read or write error after
  // the open throws CFileException*.
  static int ReadWriteSecrecyInforFile(const wchar_t *file_name, int read, void *buffer, int length);

  // --- release log ---
  // Appends "YYYY-MM-DD hh:mm:ss    text" and CR LF to the file at path (created when missing),
  // opening and closing it on every call; every LF inside the text is written as CR LF.
  static void WriteReleaseLog(const wchar_t *path, const wchar_t *text);
  // Does nothing; kept for host programs that call it.
  static void WriteLog(const wchar_t *path, const wchar_t *text);

  // --- file and directory operations ---

  // --- enumeration ---
};

namespace FileOp {

class HOSTKIT_API FileOpJet {
 public:
  FileOpJet() {}
  ~FileOpJet() {}
  FileOpJet &operator=(const FileOpJet &) { return *this; }

  // --- file and directory operations ---

  // --- enumeration and search ---

  // --- INI files ---
  // The file's syntax, encodings and write rules are those of CIniFile (hostkit/ini.h).

  // Writes the value (a null value as the empty string; a null key removes the section). A file
  // without write permission for its owner (the read-only mark) gets it back first, and the hidden
  // and system marks are cleared; a file the caller may not change still fails. Non-zero on success.
  static int WriteInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key, const wchar_t *value);
  // The value, cut to its first 2047 characters; the default (null: "") when it is empty or missing.
  static CString ReadInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key,
                              const wchar_t *default_value);
  // The number as "%d" text, through the text form.
  static int WriteInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key, int value);
  // The text form with the default as "%d" text, converted as _wtoi does.
  static int ReadInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key, int default_value);

  // --- disk space ---
  // Bytes that the caller may still use on the drive named by the text's first character, or on
  // the mount that holds a path starting with "/"; 0 when there is no such drive.
  static long GetDiskSpaceSpace(LPCWSTR root);
};

}  // namespace FileOp
