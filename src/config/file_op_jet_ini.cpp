// The INI functions of FileOp::FileOpJet, on the profile service.
#include <hostkit/files.h>

#include "platform/files/attributes.h"
#include "platform/profile/profile.h"

namespace profile = hostkit::platform::profile;

namespace {

// Windows sets the file's attributes to "normal" before writing: the read-only mark (no write
// permission for the owner) and the hidden, system and archive marks (the user.DOSATTRIB attribute)
// are cleared. For a file owned by someone else the change fails, and so does the write after it.
// A missing file has nothing to reset.
void reset_attributes(const std::string &path) {
  (void)hostkit::platform::files::set_attributes(path, hostkit::platform::files::kAttributeNormal);
}

constexpr std::size_t kReadLimit = 2047;  // the 2048-character buffer of the read

}  // namespace

namespace FileOp {

int FileOpJet::WriteInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key, const wchar_t *value) {
  if (file == nullptr || section == nullptr) return 0;
  const std::string path = profile::ini_path(file);
  reset_attributes(path);
  std::optional<std::wstring_view> k, v;
  if (key != nullptr) {
    k = key;
    v = value != nullptr ? value : L"";
  }
  return profile::write_value(path, section, k, v) ? 1 : 0;
}

CString FileOpJet::ReadInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key,
                                const wchar_t *default_value) {
  std::optional<std::wstring> value;
  if (file != nullptr && section != nullptr && key != nullptr)
    value = profile::read_value(profile::ini_path(file), section, key);
  if (!value || value->empty()) return CString(default_value != nullptr ? default_value : L"");
  if (value->size() > kReadLimit) value->resize(kReadLimit);
  return CString(value->c_str());
}

int FileOpJet::WriteInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key, int value) {
  CString text;
  text.Format(L"%d", value);
  return WriteInitFile(file, section, key, text.GetString());
}

int FileOpJet::ReadInitFile(const wchar_t *file, const wchar_t *section, const wchar_t *key, int default_value) {
  CString text;
  text.Format(L"%d", default_value);
  return _wtoi(ReadInitFile(file, section, key, text.GetString()));
}

}  // namespace FileOp
