// CPubFuncFile's folders of the process and the user: current, program, system, desktop,
// documents and cache.
#include <hostkit/files.h>

#include <system_error>

#include "platform/compat/utf.h"
#include "platform/files/file.h"
#include "platform/files/folder.h"
#include "platform/files/user_dirs.h"
#include "platform/settings/folders.h"

namespace {

const wchar_t kNull[] = L"NULL";

// A shell folder value is read into 512 bytes of UTF-16: 256 units or more give "NULL".
CString shell_folder(const std::optional<std::string> &folder) {
  // A missing folder and an empty one look the same to the caller: both give the text "NULL".
  if (!folder || folder->empty()) return CString(kNull);
  const std::wstring wide = hostkit::compat::from_utf8(*folder);
  // Counted in UTF-16 units, not wide characters: 128 characters outside the basic plane are 256
  // units and are refused.
  if (hostkit::compat::to_utf16(wide).size() >= 256) return CString(kNull);
  return CString(wide.c_str());
}

}  // namespace

CString CPubFuncFile::GetCurPath() {
  const std::string folder = hostkit::platform::files::current_folder();
  return folder.empty() ? CString(kNull) : CString(hostkit::compat::from_utf8(folder).c_str());
}

CString CPubFuncFile::GetAppPath() {
  const std::string exe = hostkit::platform::files::executable_path();
  const std::size_t slash = exe.rfind('/');
  // An empty path has no slash either and gives "NULL". In "/opt/app/tool" the last slash is at 8,
  // so the first 8 characters, "/opt/app", are returned without a trailing slash.
  if (slash == std::string::npos) return CString(kNull);
  return CString(hostkit::compat::from_utf8(exe.substr(0, slash)).c_str());
}

CString CPubFuncFile::GetSysPath() { return CString(L"/usr/bin"); }

CString CPubFuncFile::GetDeskptopFolderPath() { return shell_folder(hostkit::platform::files::user_dir("XDG_DESKTOP_DIR")); }

CString CPubFuncFile::GetPersonalFolderPath() {
  return shell_folder(hostkit::platform::files::user_dir("XDG_DOCUMENTS_DIR"));
}

CString CPubFuncFile::GetIECacheFolderPath() {
  try {
    return shell_folder(hostkit::platform::settings::xdg_base_dir("XDG_CACHE_HOME", ".cache"));
  } catch (const std::system_error &) {
    // A std::system_error from the lookup becomes the same "NULL" text as a missing folder; other
    // exception types pass through.
    return CString(kNull);
  }
}
