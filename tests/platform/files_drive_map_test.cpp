// The drive map on fixture trees of /proc/self/mountinfo and /sys.
#include "platform/files/drive_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/mount_table.h"
#include "platform/files/path.h"
#include "support/system_root.h"
#include "support/temp_dir.h"

namespace {

using hostkit::platform::files::Drive;
using hostkit::platform::files::drives;
using hostkit::platform::files::parse_mount_table;

// Checks how mounted volumes become drive letters, on a made-up machine below a redirected system
// root. Machine writes a mount table and the sysfs folders and links that belong to it; drives()
// turns them into a map, which letters_and_folders flattens to one string for comparison.
// HOSTKIT_DRIVE_MAP overrides letters in the second test, and lookups by letter or by path are
// checked against the same data. The last test feeds the mount-line parser directly and needs no
// fixture.
const char kUsbController[] = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
// Both the internal disk and the USB stick get a removable flag of 0 below, so within sysfs only
// the name and place of their folders tell them apart.
const char kSataPort[] = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

// A machine with an internal disk (sda1 on /), a USB stick (sdb1, mounted twice), a bind mount of
// a folder of the internal disk, a CD (sr0, removable, not USB) and a btrfs volume on a second USB
// disk (sdc1, anonymous device number).
class Machine {
 public:
  Machine() {
    // The proc mount, the second mount of 8:17, the mount of the subfolder /home and the garbage
    // line must all end up without a letter. The table writes a space as octal \040, so the
    // stick's folder is STICK ONE.
    root_.write("/proc/self/mountinfo",
                "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                "30 22 0:5 / /proc rw,nosuid - proc proc rw\n"
                "40 22 8:17 / /media/u/STICK\\040ONE rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw,fmask=0022\n"
                "41 22 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n"
                "42 22 8:1 /home /mnt/bind rw - ext4 /dev/sda1 rw\n"
                "garbage line that is no mount\n"
                "43 22 11:0 / /media/u/CDROM ro - iso9660 /dev/sr0 ro\n"
                "44 22 0:52 / /media/u/BTR rw - btrfs /dev/sdc1 rw\n");
    disk("8:1", std::string(kSataPort) + "/block/sda", "sda1", "0");
    disk("8:17", std::string(kUsbController) + "/block/sdb", "sdb1", "0");
    disk("11:0", "/sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "", "1");
    // The mount table gives this volume the number 0:52, which gets no entry under /sys/dev/block.
    // The disk can therefore be found only through the source /dev/sdc1 and the link by name under
    // /sys/class/block.
    const std::string sdc = "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc";
    root_.write(sdc + "/removable", "0\n");
    root_.folder(sdc + "/sdc1");
    // Two steps up from /sys/class/block lead to /sys, and substr(4) cuts the leading /sys from
    // the target. The link is thus relative and stays valid below whatever folder stands in for
    // the root.
    root_.link("/sys/class/block/sdc1", "../.." + sdc.substr(4) + "/sdc1");
  }

 private:
  // A disk at its sysfs folder with its removable flag, and the device number's link to the
  // partition (or the disk itself when partition is empty).
  void disk(const std::string &number, const std::string &folder, const std::string &partition,
            const std::string &removable) {
    root_.write(folder + "/removable", removable + "\n");
    // For a partition the removable flag lies one folder above the link's target; for a whole disk
    // such as sr0 it lies in the target itself.
    const std::string target = partition.empty() ? folder : folder + "/" + partition;
    root_.folder(target);
    root_.link("/sys/dev/block/" + number, "../.." + target.substr(4));
  }

  // Declared before root_, so it is set up first and destroyed last.
  hostkit::test::IsolatedState state_;
  hostkit::test::SystemRoot root_;
};

// Writes letter=folder; for each drive in map order, so one comparison covers letters, folders and
// order. The cast to char suits ASCII letters only.
std::string letters_and_folders(const std::vector<Drive> &map) {
  std::string text;
  for (const Drive &d : map) {
    text += static_cast<char>(d.letter);
    text += "=" + d.folder + ";";
  }
  return text;
}

TEST(DriveMap, RemovableVolumesTakeLettersFromDInMountOrder) {
  // drives() takes no argument: the machine reaches it only through the redirected root, so this
  // object must outlive the lookups below.
  Machine machine;
  const std::vector<Drive> map = drives();
  EXPECT_EQ(letters_and_folders(map), "C=/;D=/media/u/STICK ONE;E=/media/u/CDROM;F=/media/u/BTR;");
  // Fatal on a mismatch, because the checks below index the map up to 3.
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map[0].source, "/dev/sda1");
  EXPECT_FALSE(map[0].removable || map[0].usb);
  EXPECT_EQ(map[1].source, "/dev/sdb1");
  EXPECT_EQ(map[1].device, "8:17");
  EXPECT_EQ(map[1].fs_type, "vfat");
  // Either property earns a letter: the stick is on USB with a flag of 0, while the CD has the
  // flag but sits on ata2.
  EXPECT_TRUE(map[1].usb);
  EXPECT_FALSE(map[1].removable);
  EXPECT_NE(map[1].sysfs_path.find("/block/sdb/sdb1"), std::string::npos);
  EXPECT_TRUE(map[2].removable);
  EXPECT_FALSE(map[2].usb);
  EXPECT_TRUE(map[3].usb);
  EXPECT_EQ(map[3].device, "0:52");

  EXPECT_EQ(hostkit::platform::files::to_linux(std::wstring_view(L"D:\\notes.txt")), "/media/u/STICK ONE/notes.txt");
  EXPECT_EQ(hostkit::platform::files::to_linux(std::wstring_view(L"G:\\x")), std::nullopt);
  // A path inside a volume belongs to its letter, anything else to C:.
  EXPECT_EQ(hostkit::platform::files::drive_of("/media/u/CDROM/a/b")->letter, L'E');
  // A shared prefix is not enough. This path begins with the CD's folder, but the match must end
  // at a separator, so it falls to C:.
  EXPECT_EQ(hostkit::platform::files::drive_of("/media/u/CDROMX")->letter, L'C');
  EXPECT_FALSE(hostkit::platform::files::drive_of("relative").has_value());
}

TEST(DriveMap, TheSettingFixesAndRemovesLetters) {
  Machine machine;
  struct Case {
    const char *setting;
    const char *map;
  };
  // Letters named in the setting leave the automatic sequence, and the volumes then fill what
  // remains from D on. With D: set, the stick moves to E; with E: emptied, the CD goes to F. A
  // volume folder given to Z: appears only there and without its closing slash, so the btrfs
  // volume moves up to E.
  const Case cases[] = {
      {"D:=/srv/data", "C=/;D=/srv/data;E=/media/u/STICK ONE;F=/media/u/CDROM;G=/media/u/BTR;"},
      {"E:=", "C=/;D=/media/u/STICK ONE;F=/media/u/CDROM;G=/media/u/BTR;"},  // E: stays free
      {"C:= ; Z=/media/u/CDROM/", "D=/media/u/STICK ONE;E=/media/u/BTR;Z=/media/u/CDROM;"},
      {"Q:relative;=x;AB=/x;D", "C=/;D=/media/u/STICK ONE;E=/media/u/CDROM;F=/media/u/BTR;"},  // ignored
  };
  for (const Case &c : cases) {
    // The setting changes on each turn with no explicit reload, so drives() has to follow the
    // environment as it is at the call.
    hostkit::test::ScopedEnv map("HOSTKIT_DRIVE_MAP", c.setting);
    EXPECT_EQ(letters_and_folders(drives()), c.map) << c.setting;
  }
  hostkit::test::ScopedEnv map("HOSTKIT_DRIVE_MAP", "C:=;D:=/srv/data");
  // Lookups accept small letters as well. The setting removed C:, so not even the default / is
  // left for it.
  EXPECT_EQ(hostkit::platform::files::drive_folder(L'c'), std::nullopt);
  EXPECT_EQ(hostkit::platform::files::drive_folder(L'd'), "/srv/data");
  EXPECT_TRUE(hostkit::platform::files::drive(L'D')->from_settings);
  EXPECT_FALSE(hostkit::platform::files::drive(L'1').has_value());
}

TEST(DriveMap, WithoutAMountTableOnlyCIsThere) {
  hostkit::test::IsolatedState state;
  hostkit::test::SystemRoot root;
  EXPECT_EQ(letters_and_folders(drives()), "C=/;");
  EXPECT_EQ(hostkit::platform::files::drive_folder(L'C'), "/");
  EXPECT_EQ(hostkit::platform::files::drive_folder(L'D'), std::nullopt);
}

TEST(MountTable, FieldsAreUnescapedAndMalformedLinesSkipped) {
  // The number of optional fields before the lone dash varies, so the parser has to search for the
  // dash: the 36 line has one such field and the 40 line has three. Octal \134 is a backslash.
  const auto mounts = parse_mount_table(
      "36 35 98:0 /mnt1 /mnt/a\\040b\\134c rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
      "37 35 98:0 / /x rw - ext3\n"                 // too few fields
      "38 35 98 / /x rw - - ext3 /dev/x rw\n"        // no minor
      "39 35 1:2 / rel rw - ext3 /dev/x rw\n"        // relative mount point
      "40 35 1:2 / /y rw a b c - tmpfs none rw");    // optional fields, no final newline
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].major, 98u);
  EXPECT_EQ(mounts[0].minor, 0u);
  EXPECT_EQ(mounts[0].root, "/mnt1");
  EXPECT_EQ(mounts[0].mount_point, "/mnt/a b\\c");
  EXPECT_EQ(mounts[0].fs_type, "ext3");
  EXPECT_EQ(mounts[0].source, "/dev/root");
  EXPECT_EQ(mounts[1].mount_point, "/y");
  EXPECT_EQ(mounts[1].fs_type, "tmpfs");
  EXPECT_EQ(mounts[1].source, "none");
}

}  // namespace
