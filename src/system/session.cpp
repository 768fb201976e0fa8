// Shutdown, the computer's name and keeping a window on top.
#include <hostkit/system.h>
#include <hostkit/registry.h>
#include <hostkit/ui.h>

#include <cwctype>

#include "platform/compat/utf.h"
#include "platform/net/backend.h"
#include "platform/scm/login_manager.h"
#include "platform/ui/service.h"

int CPubFuncSys::RestartWindow_OS(int restart) { return hostkit::platform::scm::request_power_off(restart != 0) ? 1 : 0; }

CString CPubFuncSys::GetHostName() {
  const auto name = hostkit::platform::net::backend().host_name();
  if (!name || name->empty()) return CString();
  // A Windows computer name is one label of at most 15 characters.
  std::wstring text = hostkit::compat::from_utf8(name->substr(0, name->find('.')));
  if (text.size() > 15) text.resize(15);
  for (wchar_t &c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return CString(text);
}

void CPubFuncWin::SetTopMost(HWND__ *window) {
  if (window == nullptr) return;
  // A window of the library's own keeps its style in step; any other goes to the UI service.
  if (CWnd *known = CWnd::FromHandle(window)) {
    known->ModifyStyleEx(0, WS_EX_TOPMOST);
    return;
  }
  hostkit::platform::ui::service().window_keep_above(window, true);
}

int CPubFuncSys::WinVistaUACCheck() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return 0;
  DWORD value = 0, size = sizeof value;
  const bool read = RegQueryValueExW(key, L"EnableLUA", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return read && value != 0 ? 1 : 0;
}
