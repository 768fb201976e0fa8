#pragma once
// The kernel's mount table (/proc/self/mountinfo), parsed. Outside input: lines that do not have
// the table's shape are skipped, never trusted in part.
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::files {

struct Mount {
  unsigned major = 0, minor = 0;  // the mounted device
  std::string root;               // the folder of the file system that is mounted ("/" for all of it)
  std::string mount_point;        // where it is mounted
  std::string fs_type;
  std::string source;             // "/dev/sdb1", "tmpfs", ...
};

// The mounts in table order (the order they were mounted in). Fields are unescaped ("\040" is a
// space).
std::vector<Mount> parse_mount_table(std::string_view text);

// The table of this process, read under the root prefix (system_root.h); empty when unreadable.
std::vector<Mount> read_mount_table();

}  // namespace hostkit::platform::files
