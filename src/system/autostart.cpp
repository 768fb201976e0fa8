// The autostart entry: the registry value "Tarvek" under ...\CurrentVersion\Run and an XDG
// autostart entry that makes it real.
#include "system/autostart.h"

#include <cstdio>

#include <hostkit/registry.h>
#include <hostkit/system.h>

#include "platform/autostart/entry.h"
#include "platform/compat/utf.h"
#include "platform/files/file.h"
#include "platform/files/folder.h"
#include "platform/process/command_line.h"

namespace hostkit::system {

std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  const auto cmdline = platform::files::read_small_file("/proc/self/cmdline", 1 << 20);
  if (!cmdline) return args;
  std::size_t start = 0;
  bool first = true;
  while (start < cmdline->size()) {
    std::size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    if (!first) args.push_back(cmdline->substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return args;
}

std::wstring process_command_line() {
  // The executable from /proc/self/exe: absolute, whatever argv[0] says.
  std::wstring line = L"\"" + compat::from_utf8(platform::files::executable_path()) + L"\"";
  for (const std::string &a : process_arguments()) line += L" " + platform::process::quote_argument(compat::from_utf8(a));
  return line;
}

std::wstring autostart_text(std::wstring_view line) {
  while (!line.empty() && line.back() == L' ') line.remove_suffix(1);
  // One quoted path: the bare path. With arguments the quotes stay, since they keep a path with
  // spaces apart from its arguments.
  if (line.size() >= 2 && line.front() == L'"' && line.find(L'"', 1) == line.size() - 1)
    return std::wstring(line.substr(1, line.size() - 2));
  return std::wstring(line);
}

}  // namespace hostkit::system

namespace {

constexpr const wchar_t *kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t *kValueName = L"Tarvek";
constexpr const char *kEntryFile = "Tarvek.desktop";

// Opens the Run key for querying and setting values, creating it when it cannot be opened.
HKEY open_run_key(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) == ERROR_SUCCESS) return key;
  if (RegCreateKeyExW(root, kRunKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS)
    return key;
  return nullptr;
}

// Sets the value to the text, its terminating NUL included; true when it was set.
bool set_run_value(HKEY root, const std::wstring &text) {
  HKEY key = open_run_key(root);
  if (key == nullptr) return false;
  const std::vector<std::uint8_t> data = hostkit::compat::to_utf16le(text, true);
  const bool ok = RegSetValueExW(key, kValueName, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Whether `root` holds the value (an emptied one included).
bool has_run_value(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool found = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

std::string program_name(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

int CPubFuncWin::SetAutoLoginEx() {
  namespace autostart = hostkit::platform::autostart;
  const std::wstring text = hostkit::system::autostart_text(hostkit::system::process_command_line());
  const std::string exe = hostkit::platform::files::executable_path();
  if (exe.empty()) return 0;
  std::vector<std::string> argv{exe};
  for (const std::string &a : hostkit::system::process_arguments()) argv.push_back(a);
  const std::string entry = autostart::entry_text(program_name(exe), argv, false);
  if (entry.empty()) return 0;
  // The machine's entry when this program may write it; otherwise the user's, as Windows
  // redirects a program without elevation.
  if (autostart::write_entry(autostart::machine_dir(), kEntryFile, entry)) {
    if (set_run_value(HKEY_LOCAL_MACHINE, text)) return 1;
    hostkit::platform::files::remove_file(autostart::machine_dir() + "/" + kEntryFile);
  }
  if (!autostart::write_entry(autostart::user_dir(), kEntryFile, entry)) return 0;
  return set_run_value(HKEY_CURRENT_USER, text) ? 1 : 0;
}

void CPubFuncWin::OnDeleteAutoLogin() {
  namespace autostart = hostkit::platform::autostart;
  // The machine's value always; the user's too when it is there, since SetAutoLoginEx sets that
  // one whenever the machine's autostart folder is not this program's to write, even where the
  // machine's store is.
  if (!set_run_value(HKEY_LOCAL_MACHINE, L"") || has_run_value(HKEY_CURRENT_USER)) set_run_value(HKEY_CURRENT_USER, L"");
  autostart::hide_entry(autostart::machine_dir(), kEntryFile);
  autostart::hide_entry(autostart::user_dir(), kEntryFile);
}
