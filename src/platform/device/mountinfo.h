#pragma once
// The mount table of /proc/self/mountinfo, one mount per line:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
// (mount id, parent id, major:minor, root, mount point, options, optional fields, "-", file
// system type, source, super-block options). Paths escape space, tab, newline and backslash as
// octal (\040, \011, \012, \134).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::device {

struct MountEntry {
  unsigned major = 0, minor = 0;
  std::string root;         // the mounted folder inside its file system
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

// One line; nullopt when it is not a well-formed mountinfo line.
std::optional<MountEntry> parse_mountinfo_line(std::string_view line);
// Every well-formed line of a table, in order (later mounts hide earlier ones at the same place).
std::vector<MountEntry> parse_mountinfo(std::string_view table);
// Decodes the octal escapes of a path field ("\040" is a space); other text is kept.
std::string unescape_mount_path(std::string_view field);

// The entry whose mount point holds the absolute, normalised path: the longest mount point that
// is the path or one of its parent folders, the last of several at the same place. Null when none.
const MountEntry *mount_holding(const std::vector<MountEntry> &mounts, std::string_view path);

}  // namespace hostkit::platform::device
