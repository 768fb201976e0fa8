// USB storage on recorded answers: the serial list, disk identifiers, the box grouping and its
// record layout, the removable drives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <hostkit/device.h>

#include "device/usb_boxes.h"
#include "device/usb_serial_list.h"
#include "device_fixtures.h"

namespace {

namespace dev = hostkit::platform::device;
using hostkit::device::usb_serial_entry;

// The zero is part of the size, which matters where a test counts the bytes of a value.
std::string value(const std::string &text) { return text + std::string(1, '\0'); }

// An entry is serial, underscore, vendor. The vendor runs from "Ven_" to the next "&" or, without
// one, to the end of the text, which is why the NoAmpersand case carries the backslash and the
// serial along. Text that does not begin with USBSTO gives no entry at all, unlike "_", which is
// an entry with both parts empty. The last case passes an explicit length so that the zero inside
// it reaches the function.
TEST(UsbSerialEntry, CutsVendorAndSerialOutOfTheValue) {
  struct Case {
    std::string value;
    std::optional<std::string> entry;
  } cases[] = {
      {"USBSTOR\\Disk&Ven_Kingston&Prod_DataTraveler_3.0&Rev_PMAP\\60A44C3FACC5B410F9A3D50A&0",
       "60A44C3FACC5B410F9A3D50A_Kingston"},
      {"USBSTORE\\x", "_"},                              // begins with USBSTO: an entry, empty parts
      {"USBSTO", "_"},
      {"IDE\\DiskST3500418AS\\5&2a3fd6b&0&0.0.0", std::nullopt},
      {"usbstor\\Disk&Ven_A\\S&0", std::nullopt},        // the prefix test is case-sensitive
      {"USBSTOR\\Disk&Ven_" + std::string(40, 'V') + "&Prod_P\\" + std::string(40, 'S') + "&0",
       std::string(31, 'S') + "_" + std::string(31, 'V')},  // both cut to 31
      {"USBSTOR\\Disk&Ven_NoAmpersand\\SerialNoAmpersand", "SerialNoAmpersand_NoAmpersand\\SerialNoAmpersand"},
      {std::string("USBSTOR\\Disk&Ven_A&\\S1&0\0USBSTOR\\Disk&Ven_B&\\S2&0", 48), "S1_A"},  // its own text only
  };
  for (const Case &c : cases) EXPECT_EQ(usb_serial_entry(c.value), c.entry) << c.value;
}

// Each test runs against recorded data. machine() returns a reference, so a test can change the
// data between two calls and the next call works on the new state.
class Usb : public ::testing::Test {
 protected:
  dev::RecordedBackend backend{dev::RecordedMachine{}};
  dev::ScopedBackend scope{backend};
  dev::RecordedMachine &machine() { return backend.machine(); }
};

// Covers both ends of the list, the exact comparison of FindUsbInfoBySn and the size limit of one
// value.
TEST_F(Usb, SerialListEndsAtTheFirstMissingOrOversizedValue) {
  machine().enum_values = {value("SCSI\\Disk&Ven_ATA&Prod_X\\4&1&0&000000"),
                           value("USBSTOR\\Disk&Ven_SanDisk&Prod_Cruzer&Rev_1.00\\4C530001&0"),
                           value("USBSTOR\\Disk&Ven_Generic&Prod_Flash&Rev_8.07\\ABC&0")};
  // The index counts entries, not values: the SCSI value is skipped without ending the walk, so
  // entry 0 comes from the second value.
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(0), CString(L"4C530001_SanDisk"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(1), CString(L"ABC_Generic"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(2), CString());  // index equal to the count
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(-1), CString());
  EXPECT_EQ(CPubFuncDevice::FindUsbInfoBySn(L"ABC_Generic"), 1);
  EXPECT_EQ(CPubFuncDevice::FindUsbInfoBySn(L"abc_generic"), 0);  // case-sensitive
  // The whole entry has to match; the serial without "_Generic" is not found.
  EXPECT_EQ(CPubFuncDevice::FindUsbInfoBySn(L"ABC"), 0);
  EXPECT_EQ(CPubFuncDevice::FindUsbInfoBySn(nullptr), 0);
  // In UTF-8 this letter takes two bytes, so 300 of them need 600.
  EXPECT_EQ(CPubFuncDevice::FindUsbInfoBySn(std::wstring(300, L'\u00e9').c_str()), 0);  // too long for 260 bytes

  // 128 data bytes are read; 129 end the walk.
  const std::string head = "USBSTOR\\Disk&Ven_V&Prod_P\\";
  // The head has 26 characters, so 101 times S makes 127, and the zero from value() brings it to
  // 128. The second value is one longer and comes to 129.
  machine().enum_values = {value(head + std::string(127 - head.size(), 'S')),
                           value(head + std::string(128 - head.size(), 'T')), value(head + "U&0")};
  // The 101 characters of the serial are cut to 31.
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(0), CString((std::wstring(31, L'S') + L"_V").c_str()));
  // The third value is valid but lies behind the oversized one, so it is not reached.
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(1), CString());

  // Value "0" missing: an empty list, even when "1" exists.
  machine().enum_values = {};
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(0), CString());
}

TEST_F(Usb, SerialListTakesAtMostTenValues) {
  // Twelve values are offered, S0 to S11, so the empty answer at index 10 comes from the limit and
  // not from the end of the data.
  for (int i = 0; i < 12; ++i) machine().enum_values.push_back(value("USBSTOR\\Disk&Ven_V&Prod_P\\S" + std::to_string(i) + "&0"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(9), CString(L"S9_V"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(10), CString());
}

// Builds a USB disk interface whose path has the parts device, serial with unit number, and
// interface class, separated by "#". Calls that keep the default device and differ only after the
// "&" describe slots of one reader. The instance id does not follow `device`; tests of paths must
// not rely on it.
dev::DiskInterface usb_interface(const std::string &serial_and_lun, std::uint32_t number, const std::string &device = "disk&ven_generic&prod_storage_device&rev_9451") {
  dev::DiskInterface i;
  i.path = "\\\\?\\usbstor#" + device + "#" + serial_and_lun + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  i.device_number = number;
  i.instance_id = "USBSTOR\\DISK&VEN_GENERIC\\" + serial_and_lun;
  return i;
}

// GetUsbDiskSn answers with the instance id of the interface, not with its path, and does so for
// the SCSI disk as well.
TEST_F(Usb, DiskSnByNumberAndByLetter) {
  dev::DiskInterface sata;
  sata.path = "\\\\?\\scsi#disk&ven_ata&prod_samsung#7&1&0&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  sata.device_number = 0;
  sata.instance_id = "SCSI\\DISK&VEN_ATA&PROD_SAMSUNG\\7&1&0&0";
  // The list is optional: an empty vector means no interfaces, while a reset one means that they
  // cannot be listed.
  machine().interfaces = std::vector<dev::DiskInterface>{sata, usb_interface("2012050103090&0", 1)};
  machine().disks = {hostkit::test::disk_with("sda", 12, 512, 0x0B), hostkit::test::disk_with("sdb", 11, 512, 7)};
  machine().drives = {{L'C', "/"}, {L'E', "/media/stick"}};
  machine().volumes["/"] = dev::Volume{"/", "sda", 1, dev::kDriveFixed, "ext4", ""};
  // This is the link for E: the letter leads to /media/stick, the volume there to sdb, and sdb to
  // the interface with number 1.
  machine().volumes["/media/stick"] = dev::Volume{"/media/stick", "sdb", 1, dev::kDriveRemovable, "vfat", "ABCD-1234"};

  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(1), CString(L"USBSTOR\\DISK&VEN_GENERIC\\2012050103090&0"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(0), CString(L"SCSI\\DISK&VEN_ATA&PROD_SAMSUNG\\7&1&0&0"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(2), CString());
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(L'E'), CString(L"USBSTOR\\DISK&VEN_GENERIC\\2012050103090&0"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(L'Q'), CString());  // no such drive

  // -1 names no disk: nothing is looked up at all.
  machine().interfaces.reset();
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(-1), CString());
}

// Collects the used slots of one box. DiskCount is the only bound, so `box` must be below
// BoxCount.
std::vector<std::wstring> paths_of(const _UsbDiskBoxInfor &info, ULONG box) {
  std::vector<std::wstring> paths;
  for (ULONG j = 0; j < info.DiskCount[box]; ++j) paths.push_back(info.GetDevicePath(static_cast<int>(box), static_cast<int>(j)).GetString());
  return paths;
}

// Slots belong together when device and serial agree, whatever the number after the "&". Each
// order must give the same two boxes, with only the place of the paths inside the reader's box
// depending on it.
TEST_F(Usb, CardReaderSlotsShareOneBoxWhateverTheirOrder) {
  for (const std::vector<int> &order : {std::vector<int>{0, 1, 2}, {2, 0, 1}, {1, 2, 0}}) {
    std::vector<dev::DiskInterface> interfaces;
    interfaces.push_back(usb_interface("9A8B7C&0", 0, "disk&ven_kingston&prod_dt&rev_1.00"));  // another device first
    // Number 0 is taken by the stick above, so unit 0 of the reader gets number 1, unit 1 gets 2
    // and unit 2 gets 3.
    for (int lun : order) interfaces.push_back(usb_interface("000000000819&" + std::to_string(lun), 1 + lun));
    machine().interfaces = interfaces;
    // The record holds 16 boxes of 4 slots of 512 bytes, over 32 KB, so it is kept on the heap.
    auto info = std::make_unique<_UsbDiskBoxInfor>();
    ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
    ASSERT_EQ(info->BoxCount, 2u);
    EXPECT_EQ(info->DiskCount[0], 1u);
    ASSERT_EQ(info->DiskCount[1], 3u);
    const std::vector<std::wstring> reader = paths_of(*info, 1);
    // interfaces[0] is the stick and heads box 0; interfaces[1] is the reader slot that came first
    // in this order.
    EXPECT_EQ(reader[0], hostkit::compat::from_utf8(interfaces[1].path));  // the box's first disk heads it
    for (const std::wstring &p : reader) EXPECT_NE(p.find(L"#000000000819&"), std::wstring::npos);
    ULONG count = 0;
    EXPECT_EQ(CPubFuncDevice::FindUsbDiskBoxNumber(&count), 1);
    EXPECT_EQ(count, 2u);
  }
}

// A box has four slots. A fifth disk that matches a full box is not dropped but opens another box.
TEST_F(Usb, FiveEqualDisksMakeABoxOfFourAndOneOfOne) {
  std::vector<dev::DiskInterface> interfaces;
  for (int i = 0; i < 5; ++i) interfaces.push_back(usb_interface("SAME&" + std::to_string(i), static_cast<std::uint32_t>(i)));
  machine().interfaces = interfaces;
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
  ASSERT_EQ(info->BoxCount, 2u);
  EXPECT_EQ(info->DiskCount[0], 4u);
  EXPECT_EQ(info->DiskCount[1], 1u);
  EXPECT_EQ(paths_of(*info, 1)[0], hostkit::compat::from_utf8(interfaces[4].path));
}

// Five interfaces go in and two come out: one is inactive, one does not open and one is not USB
// storage. The second half tells an empty result from a failed listing.
TEST_F(Usb, OnlyActiveUsbStorageDisksThatOpenAreGrouped) {
  dev::DiskInterface inactive = usb_interface("A&0", 0), closed = usb_interface("B&0", 1), kept = usb_interface("C&0", 2);
  inactive.flags = 0;
  closed.openable = false;
  dev::DiskInterface sata;
  sata.path = "\\\\?\\scsi#disk&ven_ata#1&2&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  dev::DiskInterface upper = usb_interface("D&0", 3);
  // The test for "usbstor" has to ignore case for this path to be accepted, and the path is stored
  // as it came.
  upper.path = "\\\\?\\USBSTOR#DISK&VEN_X#D&0#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";  // case of the path kept
  machine().interfaces = std::vector<dev::DiskInterface>{inactive, closed, sata, kept, upper};
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
  ASSERT_EQ(info->BoxCount, 2u);
  EXPECT_EQ(paths_of(*info, 0)[0], hostkit::compat::from_utf8(kept.path));
  EXPECT_EQ(paths_of(*info, 1)[0], hostkit::compat::from_utf8(upper.path));

  machine().interfaces = std::vector<dev::DiskInterface>{sata};
  // A value other than 0 is planted so that the 0 below must have been written by the call.
  info->BoxCount = 7;
  ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
  EXPECT_EQ(info->BoxCount, 0u);

  machine().interfaces.reset();  // the disks cannot be listed: 0, the record untouched
  info->BoxCount = 7;
  EXPECT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 0);
  EXPECT_EQ(info->BoxCount, 7u);
  ULONG count = 42;
  // The count follows the same rule: on failure the result is 0 and the caller's variable keeps
  // its value.
  EXPECT_EQ(CPubFuncDevice::FindUsbDiskBoxNumber(&count), 0);
  EXPECT_EQ(count, 42u);
}

// Twenty disks with different serials would need twenty boxes; the record ends at 16 and the call
// still reports success.
TEST_F(Usb, AtMostSixteenPathsAndSlotsOfAtMost255Units) {
  std::vector<dev::DiskInterface> interfaces;
  for (int i = 0; i < 20; ++i) interfaces.push_back(usb_interface("S" + std::to_string(i) + "&0", static_cast<std::uint32_t>(i)));
  // This path is longer than a slot, which has room for 255 units and the closing zero.
  interfaces[0].path = "\\\\?\\usbstor#disk#" + std::string(300, 'x') + "&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  machine().interfaces = interfaces;
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  // Filling the record with a nonzero pattern makes a missing terminator or an unwritten count
  // visible.
  std::memset(info.get(), 0xAB, sizeof *info);
  ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
  EXPECT_EQ(info->BoxCount, 16u);
  EXPECT_EQ(info->GetDevicePath(0, 0).GetLength(), 255);
  // Index 255 is the last of the slot's 256 units, so the cut path still ends with a zero.
  EXPECT_EQ(info->DevicePath[0][0][255], u'\0');
  EXPECT_EQ(info->GetDevicePath(15, 0), CString(hostkit::compat::from_utf8(interfaces[15].path).c_str()));
  // Box 16 is one past the last; GetDevicePath answers with an empty string instead of reading
  // beyond the array.
  EXPECT_EQ(info->GetDevicePath(16, 0), CString());
}

TEST_F(Usb, PathsWithoutSeparatorsGroupTogether) {
  // A missing "#" gives the text NULL for both parts, so such paths compare equal.
  std::vector<std::wstring> paths = {L"\\\\?\\usbstor-no-separators-1", L"\\\\?\\usbstor-no-separators-2"};
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  // Calls the grouping directly, without the listing and filtering that QueryUsbDiksBoxInfor does
  // first.
  hostkit::device::group_into_boxes(paths, *info);
  EXPECT_EQ(info->BoxCount, 1u);
  EXPECT_EQ(info->DiskCount[0], 2u);
}

// Checks the record byte by byte, because wchar_t has four bytes on Linux while the layout needs
// two per character. The paths start at 68: four bytes of BoxCount and 16 counts of four bytes
// each.
TEST(UsbDiskBoxRecord, KeepsItsWindowsByteLayout) {
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  std::memset(info.get(), 0, sizeof *info);
  std::vector<std::wstring> paths = {L"\\\\?\\usbstor#d#s&0#g", L"\\\\?\\usbstor#d#s&1#g", L"\\\\?\\usbstor#e#t&0#\u00e9"};
  hostkit::device::group_into_boxes(paths, *info);
  const auto *bytes = reinterpret_cast<const unsigned char *>(info.get());
  // The counts are 32-bit with the low byte first, so 2 is stored as 2, 0, 0, 0.
  const unsigned char head[] = {2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};  // BoxCount 2, DiskCount 2 and 1
  EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
  // Box 0 slot 1 begins at 68 + 1 * 512, box 1 slot 0 at 68 + 4 * 512; UTF-16LE, zero-terminated.
  const unsigned char slot01[] = {'\\', 0, '\\', 0, '?', 0, '\\', 0, 'u', 0};
  EXPECT_EQ(std::memcmp(bytes + 68 + 512, slot01, sizeof slot01), 0);
  // The third path has 19 characters, so its last one lies 2 * 18 = 36 bytes into the slot: 68 +
  // 2048 + 36 = 2152. The two bytes after it are the terminator.
  const std::size_t box1 = 68 + 4 * 512, last = box1 + 2 * (paths[2].size() - 1);
  EXPECT_EQ(bytes[last], 0xE9);
  EXPECT_EQ(bytes[last + 1], 0x00);
  EXPECT_EQ(bytes[last + 2], 0x00);
  EXPECT_EQ(bytes[last + 3], 0x00);
}

// Seven drives give three roots. F: is a fixed drive like C: but sits on a USB disk; G: is
// removable. The removable A:, the CD drive and the network share are left out.
TEST_F(Usb, LocalRemoveDisksListRemovableDrivesAndUsbFixedOnes) {
  machine().disks = {hostkit::test::disk_with("sda", 12, 512, 0x0B), hostkit::test::disk_with("sdb", 12, 512, 7),
                     hostkit::test::disk_with("sdc", 11, 512, 7)};
  machine().drives = {{L'A', "/media/floppy"}, {L'C', "/"}, {L'D', "/media/cd"}, {L'F', "/media/usbdisk"},
                      {L'G', "/media/stick"}, {L'N', "/net/share"}, {L'R', "/run/ram"}};
  machine().volumes["/media/floppy"] = dev::Volume{"/media/floppy", "", 0, dev::kDriveRemovable, "vfat", ""};
  machine().volumes["/"] = dev::Volume{"/", "sda", 2, dev::kDriveFixed, "ext4", ""};
  machine().volumes["/media/cd"] = dev::Volume{"/media/cd", "", 0, dev::kDriveCdrom, "iso9660", ""};
  machine().volumes["/media/usbdisk"] = dev::Volume{"/media/usbdisk", "sdb", 1, dev::kDriveFixed, "ntfs", ""};
  machine().volumes["/media/stick"] = dev::Volume{"/media/stick", "sdc", 1, dev::kDriveRemovable, "vfat", ""};
  machine().volumes["/net/share"] = dev::Volume{"/net/share", "", 0, dev::kDriveRemote, "nfs4", ""};
  machine().volumes["/run/ram"] = dev::Volume{"/run/ram", "", 0, dev::kDriveRamdisk, "tmpfs", ""};
  // There is one place for each letter, so the array is large enough for a machine with all drives
  // in use.
  CString roots[26];
  roots[3] = L"untouched";
  // The result is 0 although roots are written, and also 0 for a null array, so callers cannot
  // take it as a count. Roots fill the array from the front, and places after the last one keep
  // their old text.
  EXPECT_EQ(CPubFuncDevice::GetLocalRemoveDisks(roots), 0);
  EXPECT_EQ(roots[0], CString(L"F:\\"));
  EXPECT_EQ(roots[1], CString(L"G:\\"));
  EXPECT_EQ(roots[2], CString(L"R:\\"));  // a RAM disk is listed, as any other type is
  EXPECT_EQ(roots[3], CString(L"untouched"));
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"F:\\"), 1);
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"C:\\"), 0);
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"/media/usbdisk/some/folder"), 1);  // a path names its mount
  // This path lies under "/", which is on sda, the same disk as C:.
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"/home"), 0);
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L""), 0);
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(nullptr), 0);
  EXPECT_EQ(CPubFuncDevice::GetLocalRemoveDisks(nullptr), 0);
}

}  // namespace
