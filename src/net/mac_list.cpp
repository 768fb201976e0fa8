// MAC addresses by adapter status and from the link listing's output.
#include <hostkit/net.h>

#include <cwchar>

#include "net/link_macs.h"
#include "platform/compat/format.h"
#include "platform/compat/utf.h"
#include "platform/net/backend.h"

namespace {

namespace pnet = hostkit::platform::net;

std::string mac_text(const pnet::Mac &mac) {
  return hostkit::compat::format_a("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

}  // namespace

CString CPubFuncNet::GetMacListByNetBios() {
  pnet::Backend &b = pnet::backend();
  const auto numbers = b.adapter_numbers();
  if (!numbers) return CString();
  std::string list;
  for (int number : *numbers) {
    if (!b.reset_adapter(number)) continue;
    const auto mac = b.adapter_mac(number);
    if (!mac) continue;
    if (!list.empty()) list += ',';
    list += mac_text(*mac);
  }
  return CString(hostkit::compat::from_ansi(list).c_str());
}

CString CPubFuncNet::GetMac(int index) {
  pnet::Backend &b = pnet::backend();
  const auto numbers = b.adapter_numbers();
  if (!numbers) return CString();
  // Some adapter must take a reset before any status is asked; the status is then asked of the
  // adapter at `index`, whichever adapter took the reset.
  bool reset = false;
  for (int number : *numbers) {
    if (b.reset_adapter(number)) {
      reset = true;
      break;
    }
  }
  if (!reset || index < 0 || static_cast<std::size_t>(index) >= numbers->size()) return CString();
  const auto mac = b.adapter_mac((*numbers)[static_cast<std::size_t>(index)]);
  if (!mac) return CString();
  return CString(hostkit::compat::from_ansi(mac_text(*mac)).c_str());
}

int CPubFuncNet::GetMacListByCmd(LPWSTR output) {
  if (output == nullptr) return 0;
  output[0] = 0;
  output[1] = 0;
  const pnet::CommandOutput run = pnet::backend().link_command_output(hostkit::net::kMaxCommandBytes);
  if (!run.started) return 1;
  if (run.bytes.empty()) return 0;
  const std::string bytes = run.bytes.substr(0, hostkit::net::kMaxCommandBytes);
  const std::wstring list = hostkit::compat::from_ansi(hostkit::net::macs_from_link_output(bytes));
  // The list is ASCII, so its length in characters is its length in bytes: at most 259.
  std::wmemcpy(output, list.c_str(), list.size() + 1);
  return 1;
}

CString CPubFuncNet::GetMacList() {
  CString list = GetMacListByNetBios();
  if (!list.IsEmpty()) return list;
  wchar_t buffer[260] = {};
  if (GetMacListByCmd(buffer) == 1) return CString(buffer);
  return list;
}
