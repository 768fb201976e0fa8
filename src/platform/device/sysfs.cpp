/*
 * Reads sysfs files, folders and links, and defines the order of disk names. The readers report a
 * failure as nullopt, false or an empty list, and read_number builds on read_attribute so that the
 * trailing newline does not spoil the number. disk_name_less compares families first, then letter
 * suffixes by length, and leaves other names to natural_less.
 */
#include "platform/device/sysfs.h"

#include "platform/files/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace hostkit::platform::device {

std::optional<std::string> read_attribute(const std::string &path) {
  std::optional<std::string> text = files::read_small_file(path, 64 * 1024);
  if (!text) return std::nullopt;
  // Only the end is trimmed. A file of nothing but white space gives an empty string, not nullopt,
  // so callers that need a value have to test for both.
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ' || text->back() == '\t' || text->back() == '\0'))
    text->pop_back();
  return text;
}

std::optional<std::uint64_t> read_number(const std::string &path) {
  const std::optional<std::string> text = read_attribute(path);
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  // The whole text must be a decimal number: "0x10", "12 kB" and values beyond 64 bits give
  // nullopt.
  const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr != text->data() + text->size()) return std::nullopt;
  return value;
}

std::vector<std::string> folder_names(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent *e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool exists(const std::string &path) {
  struct stat st{};
  // stat follows links, so a dangling link counts as not existing.
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> resolved(const std::string &path) {
  // Given a null buffer, realpath allocates the result itself, hence the free below.
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  std::free(real);
  return out;
}

namespace {

constexpr std::array<std::string_view, 4> kLetterFamilies = {"xvd", "sd", "hd", "vd"};

bool all_lower(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// "sdb" gives "sd" with letter_suffix set; "nvme0n1" gives "nvme" and "sda1" gives "sda", both
// without it. The result can be a view into name, which must outlive it.
std::string_view family_of(std::string_view name, bool &letter_suffix) {
  for (std::string_view f : kLetterFamilies) {
    if (name.size() > f.size() && name.substr(0, f.size()) == f && all_lower(name.substr(f.size()))) {
      letter_suffix = true;
      return f;
    }
  }
  letter_suffix = false;
  std::size_t n = 0;
  while (n < name.size() && !(name[n] >= '0' && name[n] <= '9')) ++n;
  return name.substr(0, n);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digit runs compare as numbers (without leading zeros, then by length), other text by bytes.
bool natural_less(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && is_digit(a[ie])) ++ie;
      while (je < b.size() && is_digit(b[je])) ++je;
      std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
      while (da.size() > 1 && da[0] == '0') da.remove_prefix(1);
      while (db.size() > 1 && db[0] == '0') db.remove_prefix(1);
      // With leading zeros gone, the longer run is the larger number, so "9" comes before "10".
      // Nothing is converted to an integer, so a long run cannot overflow.
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  // Reached when both names ended together without a difference, as "a07" and "a7" do; the byte
  // comparison still gives them a fixed order.
  return a < b;
}

}  // namespace

bool disk_name_less(const std::string &a, const std::string &b) {
  bool la = false, lb = false;
  const std::string_view fa = family_of(a, la), fb = family_of(b, lb);
  if (fa != fb) return fa < fb;
  if (la != lb) return la;  // "sdb" before a name of the same family that is not letters only
  if (la) {
    const std::string_view sa = std::string_view(a).substr(fa.size()), sb = std::string_view(b).substr(fb.size());
    // Length decides first: "sdz" has one letter and comes before "sdaa" with two, although by
    // bytes "aa" would precede "z".
    if (sa.size() != sb.size()) return sa.size() < sb.size();
    return sa < sb;
  }
  return natural_less(a, b);
}

}  // namespace hostkit::platform::device
