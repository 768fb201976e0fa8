#pragma once
// Drive letters, where an interface takes one (like Wine's dosdevices): a map from letters to
// Linux folders, read afresh at every call, since volumes come and go.
//
// Default map: C: is "/"; letters from D: upwards go to the mounted removable or USB volumes, in
// mount order (the order of /proc/self/mountinfo). A volume is a mount of a whole file system
// (root "/") of a block device whose disk sysfs reports as removable, or which sits on a USB bus.
// Each device gets one letter (its first mount). A letter with no mapping has no drive.
//
// The setting `drive_map` changes the map: entries "X:=FOLDER" separated by ";" (the ":" may be
// left out; FOLDER is an absolute Linux path). An entry fixes its letter; "X:=" with nothing after
// it takes the letter away (also C:). Removable volumes then take the free letters from D: up,
// except volumes whose folder an entry already names. Malformed entries are ignored.
//
// /proc and /sys are read under the root prefix of system_root.h, so tests run on fixture trees.
#include <optional>
#include <string>
#include <vector>

namespace hostkit::platform::files {

struct Drive {
  wchar_t letter = 0;       // L'C' .. L'Z', upper case
  std::string folder;       // the Linux folder the letter stands for ("/", "/media/u/STICK")
  // What is mounted there: the mount that holds `folder` (mountinfo's last mount point that is
  // `folder` or one of its parents); empty texts when the mount table does not say.
  std::string mount_point;  // that mount's folder
  std::string source;       // mount source as the table names it ("/dev/sdb1", "tmpfs")
  std::string fs_type;      // "vfat", "ext4", ...
  std::string device;       // "MAJOR:MINOR" of the mount's device ("8:17")
  std::string sysfs_path;   // the block device's sysfs folder, under the root prefix; "" when not a block device
  bool removable = false;   // the disk's sysfs "removable" flag is 1
  bool usb = false;         // the device sits on a USB bus
  bool from_settings = false;  // named by the drive_map setting, not found by the default rule
};

// The map as it is now, in letter order.
std::vector<Drive> drives();

// One letter (either case); nullopt when the letter has no mapping or is not a letter.
std::optional<Drive> drive(wchar_t letter);

// Only the folder of a letter, cheaper than drive(): C: without a drive_map setting reads nothing.
std::optional<std::string> drive_folder(wchar_t letter);

// The drive whose folder holds the Linux path (the longest folder that is the path or one of its
// parents); with the default map every absolute path has one (C: holds "/"). nullopt when none.
std::optional<Drive> drive_of(const std::string &linux_path);

}  // namespace hostkit::platform::files
