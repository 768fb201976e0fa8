// IPv4 addresses of the local host and of named hosts.
#include <hostkit/net.h>

#include <cwchar>

#include "platform/compat/console.h"
#include "platform/compat/utf.h"
#include "platform/net/backend.h"
#include "platform/net/sockets_startup.h"

namespace {

namespace pnet = hostkit::platform::net;

// A host name is handed over in a 260-byte buffer.
constexpr std::size_t kMaxHostBytes = 259;

// Leaves the code in the last-error value as well as on the console, so callers that get 0 or an
// empty string can still query it.
void report(std::uint32_t error) {
  SetLastError(error);
  hostkit::platform::compat::console_wprintf(L"Error: %u\n", error);
}

// The addresses of `host` (empty: the local host); nullopt after reporting the error.
std::optional<std::vector<std::string>> addresses_of(const std::wstring &host) {
  std::uint32_t error = 0;
  std::optional<std::vector<std::string>> found;
  if (host.empty()) {
    found = pnet::backend().local_addresses(error);
  } else {
    const std::string name = hostkit::compat::to_ansi(host);
    // The limit counts converted bytes, not wide characters: 259 pass, while 260 are reported as
    // host not found without asking the resolver.
    if (name.size() > kMaxHostBytes)
      error = pnet::kWsaHostNotFound;
    else
      found = pnet::backend().resolve(name, error);
  }
  if (!found) report(error);
  return found;
}

// Starts the sockets layer for one call and stops it on every way out.
struct SocketsForCall {
  SocketsForCall() { pnet::start_sockets(); }
  ~SocketsForCall() { pnet::stop_sockets(); }
};

// Adds to what the array already holds and returns its total size: two old entries plus three
// found give 5. A failed lookup returns 0 and leaves the array as it was.
int append(CStringArray &out, const std::optional<std::vector<std::string>> &found) {
  if (!found) return 0;
  for (const std::string &a : *found) out.Add(CString(hostkit::compat::from_ansi(a)));
  return static_cast<int>(out.GetSize());
}

}  // namespace

int CPubFuncNet::EnumAdapterIpAddrList(CStringArray &addresses) { return append(addresses, addresses_of(L"")); }

int CPubFuncNet::EnumAdapterIpAddrList(CStringArray &addresses, CString host) {
  SocketsForCall sockets;
  return append(addresses, addresses_of(std::wstring(host.GetString())));
}

// Each record is allocated here and belongs to the caller, who gives it back through
// FreeIpDataArray. A null or empty host means the local host; a null array returns 0 before any
// lookup.
int CPubFuncNet::EnumAdapterIpAddrList(CArray<IPAddressData *, IPAddressData *> *addresses, LPCWSTR host) {
  if (addresses == nullptr) return 0;
  SocketsForCall sockets;
  const auto found = addresses_of(host == nullptr ? L"" : host);
  if (!found) return 0;
  for (const std::string &a : *found) {
    auto *record = new IPAddressData();
    const std::wstring text = hostkit::compat::from_ansi(a);
    // Copies at most one character less than the array holds, so longer text is cut.
    std::wcsncpy(record->Address, text.c_str(), std::size(record->Address) - 1);
    addresses->Add(record);
  }
  return static_cast<int>(addresses->GetSize());
}

// Deletes the records and empties the array, which stays usable; the array object itself remains
// the caller's. Its elements must come from new, as those of EnumAdapterIpAddrList do.
void CPubFuncNet::FreeIpDataArray(CArray<IPAddressData *, IPAddressData *> *addresses) {
  if (addresses == nullptr) return;
  for (INT_PTR i = 0; i < addresses->GetSize(); ++i) delete addresses->GetAt(i);
  addresses->RemoveAll();
}

CString CPubFuncNet::GetIpList() {
  CStringArray addresses;
  if (EnumAdapterIpAddrList(addresses) == 0) return CString();
  CString list;
  for (INT_PTR i = 0; i < addresses.GetSize(); ++i) {
    if (i > 0) list += L",";
    list += addresses[i];
  }
  return list;
}

CString CPubFuncNet::GetLocalIP() {
  CStringArray addresses;
  if (EnumAdapterIpAddrList(addresses) == 0) return CString();
  // The first address in the order the backend lists them; the count check above keeps this index
  // valid.
  return addresses[0];
}

int CPubFuncNet::EnumDNSSettingList(CStringArray &) { return 0; }
