// Fuzz target: the mount table parser.
//
// The raw input is parsed first: every mount it yields must have absolute root and mount point.
// Then the input is read as a list of mounts (numbers and fields of any bytes), written as the
// kernel writes the table (space, tab, newline and backslash escaped as octal), and parsed back:
// the result must be exactly that list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/mount_table.h"
#include "support/fuzz_input.h"

namespace pf = hostkit::platform::files;

namespace {

std::string escaped(const std::string &field) {
  std::string out;
  for (unsigned char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// A field the kernel could write: not empty.
std::string field(hostkit::fuzz::Input &in, const char *fallback) {
  std::string s = in.bytes(24);
  return s.empty() ? std::string(fallback) : s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char *>(data), size);
  for (const pf::Mount &m : pf::parse_mount_table(raw)) {
    FUZZ_CHECK(!m.root.empty() && m.root[0] == '/');
    FUZZ_CHECK(!m.mount_point.empty() && m.mount_point[0] == '/');
  }

  hostkit::fuzz::Input in(data, size);
  std::vector<pf::Mount> mounts;
  std::string table;
  for (unsigned id = 1; !in.empty() && mounts.size() < 16; ++id) {
    pf::Mount m;
    m.major = in.integral<std::uint16_t>();
    m.minor = in.integral<std::uint16_t>();
    m.root = "/" + in.bytes(24);
    m.mount_point = "/" + in.bytes(24);
    const std::string options = "rw" + std::string(in.byte() % 3, ',') ;
    const int optional_fields = in.byte() % 3;
    m.fs_type = field(in, "ext4");
    m.source = field(in, "none");
    table += std::to_string(id) + " 1 " + std::to_string(m.major) + ":" + std::to_string(m.minor) + " " +
             escaped(m.root) + " " + escaped(m.mount_point) + " " + options;
    for (int i = 0; i < optional_fields; ++i) table += " shared:" + std::to_string(i);
    table += " - " + escaped(m.fs_type) + " " + escaped(m.source) + " rw\n";
    mounts.push_back(std::move(m));
  }
  const std::vector<pf::Mount> parsed = pf::parse_mount_table(table);
  FUZZ_CHECK(parsed.size() == mounts.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    FUZZ_CHECK(parsed[i].major == mounts[i].major && parsed[i].minor == mounts[i].minor);
    FUZZ_CHECK(parsed[i].root == mounts[i].root && parsed[i].mount_point == mounts[i].mount_point);
    FUZZ_CHECK(parsed[i].fs_type == mounts[i].fs_type && parsed[i].source == mounts[i].source);
  }
  return 0;
}
