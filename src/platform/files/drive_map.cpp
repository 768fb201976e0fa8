/*
 * Builds the table of drive letters and answers lookups in it. drives() starts with C: at "/",
 * lays the entries of the setting over it, gives free letters to removable or USB volumes from the
 * mount table, and finally fills in the mount and sysfs details. drive and drive_of build that
 * table anew and search it, while drive_folder tries the setting and the C: default first. Nothing
 * is cached here, so two calls can differ when a volume comes or goes between them.
 */
#include "platform/files/drive_map.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string_view>

#include <hostkit/settings.h>

#include "platform/files/file.h"
#include "platform/files/mount_table.h"
#include "platform/files/system_root.h"

namespace hostkit::platform::files {
namespace {

constexpr wchar_t kFirstRemovableLetter = L'D';

// Plain ASCII letters, whatever the locale; 0 stands for "not a letter" and is tested by the
// callers.
wchar_t upper_letter(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
  return (c >= L'A' && c <= L'Z') ? c : 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The size test keeps "/" itself from becoming empty.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The drive_map setting: letter -> folder ("" takes the letter away).
std::map<wchar_t, std::string> setting_entries() {
  std::map<wchar_t, std::string> entries;
  const std::optional<std::string> setting = hostkit::settings::value("drive_map");
  if (!setting) return entries;
  std::string_view rest = *setting;
  // "E=/mnt/usb/; f:= ;x" gives E -> "/mnt/usb" and F -> "" (taken away); "x" has no "=" and is
  // skipped.
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view entry = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = trim(entry.substr(0, equals));
    std::string_view folder = trim(entry.substr(equals + 1));
    if (name.size() == 2 && name[1] == ':') name.remove_suffix(1);
    const wchar_t letter = name.size() == 1 ? upper_letter(static_cast<wchar_t>(name[0])) : 0;
    if (letter == 0 || (!folder.empty() && folder[0] != '/')) continue;
    // A later entry for the same letter replaces an earlier one.
    entries[letter] = without_trailing_slashes(std::string(folder));
  }
  return entries;
}

// True when folder is path or one of its parents.
bool holds(const std::string &folder, const std::string &path) {
  // The root needs its own case: the test below would look for a slash right after "/" and reject
  // "/media".
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must end a component: "/media/u" holds "/media/u/x" but not
  // "/media/user".
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

struct BlockDevice {
  std::string sysfs_path;
  bool removable = false;
  bool usb = false;
};

bool reads_one(const std::string &file) {
  std::optional<std::string> text = read_small_file(file, 64);
  // The flag file ends in a newline, so the first character is compared, not the whole text.
  return text && !text->empty() && (*text)[0] == '1';
}

// A component "usbN" of the device's sysfs path: it hangs below a USB host controller.
bool on_usb_bus(std::string_view devices_path) {
  std::size_t i = 0;
  while ((i = devices_path.find("/usb", i)) != std::string_view::npos) {
    i += 4;
    // The digit is required so that a component such as "/usbmisc" does not count as a bus.
    if (i < devices_path.size() && devices_path[i] >= '0' && devices_path[i] <= '9') return true;
  }
  return false;
}

// The sysfs folder of a block device: /sys/dev/block/MAJOR:MINOR links to it; file systems with
// anonymous device numbers (btrfs) are found through the source's name in /sys/class/block.
std::optional<BlockDevice> block_device(const Mount &mount) {
  namespace fs = std::filesystem;
  const std::string root = system_root();
  std::error_code ec;
  fs::path link = system_file("/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor));
  // symlink_status looks at the link itself, so a link whose target does not exist still counts as
  // found and is resolved on its text below.
  if (!fs::exists(fs::symlink_status(link, ec)) && mount.source.rfind("/dev/", 0) == 0)
    link = system_file("/sys/class/block/" + fs::path(mount.source).filename().string());
  fs::path target = fs::read_symlink(link, ec);
  fs::path device;
  if (!ec) {
    // Resolved on the text, so that the link never leads out of the root prefix.
    device = target.is_absolute() ? fs::path(root + target.string()) : (link.parent_path() / target);
    // From /sys/dev/block, "../../devices/x/block/sdb/sdb1" collapses to
    // /sys/devices/x/block/sdb/sdb1. Without this the parent folder and the bus test would work on
    // a path with ".." in it.
    device = device.lexically_normal();
  } else if (fs::is_directory(link, ec)) {
    device = link;
  } else {
    // Neither a link nor a folder: the usual result for mounts without a block device, such as
    // tmpfs.
    return std::nullopt;
  }
  BlockDevice block;
  block.sysfs_path = without_trailing_slashes(device.string());
  // A partition has no flag of its own; its disk is the parent folder.
  block.removable = fs::exists(device / "removable", ec) ? reads_one((device / "removable").string())
                                                         : reads_one((device.parent_path() / "removable").string());
  // The root prefix is cut off first, so that a "usb1" folder in the prefix itself is not taken
  // for a bus. The min keeps substr within range, as it throws on a start beyond the end.
  block.usb = on_usb_bus(std::string_view(block.sysfs_path).substr(std::min(root.size(), block.sysfs_path.size())));
  return block;
}

// The mount that holds folder: the last in table order whose mount point is folder or a parent.
const Mount *mount_holding(const std::vector<Mount> &mounts, const std::string &folder) {
  const Mount *found = nullptr;
  for (const Mount &m : mounts) {
    // Later matches overwrite earlier ones because a newer mount hides what was mounted there
    // before. The pointer refers into mounts and lasts as long as that vector is unchanged.
    if (holds(without_trailing_slashes(m.mount_point), folder)) found = &m;
  }
  return found;
}

void describe(Drive &drive, const std::vector<Mount> &mounts) {
  const Mount *m = mount_holding(mounts, drive.folder);
  // The mount fields then stay empty; the letter and its folder remain valid.
  if (m == nullptr) return;
  drive.mount_point = m->mount_point;
  drive.source = m->source;
  drive.fs_type = m->fs_type;
  drive.device = std::to_string(m->major) + ":" + std::to_string(m->minor);
  if (std::optional<BlockDevice> block = block_device(*m)) {
    drive.sysfs_path = block->sysfs_path;
    drive.removable = block->removable;
    drive.usb = block->usb;
  }
}

}  // namespace

std::vector<Drive> drives() {
  // Kept beside the map because a letter that was taken away is missing from the map, yet must not
  // be handed out again below.
  const std::map<wchar_t, std::string> entries = setting_entries();
  std::map<wchar_t, Drive> map;
  Drive c;
  c.letter = L'C';
  c.folder = "/";
  map[L'C'] = c;
  for (const auto &[letter, folder] : entries) {
    if (folder.empty()) {
      map.erase(letter);
      continue;
    }
    Drive d;
    d.letter = letter;
    d.folder = folder;
    d.from_settings = true;
    // An entry for C: replaces the default set above.
    map[letter] = d;
  }

  const std::vector<Mount> mounts = read_mount_table();
  std::vector<std::string> devices_seen;
  // Moves upwards only. With the setting "E:=/data", three sticks get D, F and G.
  wchar_t next = kFirstRemovableLetter;
  for (const Mount &m : mounts) {
    if (next > L'Z') break;
    if (m.root != "/") continue;  // a bind mount of a sub-folder is no volume of its own
    const std::string device = std::to_string(m.major) + ":" + std::to_string(m.minor);
    bool seen = false;
    for (const std::string &d : devices_seen) seen = seen || d == device;
    if (seen) continue;
    std::optional<BlockDevice> block = block_device(m);
    if (!block || !(block->removable || block->usb)) continue;
    // Recorded before the folder is compared, so a device whose first mount an entry already names
    // gets no second letter through another mount of it.
    devices_seen.push_back(device);
    const std::string folder = without_trailing_slashes(m.mount_point);
    bool named = false;
    for (const auto &[letter, d] : map) named = named || d.folder == folder;
    if (named) continue;
    // Letters that an entry fixes or takes away are not handed out.
    while (next <= L'Z' && (map.count(next) != 0 || entries.count(next) != 0)) ++next;
    // Past Z the remaining volumes go without a letter.
    if (next > L'Z') break;
    Drive d;
    d.letter = next;
    d.folder = folder;
    map[next] = d;
  }

  std::vector<Drive> result;
  for (auto &[letter, d] : map) {
    // Done last, so that C:, the entries of the setting and the volumes found above all get their
    // details the same way.
    describe(d, mounts);
    result.push_back(std::move(d));
  }
  return result;
}

std::optional<Drive> drive(wchar_t letter) {
  letter = upper_letter(letter);
  if (letter == 0) return std::nullopt;
  for (Drive &d : drives()) {
    if (d.letter == letter) return std::move(d);
  }
  return std::nullopt;
}

std::optional<std::string> drive_folder(wchar_t letter) {
  letter = upper_letter(letter);
  if (letter == 0) return std::nullopt;
  const std::map<wchar_t, std::string> entries = setting_entries();
  // The setting comes before the C: default, since an entry may move C: or take it away. An empty
  // folder ends the search here instead of falling through to a default.
  if (auto it = entries.find(letter); it != entries.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  if (letter == L'C') return std::string("/");
  if (std::optional<Drive> d = drive(letter)) return d->folder;
  return std::nullopt;
}

std::optional<Drive> drive_of(const std::string &linux_path) {
  std::optional<Drive> best;
  for (Drive &d : drives()) {
    // With E: at "/media/u/STICK", the path "/media/u/STICK/a.txt" belongs to E: and "/media/u" to
    // C:. When two letters share a folder, the strict comparison keeps the first in letter order.
    if (holds(d.folder, linux_path) && (!best || d.folder.size() > best->folder.size())) best = std::move(d);
  }
  return best;
}

}  // namespace hostkit::platform::files
