#pragma once
// Reading sysfs attributes for the device backend (paths already under the root prefix of
// platform/files/system_root.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostkit::platform::device {

// A sysfs attribute without its trailing white space and newline.
std::optional<std::string> read_attribute(const std::string &path);
std::optional<std::uint64_t> read_number(const std::string &path);
// Names in a folder (not "." and ".."), unsorted; empty when it cannot be read.
std::vector<std::string> folder_names(const std::string &path);
bool exists(const std::string &path);
// The path with every symbolic link resolved; nullopt when it does not exist.
std::optional<std::string> resolved(const std::string &path);

// Kernel name order of disks: sda, sdb, ..., sdz, sdaa (a letter suffix is a number in base 26),
// nvme0n1 before nvme0n2 before nvme0n10 (digit runs compare as numbers); families in name order.
bool disk_name_less(const std::string &a, const std::string &b);

}  // namespace hostkit::platform::device
