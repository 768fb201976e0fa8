// Physical disk identity on recorded answers: serial conversion, the two readers, joining,
// IDENTIFY data and AdjustString.
#include <gtest/gtest.h>

#include <cstring>

#include <hostkit/device.h>
#include <hostkit/sync.h>

#include "device/disk_serials.h"
#include "device_fixtures.h"
#include "platform/device/recorded_backend.h"

namespace {

namespace dev = hostkit::platform::device;
using hostkit::test::ata_disk;
using hostkit::test::identify_with_serial;
using hostkit::test::StdoutCapture;

TEST(SerialConversion, TrimsAndKeepsWhatADriveStores) {
  struct Case {
    const char *field;  // the 20 characters of words 10-19
    const wchar_t *serial;
  } cases[] = {
      {"     WD-WCC4N1234567", L"WD-WCC4N1234567"},   // right-aligned behind five spaces
      {"S3Z9NB0K123456A     ", L"S3Z9NB0K123456A"},   // left-aligned, space padded
      {"ABCDEFGHIJKLMNOPQRST", L"ABCDEFGHIJKLMNOPQRST"},  // all 20 used
      {"                    ", L""},                  // only spaces: empty after the wide trim
      {"  A B  ", L"A B"},                            // inner spaces stay
  };
  for (const Case &c : cases) {
    const dev::IdentifyData data = identify_with_serial(c.field);
    EXPECT_EQ(hostkit::device::serial_from_identify(data.data()), CString(c.serial)) << c.field;
  }
}

class Disks : public ::testing::Test {
 protected:
  dev::RecordedBackend backend{dev::RecordedMachine{}};
  dev::ScopedBackend scope{backend};
  dev::RecordedMachine &machine() { return backend.machine(); }
};

TEST_F(Disks, HardDiskSnJoinsNonEmptySerialsInDiskOrder) {
  machine().disks = {ata_disk("sda", "S0                  "), ata_disk("sdb", "                    "),
                     ata_disk("sdc", "     S2             ")};
  StdoutCapture out;
  const CString serials = CPubFuncDevice::GetHardDiskSn();
  out.finish();  // what gtest prints on a failure goes to stdout too
  EXPECT_EQ(serials, CString(L"S0,S2"));
}

TEST_F(Disks, SmartReaderFirstAdminReaderOnlyWhenItAppendedNothing) {
  // The one disk answers the SMART requests with an empty serial: that still counts, so the
  // admin reader is not run and the result is empty.
  machine().disks = {ata_disk("sda", "                    ")};
  StdoutCapture out;
  const CString serials = CPubFuncDevice::GetHardDiskSn();
  const std::string printed = out.finish();
  EXPECT_EQ(serials, CString());
  EXPECT_EQ(printed.find("WithAdminRights"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ReadPhysicalDriveInNTUsingSmart"), std::string::npos);
}

TEST_F(Disks, AdminReaderUsesTheDeviceMapAndPicksTheCommand) {
  // The version request fails for both disks: the SMART reader appends nothing, the admin reader
  // carries on with a zeroed answer (device map 0: "No device found").
  dev::RecordedDisk a = ata_disk("sda", "AAA                 ");
  a.version.reset();
  machine().disks = {a};
  {
    StdoutCapture out;
    const CString serials = CPubFuncDevice::GetHardDiskSn();
    const std::string printed = out.finish();
    EXPECT_EQ(serials, CString());
    EXPECT_NE(printed.find("\n329 ReadPhysicalDriveInNTWithAdminRights ERROR\nNo device found at position 0 (0)\n"),
              std::string::npos)
        << printed;
  }
  // With a readable map, bit 4 of (map >> n) selects IDENTIFY PACKET DEVICE.
  CStringArray serials;
  machine().disks = {ata_disk("sda", "ATA                 "), ata_disk("sdb", "PACKET              ")};
  machine().disks[0].identify[0xA1] = identify_with_serial("WRONG               ");
  machine().disks[1].identify[0xA1] = identify_with_serial("ATAPI               ");
  machine().disks[1].identify.erase(0xEC);
  machine().disks[0].version->device_map = 0x21;  // for disk 1, (0x21 >> 1) has bit 4 set
  machine().disks[1].version->device_map = 0x21;
  StdoutCapture quiet;
  const int appended = hostkit::device::read_serials_admin(serials);
  quiet.finish();
  ASSERT_EQ(appended, 1);
  ASSERT_EQ(serials.GetSize(), 2);
  EXPECT_EQ(serials[0], CString(L"ATA"));
  EXPECT_EQ(serials[1], CString(L"ATAPI"));
}

TEST_F(Disks, DebugMessagesAreTheDocumentedTexts) {
  dev::RecordedDisk usb = ata_disk("sda", "X                   ");
  usb.version.reset();
  machine().disks = {usb};
  StdoutCapture out;
  CStringArray serials;
  const int appended = hostkit::device::read_serials_smart(serials);
  const std::string printed = out.finish();
  EXPECT_EQ(appended, 0);
  // Disk 0 opens but refuses the version request; disks 1 to 15 do not exist (error 2).
  EXPECT_NE(printed.find("\n118 ReadPhysicalDriveInNTUsingSmart ERROR\nDeviceIoControl("), std::string::npos) << printed;
  EXPECT_NE(printed.find(", SMART_GET_VERSION) returned 0, error is 1\n"), std::string::npos);
  EXPECT_NE(printed.find("\n99 ReadPhysicalDriveInNTUsingSmart ERROR\nCreateFile(\\\\.\\PhysicalDrive15) returned "
                         "INVALID_HANDLE_VALUE\nError Code 2\n"),
            std::string::npos);
  EXPECT_EQ(printed.find("PhysicalDrive16"), std::string::npos);  // the loop stops at 15
}

TEST_F(Disks, ReadersLookAtDisksZeroToFifteenOnly) {
  for (int i = 0; i < 17; ++i) machine().disks.push_back(ata_disk("sd" + std::string(1, static_cast<char>('a' + i)), "S" + std::to_string(i)));
  StdoutCapture out;
  const CString all = CPubFuncDevice::GetHardDiskSn();
  out.finish();
  EXPECT_TRUE(all.Find(L"S15") >= 0);
  EXPECT_EQ(all.Find(L"S16"), -1);
}

TEST_F(Disks, PhysicalDriveInfoAdjustsFiftyBytesFromByteTwenty) {
  dev::RecordedDisk d = ata_disk("sda", "  SERIAL12          ");
  dev::IdentifyData &data = d.identify[0xEC];
  // firmware "FW01" in words 23-26 and model "MODEL" in 27-46, in the drive's byte order.
  const std::string fw = "FW01    ", model = "MODEL X                                 ";
  for (std::size_t i = 0; i < fw.size(); ++i) data[46 + (i ^ 1)] = static_cast<std::uint8_t>(fw[i]);
  for (std::size_t i = 0; i < model.size(); ++i) data[54 + (i ^ 1)] = static_cast<std::uint8_t>(model[i]);
  data[0] = 0x40;
  machine().disks = {d};
  _IDINFO info;
  std::memset(&info, 0x55, sizeof info);
  ASSERT_NE(CPubFuncDevice::GetPhysicalDriveInfoInNT(0, &info), 0);
  // Moved left past the two spaces; the text of the window ends at its first zero byte (the
  // serial's own trailing spaces stay, only those at the end of the window are cut).
  EXPECT_STREQ(info.sSerialNumber, "SERIAL12          ");
  EXPECT_EQ(std::string(info.sFirmwareRev - 2, 8), "FW01    ");
  EXPECT_EQ(std::string(info.sModelNumber - 2, 18), std::string("MODEL X") + std::string(11, '\0'));
  EXPECT_EQ(info.wGenConfig, 0x40);              // outside the window: as the drive sent it
  // Bytes 70 to 511 are not touched by the adjustment: the model's last 24 bytes stay swapped.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char *>(&info) + 70, data.data() + 70, 512 - 70), 0);
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDriveInfoInNT(1, &info), 0);   // no disk 1
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDriveInfoInNT(-1, &info), 0);
}

TEST_F(Disks, IdentifyDeviceCopiesZerosWhenTheDiskDoesNotAnswer) {
  dev::RecordedDisk quiet = ata_disk("sda", "X");
  quiet.identify.clear();
  machine().disks = {quiet};
  HANDLE h = CPubFuncDevice::GetDiskHandle(0u);
  ASSERT_NE(h, nullptr);
  _IDINFO info;
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(CPubFuncDevice::IdentifyDevice(h, &info), 0);
  const _IDINFO zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
  CloseHandle(h);
  // A closed or foreign handle is refused, not dereferenced.
  EXPECT_EQ(CPubFuncDevice::IdentifyDevice(h, &info), 0);
  int not_a_handle = 0;
  EXPECT_EQ(CPubFuncDevice::IdentifyDevice(&not_a_handle, &info), 0);
}

TEST(AdjustString, SwapsPairsMovesLeftAndEndsTheText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"BADC", std::string("ABCD")},                         // no spaces: pairs swapped
      {"A CB", std::string("ABC") + '\0'},                  // one leading space after the swap
      {"  BA  ", std::string("AB") + std::string(4, '\0')},   // leading and trailing spaces
      {"    ", std::string(4, '\0')},                         // only spaces
      {"A B ", std::string("A B") + '\0'},                    // swap gives " A B": moved left
  };
  for (Case c : cases) {
    std::string text = c.in;
    CPubFuncDevice::AdjustString(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(text, c.out) << "input [" << c.in << "]";
  }
  CPubFuncDevice::AdjustString(nullptr, 4);  // nothing to do, no crash
}

}  // namespace
