#pragma once
// INI files: CIniFile, bound to one file path. (FileOp::FileOpJet in files.h has the static forms.)
//
// A relative path is taken relative to the current folder; "\" and "/" both separate folders.
// Every call reads the file (nothing is cached), and every write is one atomic change of the file
// under a lock, so writers in several processes never lose each other's keys.
//
// Text files are UTF-8; a file that starts with the UTF-16LE byte order mark, as Windows programs
// write Unicode INI files, is read and written back as UTF-16LE. Names match without regard to
// case and keep the case they were written with; spaces around names and values are trimmed and
// one pair of double quotes around a value is removed. Comment lines (";" and "#") and lines that
// are not understood stay as they are, and so do the file's line ends.
//
// Writes refuse (with 0) a section, key or value holding CR, LF or NUL, a key holding "=" or
// starting with "[", ";" or "#", and a section holding "]": such a write would add lines.
#include <hostkit/compat.h>

class HOSTKIT_API CIniFile {
 public:
  explicit CIniFile(CString file_name) : file_name_(std::move(file_name)) {}
  CIniFile(const CIniFile &) = default;
  CIniFile &operator=(const CIniFile &) = default;
  virtual ~CIniFile() {}

  // The value, whole whatever its length; the default when the file, section or key is missing.
  // A key with an empty value gives the empty string.
  CString ReadString(CString section, CString key, CString default_value);
  // 1 when the value was written, 0 otherwise.
  int WriteString(CString section, CString key, CString value);
  // The value converted as _wtoi does; the default when the value is empty or missing.
  int ReadInteger(CString section, CString key, int default_value);
  int WriteInteger(CString section, CString key, int value);
  // Empties the array, then appends the key names of the section (or the section names) in file
  // order; a missing file or section leaves it empty.
  void ReadSection(CString section, CStringArray &keys);
  void ReadSections(CStringArray &sections);
  // True when the section holds at least one key.
  bool SectionExists(CString section);
  // Removes the section with its keys; 1 on success (also when there was none), 0 otherwise.
  int EraseSection(CString section);

 private:
  CString file_name_;
};
