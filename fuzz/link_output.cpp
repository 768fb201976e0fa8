// The MAC list read from a link listing, on arbitrary output, checked against a line-by-line
// model; the same bytes also go through GetMacListByCmd into a buffer of exactly 260 characters.
#include <cctype>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <hostkit/net.h>

#include "net/link_macs.h"
#include "platform/net/recorded_backend.h"
#include "support/fuzz_input.h"

namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The model: every line (the last one may lack its line feed) holds at most one MAC, after its
// first "link/ether " label.
std::string model(const std::string &output) {
  std::vector<std::string> macs;
  std::size_t begin = 0;
  while (begin < output.size()) {
    std::size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t label = line.find("link/ether ");
    if (label == std::string::npos) continue;
    const std::string field = line.substr(label + 11);
    if (field.size() < 17) continue;
    std::string mac;
    bool ok = true;
    for (int part = 0; part < 6 && ok; ++part) {
      const char a = field[part * 3], b = field[part * 3 + 1];
      ok = hex(a) && hex(b) && (part == 5 || field[part * 3 + 2] == ':' || field[part * 3 + 2] == '-');
      mac += static_cast<char>(std::toupper(static_cast<unsigned char>(a)));
      mac += static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
      if (part < 5) mac += '-';
    }
    if (ok) macs.push_back(mac);
  }
  std::string list;
  for (const std::string &mac : macs) {
    if (list.size() + (list.empty() ? 0 : 1) + mac.size() > 259) break;
    if (!list.empty()) list += ',';
    list += mac;
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string output(reinterpret_cast<const char *>(data), size);
  const std::string list = hostkit::net::macs_from_link_output(output);
  FUZZ_CHECK(list == model(output));
  FUZZ_CHECK(list.size() <= 259);

  hostkit::platform::net::RecordedBackend recorded;
  recorded.command = {true, output};
  hostkit::platform::net::ScopedBackend use(recorded);
  auto buffer = std::make_unique<wchar_t[]>(260);
  const int result = CPubFuncNet::GetMacListByCmd(buffer.get());
  FUZZ_CHECK(result == (output.empty() ? 0 : 1));
  const std::string capped = model(output.substr(0, hostkit::net::kMaxCommandBytes));
  FUZZ_CHECK(std::wstring(buffer.get()) == std::wstring(capped.begin(), capped.end()));
  return 0;
}
