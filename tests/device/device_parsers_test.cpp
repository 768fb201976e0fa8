// The parsers of outside text in the device backend: mountinfo lines, udev database records,
// the kernel name order of disks and the cleaning of device-reported identifiers.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/device/device_ids.h"
#include "platform/device/mountinfo.h"
#include "platform/device/sysfs.h"
#include "platform/device/udev_database.h"

namespace {

namespace dev = hostkit::platform::device;

TEST(Mountinfo, LinesAndTheirEscapes) {
  const auto e = dev::parse_mountinfo_line("36 35 98:0 /mnt1 /mnt\\0402 rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->major, 98u);
  EXPECT_EQ(e->minor, 0u);
  EXPECT_EQ(e->root, "/mnt1");
  EXPECT_EQ(e->mount_point, "/mnt 2");
  EXPECT_EQ(e->fs_type, "ext3");
  EXPECT_EQ(e->source, "/dev/root");
  for (const char *bad : {"", "garbage", "36 35 98:0 /mnt1 /mnt2 rw - ext3",  // no source
                          "36 35 98 /mnt1 /mnt2 rw - ext3 /dev/root rw",     // no minor
                          "x 35 98:0 / / rw - ext3 /dev/root rw", "36 35 98:0 / relative rw - ext3 src rw",
                          "36 35 98:0 / /m rw shared:1 ext3 /dev/root rw"}) {  // no separator
    EXPECT_FALSE(dev::parse_mountinfo_line(bad)) << bad;
  }
  EXPECT_EQ(dev::unescape_mount_path("a\\134b\\011c\\012\\0"), "a\\b\tc\n\\0");
  EXPECT_EQ(dev::unescape_mount_path("\\777x"), "\\777x");  // not an escape of a byte
}

TEST(Mountinfo, TheMountThatHoldsAPath) {
  const std::vector<dev::MountEntry> mounts =
      dev::parse_mountinfo("1 0 8:2 / / rw - ext4 /dev/sda2 rw\n2 1 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                           "3 2 8:17 / /home/u/usb rw - vfat /dev/sdb1 rw\n4 1 8:18 / /home rw - xfs /dev/sdb2 rw\n");
  ASSERT_EQ(mounts.size(), 4u);
  auto holder = [&](const char *path) { return dev::mount_holding(mounts, path)->source; };
  EXPECT_EQ(holder("/"), "/dev/sda2");
  EXPECT_EQ(holder("/etc"), "/dev/sda2");
  EXPECT_EQ(holder("/home"), "/dev/sdb2");  // mounted over the earlier /home
  EXPECT_EQ(holder("/homework"), "/dev/sda2");
  EXPECT_EQ(holder("/home/u/usb/x"), "/dev/sdb1");
  EXPECT_EQ(dev::mount_holding(mounts, "relative"), nullptr);
}

TEST(UdevRecord, PropertiesOnly) {
  const dev::UdevProperties p = dev::parse_udev_record(
      "S:disk/by-id/usb-X\nL:0\nE:ID_SERIAL_SHORT=ABC=123\nE:ID_MODEL_ENC=Flash\\x20Disk\\x20\\x20\nE:=skipped\nE:NOEQUALS\n"
      "G:systemd\nE:ID_BUS=usb\nE:ID_BUS=ata\nE:LAST=no newline");
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(p.at("ID_SERIAL_SHORT"), "ABC=123");
  EXPECT_EQ(p.at("ID_BUS"), "ata");  // the last value wins
  EXPECT_EQ(p.at("LAST"), "no newline");
  EXPECT_EQ(dev::decode_udev_escapes(p.at("ID_MODEL_ENC")), "Flash Disk  ");
  EXPECT_EQ(dev::decode_udev_escapes("\\x4"), "\\x4");
  EXPECT_EQ(dev::decode_udev_escapes("a\\xzz\\x41"), "a\\xzzA");
}

TEST(DiskOrder, KernelNameOrder) {
  std::vector<std::string> names = {"sdaa", "vdb", "nvme0n10", "sdz", "sdb", "nvme1n1", "nvme0n2", "sda", "mmcblk0", "hda", "vda"};
  std::sort(names.begin(), names.end(), dev::disk_name_less);
  EXPECT_EQ(names, (std::vector<std::string>{"hda", "mmcblk0", "nvme0n2", "nvme0n10", "nvme1n1", "sda", "sdb", "sdz", "sdaa",
                                             "vda", "vdb"}));
}

TEST(DeviceIds, CleaningOfWhatADeviceReports) {
  struct Case {
    const char *raw;
    std::size_t length;
    const char *clean;
  } cases[] = {
      {"Generic ", 8, "Generic"},       {"  SanDisk", 8, "SanDisk"},   {"Flash Disk", 16, "Flash_Disk"},
      {"A\\B/C#D&E,F", 16, "A_B_C_D_E_F"}, {"\x01\x7f\xc3\xa9", 8, "____"},  {"ABCDEFGHIJ", 8, "ABCDEFGH"},
      {"Long Name Trail ", 8, "Long_Nam"}, {"", 8, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(dev::clean_id_part(c.raw, c.length), c.clean) << c.raw;
  EXPECT_EQ(dev::clean_serial(" 0019E06B9C9ABF50A0000049 "), "0019E06B9C9ABF50A0000049");
  for (const std::string &bad : {std::string(""), std::string("   "), std::string("12 34"), std::string("a&b"),
                                std::string("..\\x"), std::string(127, 'S')})
    EXPECT_FALSE(dev::clean_serial(bad)) << bad;
  EXPECT_TRUE(dev::clean_serial(std::string(126, 'S')));
  const std::string loc = dev::location_instance("/devices/pci0000:00/0000:00:14.0/usb2/2-1");
  EXPECT_EQ(loc.size(), 12u);
  EXPECT_EQ(loc.substr(0, 2), "7&");
  EXPECT_EQ(loc, dev::location_instance("/devices/pci0000:00/0000:00:14.0/usb2/2-1"));
  EXPECT_NE(loc, dev::location_instance("/devices/pci0000:00/0000:00:14.0/usb2/2-2"));
}

TEST(DeviceIds, TheWindowsForms) {
  const dev::StorageIds ids{"USBSTOR", "Kingston", "DataTraveler_3.0", "PMAP", "60A44C3FACC5B410F9A3D50A&0"};
  EXPECT_EQ(dev::device_part(ids), "Disk&Ven_Kingston&Prod_DataTraveler_3.0&Rev_PMAP");
  EXPECT_EQ(dev::enum_value(ids), "USBSTOR\\Disk&Ven_Kingston&Prod_DataTraveler_3.0&Rev_PMAP\\60A44C3FACC5B410F9A3D50A&0");
  EXPECT_EQ(dev::instance_id(ids), "USBSTOR\\DISK&VEN_KINGSTON&PROD_DATATRAVELER_3.0&REV_PMAP\\60A44C3FACC5B410F9A3D50A&0");
  EXPECT_EQ(dev::interface_path(ids),
            "\\\\?\\usbstor#disk&ven_kingston&prod_datatraveler_3.0&rev_pmap#60a44c3facc5b410f9a3d50a&0#"
            "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
}

}  // namespace
