// CRegistry on the registry calls.
#include <hostkit/registry.h>

#include <cstring>

#include <hostkit/compat/utf.h>

namespace {

constexpr DWORD kTextReadLimit = 500;  // bytes: 250 UTF-16 units

// Tells predefined roots from opened keys, so that Open and CreateKey release the key they leave
// only if it is not a root.
bool is_root(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS ||
         key == HKEY_PERFORMANCE_DATA || key == HKEY_CURRENT_CONFIG;
}

int ok(LSTATUS rc) { return rc == ERROR_SUCCESS ? 1 : 0; }

// Reads up to 4 bytes into a 32-bit number that starts as `start`.
bool read_number(HKEY key, const wchar_t *name, DWORD &number) {
  // The buffer starts with the caller's number, so a shorter stored value replaces only its first
  // bytes: on a little-endian host, a single byte 05 read over 0xFFFFFFFF gives 0xFFFFFF05. More
  // than 4 bytes fails the query, and number stays unchanged. The value's type is not checked.
  BYTE bytes[4];
  std::memcpy(bytes, &number, 4);
  DWORD size = sizeof bytes;
  if (RegQueryValueExW(key, name, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS) return false;
  std::memcpy(&number, bytes, 4);
  return true;
}

int write_number(HKEY key, const wchar_t *name, DWORD value) {
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return ok(RegSetValueExW(key, name, 0, REG_DWORD, bytes, sizeof bytes));
}

}  // namespace

CRegistry::~CRegistry() { Close(); }

// sub_key is relative to the key now held, so successive calls descend: from a root, Open(L"A")
// and then Open(L"B") end at A\B. The new handle goes into next first, so on failure the object
// still holds its former key.
int CRegistry::Open(const wchar_t *sub_key) {
  HKEY next = nullptr;
  if (RegOpenKeyExW(m_hKey, sub_key, 0, KEY_ALL_ACCESS, &next) != ERROR_SUCCESS) return 0;
  if (m_hKey != nullptr && !is_root(m_hKey)) RegCloseKey(m_hKey);
  m_hKey = next;
  return 1;
}

// Moves to the subkey as Open does, but makes it if it is missing.
int CRegistry::CreateKey(const wchar_t *sub_key) {
  HKEY next = nullptr;
  if (RegCreateKeyExW(m_hKey, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &next, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  if (m_hKey != nullptr && !is_root(m_hKey)) RegCloseKey(m_hKey);
  m_hKey = next;
  return 1;
}

void CRegistry::Close() {
  if (m_hKey != nullptr) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

int CRegistry::DeleteValue(const wchar_t *name) { return ok(RegDeleteValueW(m_hKey, name)); }
int CRegistry::DeleteKey(const wchar_t *sub_key) { return ok(RegDeleteKeyW(m_hKey, sub_key)); }

int CRegistry::Write(const wchar_t *name, int value) { return write_number(m_hKey, name, static_cast<DWORD>(value)); }
int CRegistry::Write(const wchar_t *name, unsigned long value) {
  return write_number(m_hKey, name, static_cast<DWORD>(value));
}

int CRegistry::Write(const wchar_t *name, DWORD value) { return write_number(m_hKey, name, value); }

int CRegistry::Write(const wchar_t *name, const wchar_t *text) {
  // The terminator is written as part of the value, so null or empty text still stores one zero
  // unit, 2 bytes.
  const std::vector<std::uint8_t> bytes = hostkit::compat::to_utf16le(text ? text : L"", true);
  return ok(RegSetValueExW(m_hKey, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())));
}

// Stores the text as REG_BINARY with an odd byte count: "AB" becomes 41 00 42 00 00, 5 bytes.
int CRegistry::WriteB(const wchar_t *name, const wchar_t *text) {
  std::vector<std::uint8_t> bytes = hostkit::compat::to_utf16le(text ? text : L"");
  bytes.push_back(0);  // one zero byte, not a whole terminating unit
  return ok(RegSetValueExW(m_hKey, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())));
}

// *value must be set before the call, since it supplies the bytes that a short stored value does
// not cover.
int CRegistry::Read(const wchar_t *name, int *value) {
  if (value == nullptr) return 0;
  DWORD number = static_cast<DWORD>(*value);
  if (!read_number(m_hKey, name, number)) return 0;
  *value = static_cast<int>(number);
  return 1;
}

int CRegistry::Read(const wchar_t *name, unsigned long *value) {
  if (value == nullptr) return 0;
  // Where unsigned long has 64 bits, only the low 32 serve as the start, and a successful read
  // clears the upper half.
  DWORD number = static_cast<DWORD>(*value);
  if (!read_number(m_hKey, name, number)) return 0;
  *value = number;
  return 1;
}

int CRegistry::Read(const wchar_t *name, DWORD *value) { return value != nullptr && read_number(m_hKey, name, *value) ? 1 : 0; }

// No size is passed, so the caller must provide room for the longest result: 500 bytes hold 250
// units, which with the NUL makes 251 wchar_t. RegProtector passes 260. A longer stored value
// fails the query and leaves text untouched.
int CRegistry::Read(const wchar_t *name, wchar_t *text) {
  if (text == nullptr) return 0;
  BYTE buffer[kTextReadLimit] = {};
  DWORD size = sizeof buffer;
  if (RegQueryValueExW(m_hKey, name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) return 0;
  const std::wstring read = hostkit::compat::from_utf16le(buffer, size, true);
  std::wmemcpy(text, read.c_str(), read.size() + 1);
  return 1;
}

// Saving and restoring act on the key now held, so Open or CreateKey has to select it first.
int CRegistry::SaveKey(const wchar_t *file) { return ok(RegSaveKeyW(m_hKey, file, nullptr)); }
int CRegistry::RestoreKey(const wchar_t *file) { return ok(RegRestoreKeyW(m_hKey, file, REG_WHOLE_HIVE_VOLATILE)); }
