// udev database records on arbitrary bytes, checked against a model that walks the record one
// character at a time; the escape decoder is checked against its own model.
#include <cstdint>
#include <map>
#include <string>

#include "platform/device/udev_database.h"
#include "support/fuzz_input.h"

namespace {

// The model: lines end at '\n'; a line "E:" KEY "=" VALUE with a non-empty KEY (which holds no
// "=") sets KEY; later lines win.
std::map<std::string, std::string> model(const std::string &record) {
  std::map<std::string, std::string> out;
  std::string line;
  auto finish = [&] {
    if (line.size() >= 2 && line[0] == 'E' && line[1] == ':') {
      std::size_t eq = 2;
      while (eq < line.size() && line[eq] != '=') ++eq;
      if (eq < line.size() && eq > 2) out[line.substr(2, eq - 2)] = line.substr(eq + 1);
    }
    line.clear();
  };
  for (char c : record) {
    if (c == '\n') finish();
    else line.push_back(c);
  }
  finish();
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_model(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "\\x") == 0 && i + 4 <= s.size() && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out += static_cast<char>(hex(s[i + 2]) << 4 | hex(s[i + 3]));
      i += 4;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string record(reinterpret_cast<const char *>(data), size);
  const hostkit::platform::device::UdevProperties parsed = hostkit::platform::device::parse_udev_record(record);
  FUZZ_CHECK(parsed == model(record));
  for (const auto &[key, value] : parsed) {
    FUZZ_CHECK(!key.empty() && key.find('=') == std::string::npos && key.find('\n') == std::string::npos);
    FUZZ_CHECK(value.find('\n') == std::string::npos);
  }
  const std::string decoded = hostkit::platform::device::decode_udev_escapes(record);
  FUZZ_CHECK(decoded == decode_model(record));
  FUZZ_CHECK(decoded.size() <= record.size());
  return 0;
}
