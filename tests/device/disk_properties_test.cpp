// Counting and opening physical disks, bus and media types and the removability rules, on
// recorded answers.
#include <gtest/gtest.h>

#include <hostkit/device.h>
#include <hostkit/sync.h>

#include "device_fixtures.h"

namespace {

namespace dev = hostkit::platform::device;
using hostkit::test::disk_with;

// Gives each test its own recorded machine, at first without disks. The backend is declared before
// the scope that uses it, so it is also destroyed after it. disks() returns the live list, so a
// test can change a disk between two calls.
class DiskProperties : public ::testing::Test {
 protected:
  dev::RecordedBackend backend{dev::RecordedMachine{}};
  dev::ScopedBackend scope{backend};
  std::vector<dev::RecordedDisk> &disks() { return backend.machine().disks; }
  // Media type 12 (fixed) on bus 0x0B (SATA) makes these disks non-removable. Their names carry
  // their index, which lets a test check which one was opened.
  void add_plain_disks(int count) {
    for (int i = 0; i < count; ++i) disks().push_back(disk_with("d" + std::to_string(i), 12, 512, 0x0B));
  }
};

TEST_F(DiskProperties, CountingStopsAtTheFirstDiskThatDoesNotOpenAndAtTwenty) {
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDeviceNum(), 0);
  EXPECT_EQ(CPubFuncDevice::GetLastPhysicalDeviceNum(), -1);
  add_plain_disks(25);
  // 25 disks exceed the limit of 20, so the last number found is 19.
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDeviceNum(), 20);
  EXPECT_EQ(CPubFuncDevice::GetLastPhysicalDeviceNum(), 19);
  // Disks 4 to 24 still open, but the count ends at the gap: disks 0, 1 and 2 give 3.
  disks()[3].openable = false;
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDeviceNum(), 3);
  disks()[0].openable = false;
  EXPECT_EQ(CPubFuncDevice::GetLastPhysicalDeviceNum(), -1);  // disk 0 cannot be opened
}

TEST_F(DiskProperties, DiskNumbersOfTwoDigitsAreWrittenWhole) {
  add_plain_disks(13);
  EXPECT_EQ(CPubFuncDevice::CheckPhysicalDeviceByNum(12), 1);
  EXPECT_EQ(CPubFuncDevice::CheckPhysicalDeviceByNum(13), 0);
  EXPECT_EQ(CPubFuncDevice::CheckPhysicalDeviceByNum(-1), 0);
  // The upper-case spelling must open too. Were only one digit of the number used, disk 1 would be
  // opened in place of disk 12.
  HANDLE by_name = CPubFuncDevice::GetDiskHandle(L"\\\\.\\PHYSICALDRIVE12");
  HANDLE by_number = CPubFuncDevice::GetDiskHandle(12u);
  ASSERT_NE(by_name, nullptr);
  ASSERT_NE(by_number, nullptr);
  EXPECT_EQ(hostkit::devices::disk_name(12), "d12");
  CloseHandle(by_name);
  CloseHandle(by_number);
  // Names that are not a disk do not open, and say so (2: not found).
  for (const wchar_t *name : {L"\\\\.\\PhysicalDrive", L"\\\\.\\PhysicalDrive1x", L"\\\\.\\PhysicalDrive-1",
                              L"PhysicalDrive1", L"\\\\.\\PhysicalDrive99", L"/dev/nosuch"}) {
    // Clearing the error first keeps a value left by the previous name from satisfying the check
    // below.
    SetLastError(0);
    EXPECT_EQ(CPubFuncDevice::GetDiskHandle(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(CPubFuncDevice::GetDiskHandle(static_cast<LPCWSTR>(nullptr)), nullptr);
  // A /dev path is matched by the disk's recorded name, here "d4", not by a drive number.
  HANDLE dev_name = CPubFuncDevice::GetDiskHandle(L"/dev/d4");
  EXPECT_NE(dev_name, nullptr);
  CloseHandle(dev_name);
}

TEST_F(DiskProperties, RemovabilityByMediaTypeBusAndPresence) {
  struct Case {
    std::uint32_t media, bytes_per_sector, bus;
    int by_number;      // IsRemoveableDiskByPhysicalID(n)
    int by_property;    // IsRemoveableDiskByProperty / IsRemoveableDiskByPhysicalID(n, record)
  } cases[] = {
      {11, 512, 0x0B, 1, 1},  // removable media
      {11, 0, 7, 1, 0},       // empty card slot: removable by number, not by property (no medium)
      {12, 512, 7, 1, 1},     // fixed media on USB
      {12, 0, 7, 1, 0},
      {12, 512, 0x0B, 0, 0},  // fixed media on SATA
      {12, 512, 0x11, 0, 0},  // fixed media on NVMe
      {0, 512, 7, 0, 0},      // unknown media type
  };
  // Removable media counts on either bus, fixed media only on USB, and an unknown type not even
  // there. The property form also needs a medium: {12, 0, 7} is 1 by number but 0 by property.
  for (const Case &c : cases) {
    disks() = {disk_with("sdb", c.media, c.bytes_per_sector, c.bus)};
    // The starting values 99 and 9 match no expected result, so a field the call failed to fill
    // would show up below.
    PhysicalSysProperty p{99, BusTypeUnknown, Unknown, 9};
    EXPECT_EQ(CPubFuncDevice::IsRemoveableDiskByPhysicalID(0u), c.by_number) << c.media << "/" << c.bus;
    EXPECT_EQ(CPubFuncDevice::IsRemoveableDiskByPhysicalID(0u, &p), c.by_property) << c.media << "/" << c.bus;
    EXPECT_EQ(p.PhysicalID, 0u);
    EXPECT_EQ(p.MediaType, static_cast<MEDIA_TYPE>(c.media));
    EXPECT_EQ(p.MediaPresent, c.bytes_per_sector ? 1 : 0);
    EXPECT_EQ(static_cast<std::uint32_t>(p.BusType), c.bus);
    EXPECT_EQ(CPubFuncDevice::IsRemoveableDiskByProperty(&p), c.by_property);
  }
  EXPECT_EQ(CPubFuncDevice::IsRemoveableDiskByPhysicalID(5u), 0);  // no such disk
}

TEST_F(DiskProperties, PropertyFailuresLeaveWhatWasSet) {
  dev::RecordedDisk no_bus = disk_with("sda", 11, 512, 0);
  // The bus given as 0 above is still an answer; only reset() makes the query fail. In the same
  // way a missing geometry is a failed query, while a sector size of 0 is an answer meaning no
  // medium.
  no_bus.bus.reset();
  dev::RecordedDisk no_geometry = disk_with("sdb", 11, 512, 7);
  no_geometry.geometry.reset();
  disks() = {no_bus, no_geometry};
  // BusTypeSas belongs to neither disk, so finding it afterwards proves that the failed bus query
  // wrote nothing.
  PhysicalSysProperty p{7, BusTypeSas, Unknown, 0};
  EXPECT_EQ(CPubFuncDevice::GetPhysicalSysPropertyByPhysicalID(0, &p), 0);
  EXPECT_EQ(p.MediaType, RemovableMedia);  // set before the bus query failed
  EXPECT_EQ(p.MediaPresent, 1);
  EXPECT_EQ(p.BusType, BusTypeSas);
  _STORAGE_BUS_TYPE bus = BusTypeSd;
  EXPECT_EQ(CPubFuncDevice::GetDiskBusTypeByPhysicalID(0, &bus), 0);
  EXPECT_EQ(bus, BusTypeSd);  // left as it was
  EXPECT_EQ(CPubFuncDevice::GetDiskBusTypeByPhysicalID(1, &bus), 1);
  EXPECT_EQ(bus, BusTypeUsb);
  EXPECT_EQ(CPubFuncDevice::GetDiskBusTypeByHandle(INVALID_HANDLE_VALUE, &bus), 0);
  EXPECT_EQ(CPubFuncDevice::GetPhysicalSysPropertyByHandle(nullptr, &p), 0);
  _DISK_GEOMETRY g{};
  HANDLE h = CPubFuncDevice::GetDiskHandle(1u);
  EXPECT_EQ(CPubFuncDevice::GetMideaBasicInfo(h, &g), 0);
  CloseHandle(h);
}

TEST_F(DiskProperties, CurrentPropertiesListOpenDisksAndOnlyRemovableOnesWhenAsked) {
  disks() = {disk_with("sda", 12, 512, 0x0B), disk_with("sdb", 11, 512, 7), disk_with("sdc", 11, 0, 7),
             disk_with("sdd", 12, 4096, 7)};
  // This listing goes on past a disk that does not open, where GetPhysicalDeviceNum would stop.
  // Array index and disk number therefore part ways: record 1 describes disk 2.
  disks()[1].openable = false;
  PhysicalSysProperty all[26]{};
  ASSERT_EQ(CPubFuncDevice::GetCurentPhysicalsDeviceSysProperty(all, 0), 3u);
  EXPECT_EQ(all[0].PhysicalID, 0u);
  EXPECT_EQ(all[1].PhysicalID, 2u);  // disk 1 does not open and is skipped
  EXPECT_EQ(all[2].PhysicalID, 3u);
  PhysicalSysProperty removable[26]{};
  // Disk 0 is fixed on SATA, disk 1 does not open and disk 2 is empty. Disk 3 remains, as fixed
  // media on USB with a medium present, and its record goes to index 0.
  ASSERT_EQ(CPubFuncDevice::GetCurentPhysicalsDeviceSysProperty(removable, 1), 1u);
  EXPECT_EQ(removable[0].PhysicalID, 3u);  // the empty slot (disk 2) has no medium
  EXPECT_EQ(removable[0].BusType, BusTypeUsb);
}

TEST_F(DiskProperties, CurrentPropertiesNeverWriteMoreThanTwentySixRecords) {
  add_plain_disks(30);
  // The guard sits right behind the 26 records, so a 27th write would land in it and change its
  // marker values. With 30 disks there are four more than the array can hold.
  struct Guarded {
    PhysicalSysProperty records[26];
    PhysicalSysProperty guard;
  } out{};
  out.guard = PhysicalSysProperty{0xDEAD, BusTypeUnknown, Unknown, 0x5A5A};
  EXPECT_EQ(CPubFuncDevice::GetCurentPhysicalsDeviceSysProperty(out.records, 0), 26u);
  EXPECT_EQ(out.records[25].PhysicalID, 25u);
  EXPECT_EQ(out.guard.PhysicalID, 0xDEADu);
  EXPECT_EQ(out.guard.MediaPresent, 0x5A5A);
}

}  // namespace
