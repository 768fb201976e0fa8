// CMyUsing: the "DBSetting" section of an INI file, and the information box.
#include <openssl/crypto.h>

#include <hostkit/db.h>
#include <hostkit/ini.h>

#include "platform/profile/ini_file.h"
#include "platform/profile/ini_text.h"
#include "platform/profile/profile.h"
#include "platform/protect/data_protection.h"
#include "platform/ui/service.h"

namespace {

namespace profile = hostkit::platform::profile;
namespace protect = hostkit::platform::protect;
using hostkit::compat::from_utf8;
using hostkit::compat::to_utf8;

// Keeps one DBSetting record in a section of an INI file. Saving seals the password, checks each
// value and then edits the text inside update_file; loading takes one snapshot, fills gaps with
// defaults and opens the sealed password. The key names are spelled out on both sides and must
// stay the same in SaveDBSet and GetDBSet.
constexpr const char *kSection = "DBSetting";

}  // namespace

int CMyUsing::SaveDBSet(CString path, DBSetting setting) {
  // The password never reaches the file in the clear.
  std::string password = to_utf8(setting.m_szPwd);
  // An empty password is stored as an empty value without sealing. A nullopt from seal marks the
  // entry as failed in the check below.
  std::optional<std::string> sealed = password.empty() ? std::optional<std::string>(std::string()) : protect::seal(password);
  // An ordinary memset just before the string dies could be optimised away; OPENSSL_cleanse is
  // not.
  OPENSSL_cleanse(password.data(), password.size());
  wchar_t type[16];
  std::swprintf(type, 16, L"%d", static_cast<int>(setting.m_DBType));

  struct Entry {
    const char *key;
    std::optional<std::string> value;  // nullopt: this write failed before reaching the file
  };
  Entry entries[] = {
      {"ServerName", to_utf8(setting.m_szServer)},
      {"UserName", to_utf8(setting.m_szUID)},
      {"Password", sealed},
      {"DBType", to_utf8(type)},
      {"DatabaseName", to_utf8(setting.m_szDBName)},
  };
  bool all = true;
  for (auto &e : entries)
    if (!e.value || !profile::valid_value(*e.value)) {
      // A refused value is left out while the others are still written: with one bad value four
      // keys change, the fifth keeps what the file had, and the result is 0.
      e.value.reset();
      all = false;
    }
  // The five keys change in one locked step, so concurrent savers never mix their records.
  const std::string file = profile::ini_path(path.GetString());
  const bool written = !file.empty() && profile::update_file(file, [&](const std::optional<std::string> &text) {
    // No earlier text counts as empty text, so the section is then built from nothing.
    std::string out = text.value_or(std::string());
    for (const auto &e : entries)
      if (e.value) out = profile::set_value(out, kSection, e.key, *e.value);
    return std::optional<std::string>(std::move(out));
  });
  return all && written ? 1 : 0;
}

DBSetting CMyUsing::GetDBSet(CString path) {
  DBSetting setting;
  // One reading of the file, so the record is the one a single save wrote.
  std::optional<profile::FileText> file;
  const std::string native = profile::ini_path(path.GetString());
  if (!native.empty()) file = profile::read_file(native);
  auto read = [&](const char *key, const wchar_t *fallback) {
    // A value that is found wins even when it is empty; the fallback serves only for a missing key
    // or a file that could not be read.
    if (file)
      if (auto value = profile::find_value(file->text, kSection, key)) return from_utf8(*value);
    return std::wstring(fallback);
  };
  // _wtoi gives 0 for text that is not a number. A type that ConnectionString does not know leads
  // to an empty connection string.
  setting.m_DBType = static_cast<DBType>(_wtoi(read("DBType", L"1").c_str()));
  setting.SetDBServer(read("ServerName", L"127.0.0.1").c_str());
  setting.SetDBUID(read("UserName", L"sa").c_str());
  setting.SetDBName(read("DatabaseName", L"master").c_str());
  std::wstring stored = read("Password", L"");
  protect::OpenResult opened = protect::open(to_utf8(stored));
  std::wstring password = from_utf8(opened.secret);
  // SetDBPwd copies the characters, so the local buffers can be overwritten straight after.
  setting.SetDBPwd(password.c_str());
  OPENSSL_cleanse(opened.secret.data(), opened.secret.size());
  std::fill(password.begin(), password.end(), L'\0');
  std::fill(stored.begin(), stored.end(), L'\0');
  return setting;
}

int CMyUsing::Msg(CString text) {
  namespace ui = hostkit::platform::ui;
  return ui::service().message_box(nullptr, text.GetString(), L"系统提示", ui::kMbOk | ui::kMbIconInformation);
}
