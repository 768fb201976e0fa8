// CRegKeys on the registry calls.
#include <hostkit/registry.h>

#include <cstring>

#include <hostkit/compat/utf.h>

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;  // 0x2001F
constexpr DWORD kTextReadLimit = 200;                // bytes: 100 UTF-16 units

}  // namespace

// The copy needs a handle of its own, because each object closes its handle on destruction.
// Opening a null subkey of the other handle gives a second handle to the same key, with rights
// chosen by the copied m_full_access.
CRegKeys::CRegKeys(const CRegKeys &other) : m_path(other.m_path), m_full_access(other.m_full_access) {
  if (other.m_hKey != nullptr) RegOpenKeyExW(other.m_hKey, nullptr, 0, m_full_access ? KEY_ALL_ACCESS : kReadWrite, &m_hKey);
}

CRegKeys &CRegKeys::operator=(const CRegKeys &other) {
  // Close would drop the very handle that is reopened from below, so self-assignment must leave
  // first.
  if (this == &other) return *this;
  Close();
  m_path = other.m_path;
  m_full_access = other.m_full_access;
  if (other.m_hKey != nullptr) RegOpenKeyExW(other.m_hKey, nullptr, 0, m_full_access ? KEY_ALL_ACCESS : kReadWrite, &m_hKey);
  return *this;
}

CRegKeys::~CRegKeys() { Close(); }

// Creates the key if it is missing. The previous key is closed before the call, so a failed Open
// does not fall back to it, unlike CRegistry::Open.
long CRegKeys::Open(HKEY root, const wchar_t *sub_key) {
  m_path = sub_key ? sub_key : L"";
  Close();
  return RegCreateKeyExW(root, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, m_full_access ? KEY_ALL_ACCESS : kReadWrite,
                         nullptr, &m_hKey, nullptr);
}

void CRegKeys::Close() {
  if (m_hKey != nullptr) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

long CRegKeys::Write(const wchar_t *name, unsigned long value) {
  const DWORD v = static_cast<DWORD>(value);
  // The bytes are laid out low byte first whatever the host's order: 258 (0x102) is stored as 02
  // 01 00 00.
  const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  return RegSetValueExW(m_hKey, name, 0, REG_DWORD, bytes, sizeof bytes);
}

long CRegKeys::Write(const wchar_t *name, const wchar_t *text) {
  const std::vector<std::uint8_t> bytes = hostkit::compat::to_utf16le(text ? text : L"", true);
  return RegSetValueExW(m_hKey, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

long CRegKeys::Write(const wchar_t *name, const unsigned char *data, unsigned long size) {
  return RegSetValueExW(m_hKey, name, 0, REG_BINARY, data, static_cast<DWORD>(size));
}

// value is input as well as output: a stored value shorter than 4 bytes replaces only the leading
// bytes of the number passed in. On failure value keeps what it had.
long CRegKeys::Read(const wchar_t *name, unsigned long &value) {
  DWORD number = static_cast<DWORD>(value);
  BYTE bytes[4];
  std::memcpy(bytes, &number, 4);
  DWORD size = sizeof bytes;
  const LSTATUS rc = RegQueryValueExW(m_hKey, name, nullptr, nullptr, bytes, &size);
  if (rc != ERROR_SUCCESS) return rc;
  std::memcpy(&number, bytes, 4);
  value = number;
  return rc;
}

long CRegKeys::Read(const wchar_t *name, DWORD &value) {
  unsigned long wide = value;
  const long rc = Read(name, wide);
  if (rc == ERROR_SUCCESS) value = static_cast<DWORD>(wide);
  return rc;
}

// Text of 99 units plus its terminator just fills the 200 bytes. A longer value fails with
// ERROR_MORE_DATA and text is left alone.
long CRegKeys::Read(const wchar_t *name, CString &text) {
  BYTE buffer[kTextReadLimit] = {};
  DWORD size = sizeof buffer;
  const LSTATUS rc = RegQueryValueExW(m_hKey, name, nullptr, nullptr, buffer, &size);
  if (rc == ERROR_SUCCESS) text = CString(hostkit::compat::from_utf16le(buffer, size, true).c_str());
  return rc;
}

long CRegKeys::Read(const wchar_t *name, unsigned char *buffer, unsigned long size) {
  DWORD n = static_cast<DWORD>(size);
  return RegQueryValueExW(m_hKey, name, nullptr, nullptr, buffer, &n);
}

// Returns 1 for success, while Open, Write and Read return the status code, where 0 means success.
int CRegKeys::DeleteKey(const wchar_t *sub_key) { return RegDeleteKeyW(m_hKey, sub_key) == ERROR_SUCCESS ? 1 : 0; }
