// The parsers of outside text in the device backend: udev database records, the kernel name order
// of disks and the cleaning of device-reported identifiers.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/device/device_ids.h"
#include "platform/device/sysfs.h"
#include "platform/device/udev_database.h"

namespace {

namespace dev = hostkit::platform::device;

TEST(UdevRecord, PropertiesOnly) {
  const dev::UdevProperties p = dev::parse_udev_record(
      "S:disk/by-id/usb-X\nL:0\nE:ID_SERIAL_SHORT=ABC=123\nE:ID_MODEL_ENC=Flash\\x20Disk\\x20\\x20\nE:=skipped\nE:NOEQUALS\n"
      "G:systemd\nE:ID_BUS=usb\nE:ID_BUS=ata\nE:LAST=no newline");
  // Four keys survive: the repeated ID_BUS counts once, and the S:, L: and G: lines, the empty key
  // and the line without "=" add nothing. A value starts after the first "=", so "ABC=123" keeps
  // its own.
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(p.at("ID_SERIAL_SHORT"), "ABC=123");
  EXPECT_EQ(p.at("ID_BUS"), "ata");  // the last value wins
  EXPECT_EQ(p.at("LAST"), "no newline");
  EXPECT_EQ(dev::decode_udev_escapes(p.at("ID_MODEL_ENC")), "Flash Disk  ");
  // An escape without two hex digits stays as text, and decoding goes on behind it: "\xzz" is kept
  // while the following "\x41" still becomes "A".
  EXPECT_EQ(dev::decode_udev_escapes("\\x4"), "\\x4");
  EXPECT_EQ(dev::decode_udev_escapes("a\\xzz\\x41"), "a\\xzzA");
}

TEST(DiskOrder, KernelNameOrder) {
  std::vector<std::string> names = {"sdaa", "vdb", "nvme0n10", "sdz", "sdb", "nvme1n1", "nvme0n2", "sda", "mmcblk0", "hda", "vda"};
  std::sort(names.begin(), names.end(), dev::disk_name_less);
  // Plain string order would put "sdaa" before "sdb" and "nvme0n10" before "nvme0n2". Here shorter
  // letter suffixes come first and numbers compare by value.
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
  // Leading spaces do not use up the length: "  SanDisk" with 8 still gives all seven letters.
  // Replacement works per byte, so the two bytes \xc3\xa9 become two underscores.
  for (const Case &c : cases) EXPECT_EQ(dev::clean_id_part(c.raw, c.length), c.clean) << c.raw;
  EXPECT_EQ(dev::clean_serial(" 0019E06B9C9ABF50A0000049 "), "0019E06B9C9ABF50A0000049");
  // Unlike an identifier part, a serial with a forbidden character is refused whole, not repaired.
  // Only outer spaces are trimmed, and the longest accepted length is 126.
  for (const std::string &bad : {std::string(""), std::string("   "), std::string("12 34"), std::string("a&b"),
                                std::string("..\\x"), std::string(127, 'S')})
    EXPECT_FALSE(dev::clean_serial(bad)) << bad;
  EXPECT_TRUE(dev::clean_serial(std::string(126, 'S')));
  const std::string loc = dev::location_instance("/devices/pci0000:00/0000:00:14.0/usb2/2-1");
  EXPECT_EQ(loc.size(), 12u);
  EXPECT_EQ(loc.substr(0, 2), "7&");
  // The same path must give the same identifier again, while the neighbouring port 2-2 must give
  // another.
  EXPECT_EQ(loc, dev::location_instance("/devices/pci0000:00/0000:00:14.0/usb2/2-1"));
  EXPECT_NE(loc, dev::location_instance("/devices/pci0000:00/0000:00:14.0/usb2/2-2"));
}

TEST(DeviceIds, TheWindowsForms) {
  const dev::StorageIds ids{"USBSTOR", "Kingston", "DataTraveler_3.0", "PMAP", "60A44C3FACC5B410F9A3D50A&0"};
  EXPECT_EQ(dev::device_part(ids), "Disk&Ven_Kingston&Prod_DataTraveler_3.0&Rev_PMAP");
  // One record feeds all the forms: the enum value keeps the case as given, the instance id is
  // upper case, and the interface path is lower case with "#" in place of the inner backslashes
  // and a GUID at the end.
  EXPECT_EQ(dev::enum_value(ids), "USBSTOR\\Disk&Ven_Kingston&Prod_DataTraveler_3.0&Rev_PMAP\\60A44C3FACC5B410F9A3D50A&0");
  EXPECT_EQ(dev::instance_id(ids), "USBSTOR\\DISK&VEN_KINGSTON&PROD_DATATRAVELER_3.0&REV_PMAP\\60A44C3FACC5B410F9A3D50A&0");
  EXPECT_EQ(dev::interface_path(ids),
            "\\\\?\\usbstor#disk&ven_kingston&prod_datatraveler_3.0&rev_pmap#60a44c3facc5b410f9a3d50a&0#"
            "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
}

}  // namespace
