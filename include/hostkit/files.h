#pragma once
// File utilities: the CPubFuncFile family (digests of files, sealed information files, the release
// log, file and directory operations, enumeration) and FileOp::FileOpJet (file and directory
// operations, enumeration and search, INI files, disk space).
#include <hostkit/compat.h>

// Records of the enumeration functions, laid out as hosts and their stored data expect (32-bit
// numbers, wide texts of fixed length). Paths in them are built from the given folder and the
// names found, joined with "/".
namespace FileOp {

// A node of FindInAll, made with new and owned by the caller's array.
struct _FileInfo {
  int nId = 0;            // unique within one search
  int nParentId = -1;     // the id of the folder node it was found in (the starting counter at the top)
  int nType = 2;          // 1 folder, 2 file
  wchar_t szName[261] = {};
  wchar_t szPath[261] = {};
  wchar_t szSize[20] = {};  // files: the size in kilobytes, "%0.2f K" ("1.00 K" for 0); folders: empty
  int nReserved = 0;
};

// The search context of FindInAll: nCount is the last id given out; set it before the first call.
struct FilesNode {
  wchar_t szPath[260] = {};  // not read or written by FindInAll
  int nCount = 0;
};

// An entry of FillFilesArray, made with new and freed by FreeFilesArray.
struct FileObject {
  wchar_t szPath[260] = {};
  wchar_t szName[260] = {};
};

}  // namespace FileOp

// An entry of CPubFuncFile::EnumFiles, held by value; a new record is all zero.
struct MyFileInfo {
  wchar_t szPath[1040] = {};
  wchar_t szName[260] = {};
  BYTE bIsDir = 0;  // 1 folder, 0 file
};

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
  // Paths are read as the path rules of the library say: "\\" and "/" both separate parts, a drive
  // prefix ("C:\\", "D:") goes through the drive map, and "/" takes the backslash's place where a
  // path is split or built. A path of 260 characters or more gives the failure result. "Matches"
  // means that a search for the path finds an entry; "*" and "?" are wildcards in its last part.

  // The current folder; "NULL" when it cannot be read.
  static CString GetCurPath();
  // The executable's folder, without the last "/" ("/opt/app/bin"); "NULL" when unknown.
  static CString GetAppPath();
  // The system folder: "/usr/bin".
  static CString GetSysPath();
  // The desktop and documents folders of the XDG user directories (XDG_DESKTOP_DIR and
  // XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs), and the cache folder ($XDG_CACHE_HOME,
  // else ~/.cache). "NULL" when the folder is not named there, or is 256 characters or more.
  static CString GetDeskptopFolderPath();
  static CString GetPersonalFolderPath();
  static CString GetIECacheFolderPath();
  // 1 when the first match of the path is a file (not a folder), else 0.
  static int IsFileExist(LPCWSTR path);
  // 1 when the path matches (folders count), else 0.
  static int FindFile(CString path);
  // 0 when the path has no valid root (a relative path, a drive letter without a mapping), else 1.
  static int IsDriverExist(CString path);
  // Gives the file the normal attribute (128): write permission for its owner back, the hidden and
  // system marks cleared. 1 when it was normal already or the change succeeded.
  static int RemovFileAttribRH(CString path);
  // Read-only and system (5) when system_only is non-zero, read-only, hidden and system (7) when it
  // is 0. 1 on success; 0 also when the file system refuses the extended attribute.
  static int SetFileAttribRH(CString path, int system_only);
  // Creates the folder and every missing parent; 1 on success or when the path matches already,
  // 0 when the path has no valid root or a folder cannot be made (parents made stay).
  static int CreateDir(CString path);
  // Deletes the folder's tree: files (a read-only one stays), sub-folders, then the folder. 1 when
  // the folder itself is gone; 0 otherwise, also when it is missing. Symbolic links are removed
  // as links, never followed.
  static int DeleteDirectory(LPCWSTR path);
  // Copies each path of a list (paths separated by NUL, ended by an empty one) to the target
  // (a list of one), with no dialog: into the target when it is a folder; a single source to
  // the target's name when it is missing (several sources make it a folder). Files present at
  // the target are kept, never overwritten. The outcome is not reported.
  static void CopyDirectory(LPCWSTR sources, LPCWSTR target);
  // The text before the last separator, doubled separators made single; the root "/" for a path
  // whose only separator leads it; "NULL" when the path has no separator.
  static CString GetFolderPath(LPCWSTR path);
  // The size in bytes of a regular file that can be opened for reading, else 0.
  static unsigned __int64 GetFileOfSize(CString path);
  // Starts the file with the parameters when it is an executable, or hands it to xdg-open; never
  // through a shell. The outcome is not reported.
  static void OpenEditFile(CString file, CString parameters);

  // --- enumeration ---
  // The enumeration functions walk depth-first, each folder's entries in name order (letters
  // without regard to case first, then exactly), a folder's entry before its contents. Names that
  // begin with "." are skipped; symbolic links are listed as files and never entered; names that
  // cannot be written back as a path (not UTF-8, or holding "\\") are skipped, and so are entries
  // whose path would reach 260 characters.

  // Appends one record per entry below the folder (with recursion, of the whole tree). 0 when the
  // folder does not match or cannot be listed, else 1. A root ("/", "C:\\") is joined without a
  // second separator.
  static int EnumFiles(LPCWSTR folder, CArray<MyFileInfo, MyFileInfo const &> &files, int recursive);
};

namespace FileOp {

class HOSTKIT_API FileOpJet {
 public:
  FileOpJet() {}
  ~FileOpJet() {}
  FileOpJet &operator=(const FileOpJet &) { return *this; }

  // --- file and directory operations ---
  // Path rules as in CPubFuncFile. Where the two classes share an operation it behaves the same.

  // 1 when the path matches (folders count), else 0.
  static int FindFile(LPCWSTR path);
  static int IsFileExist(LPCWSTR path);
  // 0 when the path has no valid root (a relative path, a drive letter without a mapping), else 1.
  static int IsDriverExist(LPCWSTR path);
  // 1 when the path is exactly one character, or a character followed by ":" or ":" and a separator
  // ("/", "C", "C:", "C:\\"); else 0.
  static int IsRoot(LPCWSTR path);
  static int CreateDir(CString path);
  // Deletes the folder's tree. Sub-folders are emptied whole; the folder's own files only when
  // delete_files is non-zero; read-only files stay. 1 when the folder is gone or never matched;
  // 0 when it remains, and then its removal is recorded for the next restart (it is removed then
  // if it is empty).
  static int DeleteDir(LPCWSTR path, int delete_files);
  // Deletes the file (exactly the path, never what a pattern matches). 1 when nothing matches;
  // otherwise non-zero on success, 0 for a folder, a read-only file or a failure.
  static int DeleteFileW(LPCWSTR path);
  static int DeleteFile(LPCWSTR path) { return DeleteFileW(path); }
  static int RemovFileAttribRH(LPCWSTR path);
  static int SetFileAttribRH(LPCWSTR path, int system_only);
  // Marks the file read-only, hidden and system (7), then normal (128) unless it reads normal
  // already: 1 when either change succeeded. The file is left normal (writable).
  static int IsFileCanWrite(LPCWSTR path);
  // Copies source to target after creating the target's folder (0 when that fails); with
  // fail_if_exists an existing target fails the copy. The copy goes to a temporary name in the
  // target's folder and replaces the target only when complete, with the source's permission
  // bits, marks and modification time; a copy onto the source itself, of a folder or onto a
  // read-only target fails and changes nothing. Non-zero on success.
  static int CopyFileW(LPCWSTR source, LPCWSTR target, int fail_if_exists);
  static int CopyFile(LPCWSTR source, LPCWSTR target, int fail_if_exists) {
    return CopyFileW(source, target, fail_if_exists);
  }
  // Copies the file name from source_folder to target_folder (made when missing), replacing a file
  // there. 0 when the source does not match or the copy fails.
  static int CopyFileW(LPCWSTR name, LPCWSTR source_folder, LPCWSTR target_folder);
  static int CopyFile(LPCWSTR name, LPCWSTR source_folder, LPCWSTR target_folder) {
    return CopyFileW(name, source_folder, target_folder);
  }
  // Copies the tree below source into target (made when missing), skipping every name that begins
  // with "."; files are replaced. 1 when everything was copied, 0 at the first failure (what was
  // copied stays), -1 when the source cannot be listed.
  static int CopyDir(LPCWSTR source, LPCWSTR target);
  static void CopyDirectory(LPCWSTR sources, LPCWSTR target);
  // The text after the last separator; "NULL" when the path has no separator.
  static CString GetFileName(LPCWSTR path);
  static CString GetFolderPath(LPCWSTR path);
  static unsigned __int64 GetFileSize(CString path);

  // --- enumeration and search ---
  // Walk rules as in CPubFuncFile::EnumFiles.

  // Appends one node per entry of the tree below the folder, ids counted in context->nCount
  // (a file's path always puts "/" between the folder and the name, a root included). 0 when
  // the folder cannot be listed, else 1.
  static int FindInAll(CArray<_FileInfo *, _FileInfo *> *nodes, LPCWSTR folder, FilesNode *context);
  // Appends a record per file (and per folder when with_folders is non-zero) below the folder, of
  // the whole tree when recursive is non-zero. 1, also when the folder cannot be listed; 0 after an
  // allocation failure, which empties the whole array.
  static int FillFilesArray(CArray<FileObject *, FileObject *> *files, LPCWSTR folder, int recursive,
                            int with_folders);
  // Deletes every record of the array and empties it.
  static void FreeFilesArray(CArray<FileObject *, FileObject *> *files);
  // Adds the numbers of files and folders of the whole tree to the counts (names beginning with
  // "." counted too; links counted as files, never entered). Always 1.
  static int GetFileAndFloderNum(CString folder, int &files, int &folders);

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
