/*
 * Turns the text of a mount table into entries and finds the entry that a path lives on.
 * parse_mountinfo cuts the table into lines and hands each to parse_mountinfo_line, which splits
 * at spaces first and decodes the octal escapes afterwards, so that an escaped space cannot break
 * a field. mount_holding then searches the vector and relies on its order to choose among mounts
 * at the same place. It returns a pointer into that vector, which must outlive the pointer and
 * stay unchanged.
 */
#include "platform/device/mountinfo.h"

#include <charconv>

namespace hostkit::platform::device {
namespace {

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = line.find(' ', start);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > start) fields.push_back(line.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// The whole text must be digits: "98" gives 98, while "98x", an empty text and a value too large
// for unsigned all fail.
bool parse_unsigned(std::string_view text, unsigned &out) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::string unescape_mount_path(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 because \377 is 255, the largest byte. "\040" gives 0*64 + 4*8 +
    // 0 = 32, a space; an escape cut short by the end of the field stays as text.
    if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

std::optional<MountEntry> parse_mountinfo_line(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::vector<std::string_view> f = split_fields(line);
  // At least: id, parent, dev, root, mount point, options, "-", type, source.
  std::size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  // The number of optional fields varies, so the "-" is searched for from index 6 on; with one
  // such field it is at 7, the type at 8 and the source at 9. Passing this check also guarantees
  // that f[0] to f[4] exist.
  if (dash + 2 >= f.size()) return std::nullopt;
  MountEntry e;
  unsigned id = 0, parent = 0;
  const std::size_t colon = f[2].find(':');
  if (!parse_unsigned(f[0], id) || !parse_unsigned(f[1], parent) || colon == std::string_view::npos ||
      !parse_unsigned(f[2].substr(0, colon), e.major) || !parse_unsigned(f[2].substr(colon + 1), e.minor))
    return std::nullopt;
  e.root = unescape_mount_path(f[3]);
  e.mount_point = unescape_mount_path(f[4]);
  if (e.mount_point.empty() || e.mount_point[0] != '/') return std::nullopt;
  e.fs_type = std::string(f[dash + 1]);
  e.source = unescape_mount_path(f[dash + 2]);
  return e;
}

std::vector<MountEntry> parse_mountinfo(std::string_view table) {
  std::vector<MountEntry> mounts;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    if (auto e = parse_mountinfo_line(table.substr(0, end))) mounts.push_back(std::move(*e));
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
  }
  return mounts;
}

const MountEntry *mount_holding(const std::vector<MountEntry> &mounts, std::string_view path) {
  const MountEntry *best = nullptr;
  for (const MountEntry &m : mounts) {
    const std::string_view mp = m.mount_point;
    bool holds = false;
    if (mp == "/") {
      holds = !path.empty() && path[0] == '/';
    } else if (path.size() >= mp.size() && path.compare(0, mp.size(), mp) == 0) {
      // The next character must be a slash, so "/mnt2" holds "/mnt2/a" but not "/mnt2x".
      holds = path.size() == mp.size() || path[mp.size()] == '/';
    }
    if (holds && (best == nullptr || mp.size() >= best->mount_point.size())) best = &m;
  }
  return best;
}

}  // namespace hostkit::platform::device
