// Processor identification, drives and disk space on recorded answers.
#include <gtest/gtest.h>

#include <cwctype>

#include <hostkit/device.h>
#include <hostkit/files.h>
#include <hostkit/system.h>

#include "device/drive_space.h"
#include "device_fixtures.h"

namespace {

namespace dev = hostkit::platform::device;

// Device calls are answered from an in-memory machine that starts empty, so a test fills in just
// what it needs. Changes made through machine() take effect at the next call, since scope refers
// to the same backend. scope is declared after backend and so is destroyed before it.
class Recorded : public ::testing::Test {
 protected:
  dev::RecordedBackend backend{dev::RecordedMachine{}};
  dev::ScopedBackend scope{backend};
  dev::RecordedMachine &machine() { return backend.machine(); }
};

TEST_F(Recorded, CpuInfoOfAnIntelProcessor) {
  // The registers are listed as eax, ebx, ecx, edx, but the vendor text is joined from ebx, edx
  // and ecx.
  machine().cpuid[0] = dev::CpuidRegs{0x0D, 0x756e6547, 0x6c65746e, 0x49656e69};  // "Genu" "ntel" "ineI"
  // The family is bits 8 to 11 of eax, which are 6 in 0x000306A9. MMX is bit 23 of edx, which is
  // set in 0xBFEBFBFF.
  machine().cpuid[1] = dev::CpuidRegs{0x000306A9, 0x00100800, 0x7FBAE3FF, 0xBFEBFBFF};
  CPUInfo info;
  info.m_nReserved = 77;
  CPubFuncDevice::GetCPUInfo(info);
  EXPECT_EQ(info.m_strVendor, CString(L"GenuineIntel"));
  EXPECT_EQ(info.m_nMMX, 1);
  EXPECT_EQ(info.m_nFamily, 6);
  EXPECT_EQ(info.m_nReserved, 77);  // never set
  const CPUInfo copy = info;
  EXPECT_EQ(copy.m_strVendor, info.m_strVendor);
  EXPECT_EQ(copy.m_nReserved, 77);
  // Leaf 3 answers zeros on processors without a serial number.
  EXPECT_EQ(CPubFuncSys::GetCpuSn(), CString(L"BFEBFBFF000306A90000000000000000"));
  // Clearing bit 23 turns the second byte from EB into 6B, which shows both in the MMX flag and in
  // the serial text.
  machine().cpuid[1].edx &= ~(1u << 23);
  machine().cpuid[3] = dev::CpuidRegs{0, 0, 0xabcdef01, 0x1234};
  CPubFuncDevice::GetCPUInfo(info);
  EXPECT_EQ(info.m_nMMX, 0);
  // The text is edx and eax of leaf 1 followed by edx and ecx of leaf 3, each as eight digits with
  // leading zeros. That is why 00001234 stands before ABCDEF01.
  EXPECT_EQ(CPubFuncSys::GetCpuSn(), CString(L"BF6BFBFF000306A900001234ABCDEF01"));
}

TEST_F(Recorded, WithoutTheInstructionTheFailureValues) {
  CPUInfo info;
  // The fields start with stale values to show that failure overwrites them, so callers may reuse
  // one CPUInfo.
  info.m_strVendor = L"stale";
  info.m_nMMX = info.m_nFamily = 5;
  CPubFuncDevice::GetCPUInfo(info);
  EXPECT_TRUE(info.m_strVendor.IsEmpty());
  EXPECT_EQ(info.m_nMMX, 0);
  EXPECT_EQ(info.m_nFamily, 0);
  EXPECT_TRUE(CPubFuncSys::GetCpuSn().IsEmpty());
}

TEST(CpuSn, ThisProcessorGivesThirtyTwoUpperCaseHexDigits) {
#if defined(__i386__) || defined(__x86_64__)
  const CString sn = CPubFuncSys::GetCpuSn();
  ASSERT_EQ(sn.GetLength(), 32);
  for (int i = 0; i < sn.GetLength(); ++i) EXPECT_TRUE(std::iswxdigit(static_cast<wint_t>(sn[i])) && !std::iswlower(static_cast<wint_t>(sn[i]))) << sn.GetString();
  CPUInfo info;
  CPubFuncDevice::GetCPUInfo(info);
  // The vendor is three registers of four characters each.
  EXPECT_EQ(info.m_strVendor.GetLength(), 12);
#else
  GTEST_SKIP() << "no x86 identification instruction on this processor";
#endif
}

// The division is a whole-number one, so the decimals are always zero: 1048575 / 1024 gives 1023,
// shown as 1023.00 K. A negative count is below the limit of one mebibyte and so is given in
// kilobytes.
TEST(SpaceText, MegabytesFromOneMebibyteOnElseKilobytes) {
  struct Case {
    long long bytes;
    const wchar_t *text;
  } cases[] = {
      {1048576, L"1.00 M"},
      {1048575, L"1023.00 K"},
      {512, L"0.00 K"},
      {0, L"0.00 K"},
      {5LL * 1024 * 1024 * 1024, L"5120.00 M"},  // 5 GiB: the true count, no 32-bit wrap
      {-2048, L"-2.00 K"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpaceString(static_cast<long>(c.bytes)), CString(c.text)) << c.bytes;
  }
}

// The form of the text decides how it is read: two groups of four digits are joined, and 16 digits
// or a full UUID are cut to 32 bits. A text of no known form gives 0.
TEST(VolumeSerial, FromTheFileSystemsUuid) {
  struct Case {
    const char *uuid;
    std::uint32_t serial;
  } cases[] = {
      {"ABCD-1234", 0xABCD1234},                               // FAT and exFAT volume id
      {"0123456789ABCDEF", 0x89ABCDEF},                        // NTFS: the low 32 bits
      {"5e1d2f6a-3b4c-4d5e-8f90-a1b2c3d4e5f6", 0x5e1d2f6a},    // ext4, xfs, btrfs: the first 32 bits
      {"", 0},
      {"1234", 0},
      {"not-a-uuid", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(hostkit::device::volume_serial_from_uuid(c.uuid), c.serial) << c.uuid;
}

TEST_F(Recorded, SpaceOfDrivesAndPaths) {
  machine().drives = {{L'C', "/"}, {L'E', "/media/stick"}};
  machine().volumes["/"] = dev::Volume{"/", "sda", 2, dev::kDriveFixed, "ext4", "5e1d2f6a-3b4c-4d5e-8f90-a1b2c3d4e5f6"};
  machine().volumes["/media/stick"] = dev::Volume{"/media/stick", "sdb", 1, dev::kDriveRemovable, "vfat", "ABCD-1234"};
  const std::uint64_t big = 6ull * 1024 * 1024 * 1024;  // more than 32 bits can hold
  // The three numbers are the bytes available to the caller, the free bytes and the total. The
  // first two differ by 4096, so a function that used the wrong one would be noticed.
  machine().spaces["/"] = dev::Space{big, big + 4096, 3 * big};
  machine().spaces["/media/stick"] = dev::Space{1048576, 1048576, 8 * 1048576};

  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpace(L'C'), static_cast<long>(big));
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpace(L'c'), static_cast<long>(big));
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpace(L"E:\\"), 1048576);
  EXPECT_EQ(FileOp::FileOpJet::GetDiskSpaceSpace(L"E"), 1048576);
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpace(L"/media/stick/photos"), 1048576);  // a path names its mount
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpace(L'Q'), 0);  // no such drive
  // The cast selects the overload that takes a path.
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpace(static_cast<LPCWSTR>(nullptr)), 0);
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpaceString(L"E:\\"), CString(L"1.00 M"));
  EXPECT_EQ(CPubFuncDevice::GetDiskSpaceSpaceString(L"Q:\\"), CString(L"0.00 K"));

  unsigned long long free = 1, total = 2;
  EXPECT_EQ(CPubFuncSys::GetDiskSpace(L"C:\\", &free, &total), 1);
  EXPECT_EQ(free, big + 4096);  // reserved blocks included, unlike what the caller may use
  EXPECT_EQ(total, 3 * big);
  // Both start at 7, a value no recorded space has, so a store on the failing call would show.
  free = total = 7;
  EXPECT_EQ(CPubFuncSys::GetDiskSpace(L"Q:\\", &free, &total), 0);
  EXPECT_EQ(free, 7u);  // nothing stored on failure
  ULONGLONG free64 = 0, total64 = 0;
  EXPECT_EQ(CPubFuncSys::GetDiskSpace(L"E:\\", &free64, &total64), 1);
  EXPECT_EQ(total64, 8u * 1048576);

  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"E:\\"), 0xABCD1234u);
  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"C:\\"), 0x5e1d2f6au);
  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"Q:\\"), 0u);
}

TEST_F(Recorded, DriveInfoGivesDiskNumberAndZeroBasedPartition) {
  // The disk number is the position in this list: nvme0n1 is 0 and sda is 1.
  machine().disks = {hostkit::test::disk_with("nvme0n1", 12, 512, 0x11), hostkit::test::disk_with("sda", 11, 512, 7)};
  machine().drives = {{L'C', "/"}, {L'E', "/media/stick"}, {L'F', "/media/whole"}};
  machine().volumes["/"] = dev::Volume{"/", "nvme0n1", 3, dev::kDriveFixed, "ext4", ""};
  machine().volumes["/media/stick"] = dev::Volume{"/media/stick", "sda", 1, dev::kDriveRemovable, "vfat", ""};
  machine().volumes["/media/whole"] = dev::Volume{"/media/whole", "sda", 0, dev::kDriveRemovable, "vfat", ""};
  int disk = -1, partition = -1;
  EXPECT_EQ(CPubFuncDevice::GetDriveInfo('C', disk, partition), 1);
  EXPECT_EQ(disk, 0);
  // The volume has partition number 3, counted from one, and the call reports it counted from
  // zero.
  EXPECT_EQ(partition, 2);
  EXPECT_EQ(CPubFuncDevice::GetDriveInfo('e', disk, partition), 1);
  EXPECT_EQ(disk, 1);
  EXPECT_EQ(partition, 0);
  // A volume on the whole disk has partition 0 and so no zero-based number. The call returns 0
  // with the disk already stored and the partition untouched, so callers must check the result
  // before using either.
  partition = 9;
  EXPECT_EQ(CPubFuncDevice::GetDriveInfo('F', disk, partition), 0);  // the file system fills the disk
  EXPECT_EQ(disk, 1);
  EXPECT_EQ(partition, 9);
  EXPECT_EQ(CPubFuncDevice::GetDriveInfo('Q', disk, partition), 0);
}

}  // namespace
