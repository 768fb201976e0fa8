/*
 * Reads the kernel's mount table as text and turns each well-formed line into a Mount. The text is
 * cut into lines, then into fields at spaces, and only then are the fields unescaped, since an
 * unescaped space would split a mount point in two. A line that fails a check is dropped and the
 * rest are still used; a table that cannot be read gives an empty list.
 */
#include "platform/files/mount_table.h"

#include <charconv>

#include "platform/files/file.h"
#include "platform/files/system_root.h"

namespace hostkit::platform::files {
namespace {

// The table escapes space, tab, newline and backslash as "\" and three octal digits.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // The first digit stops at 3 so that the value fits a byte. "\040" gives 0*64 + 4*8 + 0 =
      // 32, a space; a backslash without three such digits is copied as it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  // The fields are views into line and live only as long as its text.
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool parse_number(std::string_view text, unsigned &value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be a number: "8x" stops before the end, and a value too large for
  // unsigned sets ec.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER-OPTIONS"
bool parse_line(std::string_view line, Mount &mount) {
  const std::vector<std::string_view> f = fields_of(line);
  // Six fixed fields, the "-" and the three after it make ten, the least a complete line can have.
  if (f.size() < 10) return false;
  unsigned id = 0, parent = 0;
  if (!parse_number(f[0], id) || !parse_number(f[1], parent)) return false;
  const std::size_t colon = f[2].find(':');
  if (colon == std::string_view::npos || !parse_number(f[2].substr(0, colon), mount.major) ||
      !parse_number(f[2].substr(colon + 1), mount.minor))
    return false;
  // The number of optional fields varies, so the "-" is searched for from the first place it can
  // stand.
  std::size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  // Covers a missing "-" too, as dash then equals f.size(). With two optional fields dash is 8,
  // and f[9] and f[10] are read below.
  if (dash + 3 > f.size()) return false;
  mount.root = unescape(f[3]);
  mount.mount_point = unescape(f[4]);
  mount.fs_type = unescape(f[dash + 1]);
  mount.source = unescape(f[dash + 2]);
  return !mount.root.empty() && mount.root[0] == '/' && !mount.mount_point.empty() && mount.mount_point[0] == '/';
}

}  // namespace

std::vector<Mount> parse_mount_table(std::string_view text) {
  std::vector<Mount> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Mount mount;
    // A rejected line may leave its Mount half filled, so each line starts with a fresh one.
    if (parse_line(text.substr(start, end - start), mount)) mounts.push_back(std::move(mount));
    start = end + 1;
  }
  return mounts;
}

std::vector<Mount> read_mount_table() {
  // A machine with thousands of mounts still fits; a larger table is cut, never read unbounded.
  std::optional<std::string> text = read_small_file(system_file("/proc/self/mountinfo"), 16 << 20);
  return text ? parse_mount_table(*text) : std::vector<Mount>();
}

}  // namespace hostkit::platform::files
