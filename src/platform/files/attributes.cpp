/*
 * Translates between Windows attribute bits and what Linux keeps: the permission bits and one
 * extended attribute. get_attributes merges both stores with what the file type and the name say,
 * and set_attributes splits a number back into them. The read-only mark of a file comes from its
 * mode, that of a folder from the stored text. Calls here follow symbolic links, so the marks
 * belong to the link's target.
 */
#include "platform/files/attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace hostkit::platform::files {
namespace {

constexpr char kAttributeName[] = "user.DOSATTRIB";
// Masks what is read back, so that other bits in the text cannot leak into the result: a stored
// 0x30 counts as 0x20.
constexpr std::uint32_t kStoredMarks = kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive;

// The marks stored in the extended attribute; 0 when there is none or it is not text we know.
std::uint32_t stored_marks(const std::string &path) {
  char text[64];
  // A value longer than 63 bytes makes the call fail with ERANGE and so reads as no marks.
  const ssize_t n = ::getxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
  if (n <= 0) return 0;
  std::string_view value(text, static_cast<std::size_t>(n));
  while (!value.empty() && (value.back() == '\0' || value.back() == '\n')) value.remove_suffix(1);
  int base = 10;
  // from_chars does not accept a "0x" prefix itself, so it is cut off here and the base set
  // instead.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    base = 16;
  }
  std::uint32_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number, base);
  // The whole text must be a number: "0x22" gives hidden and archive, "0x2z" gives nothing.
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  return number & kStoredMarks;
}

bool store_marks(const std::string &path, std::uint32_t marks) {
  if (marks == 0) {
    if (::removexattr(path.c_str(), kAttributeName) == 0) return true;
    // Nothing to clear: no attribute, or a file system without them.
    return errno == ENODATA || errno == ENOTSUP;
  }
  char text[16];
  const int n = std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(marks));
  // The length n leaves out the terminating null, so 0x22 is stored as four bytes.
  return ::setxattr(path.c_str(), kAttributeName, text, static_cast<std::size_t>(n), 0) == 0;
}

std::string_view last_name(const std::string &path) {
  // Trailing slashes go first, so "a/.b/" yields ".b"; "/" yields an empty name, which is not
  // hidden.
  std::string_view p(path);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::uint32_t get_attributes(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kInvalidAttributes;
  const bool folder = S_ISDIR(st.st_mode);
  std::uint32_t attributes = stored_marks(path);
  if (folder) {
    attributes |= kAttributeDirectory;
  } else {
    // For a file the mode decides, so a stored read-only mark on a writable file is dropped.
    attributes &= ~kAttributeReadOnly;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
  }
  const std::string_view name = last_name(path);
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kAttributeHidden;
  return attributes == 0 ? kAttributeNormal : attributes;
}

bool set_attributes(const std::string &path, std::uint32_t attributes) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const bool folder = S_ISDIR(st.st_mode);
  const bool read_only = (attributes & kAttributeReadOnly) != 0;
  std::uint32_t marks = attributes & (kAttributeHidden | kAttributeSystem | kAttributeArchive);
  if (folder && read_only) marks |= kAttributeReadOnly;
  if (!store_marks(path, marks)) return false;
  if (folder) return true;
  mode_t mode = st.st_mode & 07777;
  if (read_only) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & S_IWUSR) == 0) {
    mode |= S_IWUSR;
  }
  // Skipping a needless chmod matters: only the owner may do it, while others with write access
  // can still change the stored marks.
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace hostkit::platform::files
