// The network backend of the running system: interfaces from getifaddrs, names through
// getaddrinfo, the link listing from iproute2's `ip`.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/backend.h"
#include "platform/net/link_command.h"

namespace hostkit::platform::net {
namespace {

// A LANA_ENUM answer holds at most 254 adapter numbers.
constexpr std::size_t kMaxAdapters = 254;

// Lets unique_ptr free the whole list in one call; the entries and their addresses belong to it
// and must not outlive it.
struct IfaddrsDeleter {
  void operator()(ifaddrs *list) const { ::freeifaddrs(list); }
};
using Ifaddrs = std::unique_ptr<ifaddrs, IfaddrsDeleter>;

// Null means failure, with errno still as getifaddrs left it; local_addresses relies on that to
// choose its error number.
Ifaddrs read_ifaddrs() {
  ifaddrs *list = nullptr;
  if (::getifaddrs(&list) != 0) return nullptr;
  return Ifaddrs(list);
}

// A copy of what is needed from one list entry, so it stays valid after the list is freed.
struct Adapter {
  int index;
  unsigned flags;
  Mac mac;
};

// Interfaces with a six-byte hardware address, loopback and all-zero addresses left out, in
// interface-index order.
std::optional<std::vector<Adapter>> read_adapters() {
  Ifaddrs list = read_ifaddrs();
  if (!list) return std::nullopt;
  std::vector<Adapter> adapters;
  for (const ifaddrs *p = list.get(); p != nullptr; p = p->ifa_next) {
    // The list holds one entry per address, and an entry may have no address at all. The AF_PACKET
    // entry is the one that carries the hardware address, and the cast below is valid only for
    // that family.
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_PACKET) continue;
    if ((p->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto *link = reinterpret_cast<const sockaddr_ll *>(p->ifa_addr);
    // This also guarantees that the six-byte copy below fills the whole Mac.
    if (link->sll_halen != 6) continue;
    Adapter a{link->sll_ifindex, p->ifa_flags, {}};
    std::memcpy(a.mac.data(), link->sll_addr, 6);
    if (std::all_of(a.mac.begin(), a.mac.end(), [](std::uint8_t b) { return b == 0; })) continue;
    adapters.push_back(a);
  }
  std::stable_sort(adapters.begin(), adapters.end(), [](const Adapter &x, const Adapter &y) { return x.index < y.index; });
  // The cut comes after the sort, so the interfaces with the highest indexes are the ones dropped.
  if (adapters.size() > kMaxAdapters) adapters.resize(kMaxAdapters);
  return adapters;
}

// Reads the interfaces anew, so a number from an earlier enumeration may no longer be found. The
// same filters apply: the loopback index gives nullopt even though that interface exists.
std::optional<Adapter> find_adapter(int number) {
  auto adapters = read_adapters();
  if (!adapters) return std::nullopt;
  for (const Adapter &a : *adapters)
    if (a.index == number) return a;
  return std::nullopt;
}

// The index of an address's interface; alias labels ("eth0:1") belong to their interface.
unsigned interface_index(const char *name) {
  // "eth0:1" is cut to "eth0" before the lookup. An unknown name gives index 0, which sorts ahead
  // of real interfaces, whose indexes start at 1.
  std::string base(name);
  if (auto colon = base.find(':'); colon != std::string::npos) base.resize(colon);
  return ::if_nametoindex(base.c_str());
}

std::string dotted(const in_addr &address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Maps resolver failures to the numbers callers expect. EAI_SYSTEM has no case of its own: resolve
// handles its out-of-memory form first, and the rest falls to the default.
std::uint32_t wsa_error_of(int gai_error) {
  switch (gai_error) {
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_MEMORY:
      return kWsaNotEnoughMemory;
    // The name is known but has no address of the requested family, unlike EAI_NONAME below.
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return kWsaNoData;
    case EAI_NONAME:
      return kWsaHostNotFound;
    default:
      return kWsaNoRecovery;
  }
}

class LinuxBackend : public Backend {
 public:
  std::optional<std::vector<int>> adapter_numbers() override {
    auto adapters = read_adapters();
    if (!adapters) return std::nullopt;
    std::vector<int> numbers;
    for (const Adapter &a : *adapters) numbers.push_back(a.index);
    return numbers;
  }

  // Nothing is changed on the interface; the answer comes from its flags as they are now.
  bool reset_adapter(int number) override {
    auto a = find_adapter(number);
    return a && (a->flags & IFF_UP) != 0;
  }

  std::optional<Mac> adapter_mac(int number) override {
    auto a = find_adapter(number);
    if (!a) return std::nullopt;
    return a->mac;
  }

  CommandOutput link_command_output(std::size_t max_bytes) override { return run_link_command(max_bytes); }

  std::optional<std::string> host_name() override {
    char name[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if the name is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
  }

  std::optional<std::vector<std::string>> local_addresses(std::uint32_t &error) override {
    Ifaddrs list = read_ifaddrs();
    if (!list) {
      // errno must be read before another call can change it.
      error = errno == ENOMEM ? kWsaNotEnoughMemory : kWsaNetworkDown;
      return std::nullopt;
    }
    // The index is needed only for sorting and is dropped from the result.
    struct Entry {
      unsigned index;
      std::string text;
    };
    std::vector<Entry> entries;
    for (const ifaddrs *p = list.get(); p != nullptr; p = p->ifa_next) {
      if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
      // Unlike the adapter list, which keeps interfaces that are down, this leaves them out.
      if ((p->ifa_flags & IFF_LOOPBACK) != 0 || (p->ifa_flags & IFF_UP) == 0) continue;
      entries.push_back({interface_index(p->ifa_name), dotted(reinterpret_cast<const sockaddr_in *>(p->ifa_addr)->sin_addr)});
    }
    // Stable, so several addresses of one interface keep the order in which the system listed
    // them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &x, const Entry &y) { return x.index < y.index; });
    std::vector<std::string> addresses;
    // A machine with no matching address gives an empty list, not nullopt; nullopt is kept for a
    // failed read.
    for (Entry &e : entries) addresses.push_back(std::move(e.text));
    return addresses;
  }

  std::optional<std::vector<std::string>> resolve(const std::string &host, std::uint32_t &error) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one answer per address, not one per socket type
    addrinfo *answer = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (rc != 0) {
      // EAI_SYSTEM means that the real cause is in errno; for other codes errno says nothing.
      error = rc == EAI_SYSTEM && errno == ENOMEM ? kWsaNotEnoughMemory : wsa_error_of(rc);
      return std::nullopt;
    }
    // Each address once, in the resolver's order: getaddrinfo repeats an address that the hosts
    // file names on several lines (Debian's own "127.0.0.1 localhost" and "::1 localhost").
    std::vector<std::string> addresses;
    for (const addrinfo *p = answer; p != nullptr; p = p->ai_next) {
      if (p->ai_family != AF_INET) continue;
      std::string text = dotted(reinterpret_cast<const sockaddr_in *>(p->ai_addr)->sin_addr);
      // Answers A, B, A come out as A, B: the first appearance fixes the place.
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(std::move(text));
    }
    ::freeaddrinfo(answer);
    return addresses;
  }
};

}  // namespace

Backend &linux_backend() {
  // Built on the first call, which C++ makes safe between threads. The class has no data members,
  // so concurrent callers share no state through it.
  static LinuxBackend backend;
  return backend;
}

}  // namespace hostkit::platform::net
