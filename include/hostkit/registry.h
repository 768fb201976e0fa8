#pragma once
// The registry: the Win32 registry calls on hostkit's registry store, CRegistry and CRegKeys (each
// holding one open key) and RegProtector (keeps guarded text values as they must be).
//
// The store keeps each hive in an SQLite database: HKEY_LOCAL_MACHINE and HKEY_USERS in the machine
// state folder ($HOSTKIT_STATE_DIR, default /var/lib/hostkit), HKEY_CURRENT_USER in the user state
// folder; HKEY_CLASSES_ROOT shows HKEY_CURRENT_USER\Software\Classes over
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Key paths separate at "\" only ("/" is part of a name);
// names compare without regard to case and keep their case; values keep their type and bytes as
// Windows stores them (text as UTF-16LE with its terminating unit, REG_DWORD as 4 bytes
// little-endian). Results are the Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_MORE_DATA, ...). A process that may not write a hive's file gets read
// access only: opening for writing answers ERROR_ACCESS_DENIED, as does writing through a key
// opened for reading. Save and restore use the registry editor's .reg text format (UTF-16LE).
#include <string>

#include <hostkit/compat.h>
#include <hostkit/sync.h>

using REGSAM = DWORD;
using LSTATUS = LONG;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_RESOURCE_LIST = 8;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
#ifndef DELETE
constexpr REGSAM DELETE = 0x00010000;
#endif
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_EXECUTE = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;

// Options, dispositions and restore flags.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_WHOLE_HIVE_VOLATILE = 1;
constexpr DWORD REG_REFRESH_HIVE = 2;
constexpr DWORD REG_NO_LAZY_FLUSH = 4;
constexpr DWORD REG_FORCE_RESTORE = 8;

extern "C" {
// Wide forms. Value names and text data are wide (UTF-16LE in the store); name lengths count
// characters, data sizes bytes as stored.
HOSTKIT_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
HOSTKIT_API LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                                    REGSAM access, void *security, PHKEY result, LPDWORD disposition);
HOSTKIT_API LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
HOSTKIT_API LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
HOSTKIT_API LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Refuses a key that has subkeys (ERROR_ACCESS_DENIED), as Windows does.
HOSTKIT_API LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// Subkeys are listed in the order of their names (without regard to case), values in the order
// they were made.
HOSTKIT_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                  LPWSTR key_class, LPDWORD class_size, PFILETIME last_write);
HOSTKIT_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                  LPDWORD type, LPBYTE data, LPDWORD data_size);
HOSTKIT_API LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD reserved,
                                     LPDWORD sub_keys, LPDWORD max_sub_key_length, LPDWORD max_class_length,
                                     LPDWORD values, LPDWORD max_value_name_length, LPDWORD max_value_length,
                                     LPDWORD security_descriptor_size, PFILETIME last_write);
// Writes the key and its subkeys to a new .reg file (an existing file is refused with
// ERROR_ALREADY_EXISTS; a key or value name holding a line break, which the file cannot carry,
// with ERROR_INVALID_DATA). Needs write access to the hive (the backup privilege).
HOSTKIT_API LSTATUS RegSaveKeyW(HKEY key, LPCWSTR file, void *security);
// Replaces the key's values and subkeys with those of the file's first key (entries outside it
// are refused). With REG_WHOLE_HIVE_VOLATILE (machine and users roots only) the restored hive is
// kept in the runtime folder and shown instead of the stored one until the machine restarts.
HOSTKIT_API LSTATUS RegRestoreKeyW(HKEY key, LPCWSTR file, DWORD flags);
HOSTKIT_API LSTATUS RegCloseKey(HKEY key);

// 8-bit forms: names, and the data of text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), are
// UTF-8 and converted to and from the store's UTF-16LE; sizes count the UTF-8 bytes.
HOSTKIT_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
HOSTKIT_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options,
                                    REGSAM access, void *security, PHKEY result, LPDWORD disposition);
HOSTKIT_API LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
HOSTKIT_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
HOSTKIT_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
HOSTKIT_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key);
HOSTKIT_API LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                                  LPSTR key_class, LPDWORD class_size, PFILETIME last_write);
HOSTKIT_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                                  LPDWORD type, LPBYTE data, LPDWORD data_size);
}

#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegSetValueEx RegSetValueExW
#define RegQueryValueEx RegQueryValueExW
#define RegDeleteValue RegDeleteValueW
#define RegDeleteKey RegDeleteKeyW
#define RegEnumKeyEx RegEnumKeyExW
#define RegEnumValue RegEnumValueW
#define RegQueryInfoKey RegQueryInfoKeyW
#define RegSaveKey RegSaveKeyW
#define RegRestoreKey RegRestoreKeyW

namespace hostkit::registry {
// Writes the key and its subkeys as a .reg file, as the registry editor exports them; needs only
// read access. An existing file is refused (ERROR_ALREADY_EXISTS) unless replace is set; names
// holding a line break as RegSaveKeyW refuses them.
HOSTKIT_API LSTATUS export_key(HKEY key, const wchar_t *file, bool replace);
// Merges a .reg file into the registry as the registry editor imports it: keys are made, values
// set, and "[-key]" and "name"=- entries removed. Nothing is written when the file is malformed
// (ERROR_REGISTRY_CORRUPT; `error`, when given, says where) or removes a root key
// (ERROR_ACCESS_DENIED).
HOSTKIT_API LSTATUS import_file(const wchar_t *file, std::string *error = nullptr);
// Removes a key with everything below it. A hive's root is refused (ERROR_ACCESS_DENIED) before
// anything is removed.
HOSTKIT_API LSTATUS delete_tree(HKEY key, const wchar_t *sub_key);
}  // namespace hostkit::registry

// One open registry key, starting at a root key and walking down; results 1 for success, 0 for
// failure. Every open and create asks for full access (KEY_ALL_ACCESS), so on a hive the process
// may not write they fail. A walk closes the key it leaves (never a predefined root).
class HOSTKIT_API CRegistry : public CObject {
 public:
  explicit CRegistry(HKEY key = HKEY_LOCAL_MACHINE) : m_hKey(key) {}
  CRegistry(const CRegistry &) = delete;
  CRegistry &operator=(const CRegistry &) = delete;
  ~CRegistry() override;

  // Opens (CreateKey: makes, with missing parents) the subkey below the held key and holds it
  // instead; on failure the held key stays.
  int Open(const wchar_t *sub_key);
  int CreateKey(const wchar_t *sub_key);
  void Close();
  int DeleteValue(const wchar_t *name);
  // Refused for a subkey that has subkeys of its own.
  int DeleteKey(const wchar_t *sub_key);
  // A 4-byte REG_DWORD; an unsigned long (64 bits here) is cut to its low 32 bits.
  int Write(const wchar_t *name, int value);
  int Write(const wchar_t *name, unsigned long value);
  // DWORD (and ULONG, UINT) is 32 bits here, not unsigned long as on Windows: ported code passing
  // one gets an exact match instead of an ambiguous call.
  int Write(const wchar_t *name, DWORD value);
  // REG_SZ: the text and its terminating NUL, (length + 1) x 2 bytes.
  int Write(const wchar_t *name, const wchar_t *text);
  // REG_BINARY: the text's UTF-16 bytes and one zero byte, 2 x length + 1 bytes.
  int WriteB(const wchar_t *name, const wchar_t *text);
  // Up to 4 bytes of the value; 0 (result untouched) when it is missing or longer. The whole
  // variable is set: fewer than 4 bytes keep the rest of its low 32 bits, the upper half is cleared.
  int Read(const wchar_t *name, int *value);
  int Read(const wchar_t *name, unsigned long *value);
  int Read(const wchar_t *name, DWORD *value);  // ported code's DWORD (see Write)
  // A value of at most 500 bytes as text up to its NUL; `text` must hold 251 characters. 0 (text
  // untouched) when the value is missing or longer.
  int Read(const wchar_t *name, wchar_t *text);
  // Writes the key and its subkeys to a new .reg file (an existing file is refused); needs write
  // access to the hive (the backup privilege).
  int SaveKey(const wchar_t *file);
  // Restores such a file as a volatile hive, allowed on HKEY_LOCAL_MACHINE and HKEY_USERS only: the
  // restored keys are shown instead of the stored ones until the machine restarts.
  int RestoreKey(const wchar_t *file);

 protected:
  HKEY m_hKey;
};

// One subkey opened (and made when missing) below a root, with full or read-write access; the
// results are the registry's error codes (0 for success).
class HOSTKIT_API CRegKeys {
 public:
  explicit CRegKeys(int full_access = 0) : m_full_access(full_access) {}
  // A copy opens a handle of its own to the same key, so that each object closes only its own.
  CRegKeys(const CRegKeys &other);
  CRegKeys &operator=(const CRegKeys &other);
  virtual ~CRegKeys();

  // Remembers the path, closes a key still held, opens or makes root\sub_key.
  long Open(HKEY root, const wchar_t *sub_key);
  void Close();
  // A 4-byte REG_DWORD (the low 32 bits of value).
  long Write(const wchar_t *name, unsigned long value);
  long Write(const wchar_t *name, const wchar_t *text);
  long Write(const wchar_t *name, const unsigned char *data, unsigned long size);
  // Up to 4 bytes (ERROR_MORE_DATA for a longer value, value untouched); on success the whole
  // variable is set as CRegistry::Read does.
  long Read(const wchar_t *name, unsigned long &value);
  // The same for ported code's DWORD (32 bits here, unsigned long on Windows).
  long Read(const wchar_t *name, DWORD &value);
  // A value of at most 200 bytes as text up to its first NUL; ERROR_MORE_DATA for a longer one.
  long Read(const wchar_t *name, CString &text);
  // At most size bytes of the value into buffer.
  long Read(const wchar_t *name, unsigned char *buffer, unsigned long size);
  int DeleteKey(const wchar_t *sub_key);

 private:
  HKEY m_hKey = nullptr;
  CString m_path;
  int m_full_access = 0;
};

// A guarded value: a text value below HKEY_LOCAL_MACHINE that must hold the given text. Each text
// holds at most 259 characters; longer ones given to AddItem are cut.
struct RegItem {
  wchar_t key[260];
  wchar_t name[260];
  wchar_t value[260];
};

// Keeps a list of guarded values and puts back, at each DoProtect, every one that was changed or
// removed (a value that already holds its text is left alone, so its key's last-write time stays).
// Keys are never made.
class HOSTKIT_API RegProtector {
 public:
  RegProtector();
  RegProtector(const RegProtector &) = delete;
  RegProtector &operator=(const RegProtector &) = delete;
  ~RegProtector();

  void AddItem(const wchar_t *key, const wchar_t *name, const wchar_t *value);
  // Takes ownership of an item made singly with new; null is ignored.
  void AddItem(RegItem *item);
  void FreeItems();
  void DoProtect();

 private:
  CRITICAL_SECTION lock_;
  CArray<RegItem *, RegItem *> items_;
};
