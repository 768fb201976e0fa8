// The Linux backend on small sysfs/udev/proc trees: a SATA disk, a USB card reader with three
// units (one an empty slot), a disk without a serial, a virtio disk that only has "serial", and
// the virtual and optical devices that are not physical disks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <hostkit/device.h>
#include <hostkit/sync.h>
#include <hostkit/system.h>

#include "device_fixtures.h"
#include "platform/device/ata_identify.h"
#include "platform/device/sysfs_disks.h"
#include "platform/device/linux_backend.h"
#include "support/temp_dir.h"

namespace {

namespace dev = hostkit::platform::device;
using hostkit::test::DeviceTree;
using hostkit::test::StdoutCapture;

const std::string kSata = "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda";
const std::string kReader = "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
const std::string kLun0 = kReader + "/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const std::string kLun1 = kReader + "/2-1:1.0/host6/target6:0:0/6:0:0:1/block/sdc";
const std::string kLun2 = kReader + "/2-1:1.0/host6/target6:0:0/6:0:0:2/block/sdd";
const std::string kNoSerial = "/devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sde";
const std::string kVirtio = "/devices/pci0000:00/0000:00:02.0/virtio1/block/vda";

void scsi_identity(DeviceTree &t, const std::string &devpath, const std::string &vendor, const std::string &model,
                   const std::string &rev) {
  const std::string device = "/sys" + devpath.substr(0, devpath.find("/block/"));
  t.file(device + "/vendor", vendor + "\n");
  t.file(device + "/model", model + "\n");
  t.file(device + "/rev", rev + "\n");
}

// The machine of the tests.
void build_machine(DeviceTree &t) {
  t.disk(kSata, "8:0", 1953525168, false);
  scsi_identity(t, kSata, "ATA     ", "Samsung SSD 860 ", "4B6Q");
  // What udev's ata_id read from the drive: the whole model and firmware, beyond the 16 and 4
  // characters of the SCSI translation in sysfs.
  t.udev("8:0", "S:disk/by-id/ata-Samsung_SSD_860_EVO_1TB_S3Z9NB0K123456A\nE:ID_SERIAL_SHORT=S3Z9NB0K123456A\n"
                "E:ID_ATA=1\nE:ID_MODEL=Samsung_SSD_860_EVO_1TB\n"
                "E:ID_MODEL_ENC=Samsung\\x20SSD\\x20860\\x20EVO\\x201TB\\x20\\x20\\x20\\x20\nE:ID_REVISION=RVT04B6Q\nG:systemd\n");
  t.partition(kSata, "sda1", "8:1", 1);
  t.partition(kSata, "sda2", "8:2", 2);
  t.link("/sys/class/block/sda1", "../../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
  t.udev("8:2", "E:ID_FS_TYPE=ext4\nE:ID_FS_UUID=5e1d2f6a-3b4c-4d5e-8f90-a1b2c3d4e5f6\n");

  t.file("/sys" + kReader + "/idVendor", "05e3\n");
  t.file("/sys" + kReader + "/idProduct", "0749\n");
  t.file("/sys" + kReader + "/serial", "000000000819\n");
  for (const auto &[path, dev, size] : {std::tuple{kLun0, "8:16", 62333952}, {kLun1, "8:32", 0}, {kLun2, "8:48", 15523840}}) {
    t.disk(path, dev, static_cast<std::uint64_t>(size), true);
    scsi_identity(t, path, "Generic ", "STORAGE DEVICE  ", "0819");
    t.file("/dev/" + path.substr(path.rfind('/') + 1), "");  // the device node, for the open test
  }
  t.partition(kLun0, "sdb1", "8:17", 1);
  t.udev("8:17", "E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=ABCD-1234\n");

  t.disk(kNoSerial, "8:64", 1953525168, false, 4096);
  scsi_identity(t, kNoSerial, "ATA     ", "WDC WD10EZEX-08W", "1A01");

  t.disk(kVirtio, "254:0", 536870912, false);
  t.file("/sys" + kVirtio + "/serial", "10485966639430281457");
  t.file("/sys/devices/pci0000:00/0000:00:02.0/virtio1/vendor", "0x1af4\n");

  // Not physical disks: virtual devices and an optical drive.
  t.disk("/devices/virtual/block/loop0", "7:0", 2048, false);
  t.disk("/devices/virtual/block/zram0", "252:0", 2048, false);
  t.disk("/devices/virtual/block/dm-0", "253:0", 2048, false);
  t.link("/sys/devices/virtual/block/dm-0/slaves/sda1", "../../../../pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
  t.disk("/devices/pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0/block/sr0", "11:0", 2048, true);

  t.file("/proc/self/mountinfo",
         "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
         "22 21 8:17 / /media/user/CARD\\040ONE rw,nosuid shared:2 - vfat /dev/sdb1 rw,fmask=0022\n"
         "23 21 0:30 / /run/hostkit-test-ram rw - tmpfs tmpfs rw\n"
         "24 21 0:40 / /net/share rw - nfs4 server:/export rw\n"
         "25 21 253:0 / /data rw - xfs /dev/mapper/vg-data rw\n"
         "26 21 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
         "27 21 0:45 /@home /srv/btrfs rw - btrfs /dev/sda1 rw\n"  // anonymous device number
         "garbage line\n");
}

class LinuxFixture : public ::testing::Test {
 protected:
  LinuxFixture() { build_machine(tree); }
  DeviceTree tree;
  dev::LinuxBackend backend;
  dev::ScopedBackend scope{backend};
};

TEST_F(LinuxFixture, PhysicalDisksInNameOrderWithoutVirtualOrOpticalOnes) {
  EXPECT_EQ(backend.disks(), (std::vector<std::string>{"sda", "sdb", "sdc", "sdd", "sde", "vda"}));
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDeviceNum(), 6);
  EXPECT_EQ(CPubFuncDevice::CheckPhysicalDeviceByNum(2), 1);  // the empty slot exists: it opens
  EXPECT_EQ(CPubFuncDevice::CheckPhysicalDeviceByNum(6), 0);
  EXPECT_EQ(hostkit::devices::disk_size(0), 1953525168ull * 512);
  EXPECT_EQ(hostkit::devices::disk_size(2), 0u);
}

TEST_F(LinuxFixture, HardDiskSnTakesEveryDiskThatAnswersAndLeavesUsbOut) {
  StdoutCapture out;
  const CString serials = CPubFuncDevice::GetHardDiskSn();
  out.finish();  // what gtest prints on a failure goes to stdout too
  // sda from udev's ID_SERIAL_SHORT, vda from its "serial"; sde has no serial; the reader's units
  // are on USB, which does not pass IDENTIFY on.
  EXPECT_EQ(serials, CString(L"S3Z9NB0K123456A,10485966639430281457"));
}

TEST_F(LinuxFixture, BuiltIdentifyDataIsLaidOutAsADriveWould) {
  HANDLE sda = CPubFuncDevice::GetDiskHandle(0u);
  _IDINFO info{};
  ASSERT_EQ(CPubFuncDevice::IdentifyDevice(sda, &info), 1);
  CloseHandle(sda);
  dev::IdentifyData raw;
  std::memcpy(raw.data(), &info, raw.size());
  EXPECT_EQ(dev::ata_string(raw, 10, 10), "S3Z9NB0K123456A     ");
  EXPECT_EQ(dev::ata_string(raw, 23, 4), "RVT04B6Q");
  EXPECT_EQ(dev::ata_string(raw, 27, 20), "Samsung SSD 860 EVO 1TB" + std::string(17, ' '));
  EXPECT_EQ(info.wGenConfig, 0x0040);  // a fixed ATA device
  // The first serial word holds 'S' in its high byte: stored as '3', 'S'.
  EXPECT_EQ(raw[20], '3');
  EXPECT_EQ(raw[21], 'S');
  const std::uint64_t sectors = raw[200] | raw[201] << 8 | static_cast<std::uint64_t>(raw[202] | raw[203] << 8) << 16;
  EXPECT_EQ(sectors, 1953525168u);
  unsigned sum = 0;
  for (std::uint8_t b : raw) sum += b;
  EXPECT_EQ(raw[510], 0xA5);
  EXPECT_EQ(sum % 256, 0u);

  // A disk with only a model still answers (an empty serial); one with only a serial too.
  ASSERT_EQ(CPubFuncDevice::GetPhysicalDriveInfoInNT(4, &info), 1);
  EXPECT_EQ(info.sSerialNumber[0], 0);
  ASSERT_EQ(CPubFuncDevice::GetPhysicalDriveInfoInNT(5, &info), 1);
  EXPECT_EQ(std::string(info.sSerialNumber, 20), "10485966639430281457");
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDriveInfoInNT(1, &info), 0);  // USB
}

TEST_F(LinuxFixture, BusMediaAndRemovability) {
  struct Case {
    UINT disk;
    _STORAGE_BUS_TYPE bus;
    MEDIA_TYPE media;
    DWORD bytes_per_sector;
    int removable, removable_now;
  } cases[] = {
      {0, BusTypeSata, FixedMedia, 512, 0, 0},   {1, BusTypeUsb, RemovableMedia, 512, 1, 1},
      {2, BusTypeUsb, RemovableMedia, 0, 1, 0},  // the empty slot
      {4, BusTypeSata, FixedMedia, 4096, 0, 0},  {5, BusTypeScsi, FixedMedia, 512, 0, 0},
  };
  for (const Case &c : cases) {
    _STORAGE_BUS_TYPE bus = BusTypeUnknown;
    EXPECT_EQ(CPubFuncDevice::GetDiskBusTypeByPhysicalID(c.disk, &bus), 1);
    EXPECT_EQ(bus, c.bus) << c.disk;
    HANDLE h = CPubFuncDevice::GetDiskHandle(c.disk);
    _DISK_GEOMETRY g{};
    ASSERT_EQ(CPubFuncDevice::GetMideaBasicInfo(h, &g), 1);
    CloseHandle(h);
    EXPECT_EQ(g.MediaType, c.media) << c.disk;
    EXPECT_EQ(g.BytesPerSector, c.bytes_per_sector) << c.disk;
    EXPECT_EQ(CPubFuncDevice::IsRemoveableDiskByPhysicalID(c.disk), c.removable) << c.disk;
    PhysicalSysProperty p{};
    EXPECT_EQ(CPubFuncDevice::IsRemoveableDiskByPhysicalID(c.disk, &p), c.removable_now) << c.disk;
  }
}

TEST_F(LinuxFixture, CardReaderUnitsFormOneBox) {
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
  ASSERT_EQ(info->BoxCount, 1u);
  ASSERT_EQ(info->DiskCount[0], 3u);
  for (int j = 0; j < 3; ++j) {
    const std::wstring expected = L"\\\\?\\usbstor#disk&ven_generic&prod_storage_device&rev_0819#000000000819&" +
                                  std::to_wstring(j) + L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    EXPECT_EQ(info->GetDevicePath(0, j), CString(expected.c_str()));
  }
  // A unit whose node the caller cannot open is left out.
  ASSERT_EQ(::unlink((tree.root() + "/dev/sdc").c_str()), 0);
  ASSERT_EQ(CPubFuncDevice::QueryUsbDiksBoxInfor(info.get()), 1);
  EXPECT_EQ(info->DiskCount[0], 2u);
}

TEST_F(LinuxFixture, UsbIdentifiersAndTheSerialList) {
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(1), CString(L"USBSTOR\\DISK&VEN_GENERIC&PROD_STORAGE_DEVICE&REV_0819\\000000000819&0"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(3), CString(L"USBSTOR\\DISK&VEN_GENERIC&PROD_STORAGE_DEVICE&REV_0819\\000000000819&2"));
  EXPECT_TRUE(CPubFuncDevice::GetUsbDiskSn(0).Find(L"SCSI\\DISK&VEN_ATA&PROD_SAMSUNG_SSD_860&REV_4B6Q\\") == 0);
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(6), CString());
  // One entry per unit, in disk order; the SATA disk's value is not a USB one.
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(0), CString(L"000000000819_Generic"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(2), CString(L"000000000819_Generic"));
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSnByNo(3), CString());
  EXPECT_EQ(CPubFuncDevice::FindUsbInfoBySn(L"000000000819_Generic"), 1);
  const std::optional<std::string> v = backend.disk_enum_value(1);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, std::string("USBSTOR\\Disk&Ven_Generic&Prod_STORAGE_DEVICE&Rev_0819\\000000000819&0") + '\0');
}

TEST_F(LinuxFixture, VolumesFromTheMountTable) {
  int disk = -1, partition = -1;
  EXPECT_EQ(CPubFuncDevice::GetDriveInfo('C', disk, partition), 1);  // C: is the root folder
  EXPECT_EQ(disk, 0);
  EXPECT_EQ(partition, 1);  // sda2
  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"C:\\"), 0x5e1d2f6au);
  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"/media/user/CARD ONE/DCIM"), 0xABCD1234u);
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"/media/user/CARD ONE"), 1);
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"C:\\"), 0);

  struct Case {
    const char *path;
    const char *disk;
    std::uint32_t partition, type;
  } cases[] = {
      {"/home/user", "sda", 2, dev::kDriveFixed},
      {"/media/user/CARD ONE", "sdb", 1, dev::kDriveRemovable},
      {"/media/user/CARD", "sda", 2, dev::kDriveFixed},  // not the card: its name goes on
      {"/data/x", "sda", 1, dev::kDriveFixed},           // device mapper on sda1
      {"/run/hostkit-test-ram", "", 0, dev::kDriveRamdisk},
      {"/net/share/docs", "", 0, dev::kDriveRemote},
      {"/media/cdrom", "", 0, dev::kDriveCdrom},
      {"/srv/btrfs/x", "sda", 1, dev::kDriveFixed},  // found through its source, /dev/sda1
  };
  for (const Case &c : cases) {
    const std::optional<dev::Volume> v = backend.volume(c.path);
    ASSERT_TRUE(v) << c.path;
    EXPECT_EQ(v->disk, c.disk) << c.path;
    EXPECT_EQ(v->partition, c.partition) << c.path;
    EXPECT_EQ(v->drive_type, c.type) << c.path;
  }
  EXPECT_FALSE(backend.volume("relative/path"));
}

TEST_F(LinuxFixture, DriveLettersComeFromTheDriveMap) {
  // D: is the card (the first removable volume mounted), E: the optical drive.
  CString roots[26];
  EXPECT_EQ(CPubFuncDevice::GetLocalRemoveDisks(roots), 0);
  EXPECT_EQ(roots[0], CString(L"D:\\"));
  EXPECT_TRUE(roots[1].IsEmpty());  // the optical drive is not listed, nor C: on SATA
  EXPECT_EQ(CPubFuncDevice::GetUsbDiskSn(L'D'), CString(L"USBSTOR\\DISK&VEN_GENERIC&PROD_STORAGE_DEVICE&REV_0819\\000000000819&0"));
  EXPECT_EQ(CPubFuncDevice::IsUsbDiskByVolmunRootName(L"D:\\"), 1);
  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"D:\\"), 0xABCD1234u);
  int disk = -1, partition = -1;
  EXPECT_EQ(CPubFuncDevice::GetDriveInfo('D', disk, partition), 1);
  EXPECT_EQ(disk, 1);
  EXPECT_EQ(partition, 0);
  HANDLE volume = CPubFuncDevice::GetDiskHandle(L"\\\\.\\D:");
  ASSERT_NE(volume, nullptr);
  _STORAGE_BUS_TYPE bus = BusTypeUnknown;
  EXPECT_EQ(CPubFuncDevice::GetDiskBusTypeByHandle(volume, &bus), 1);
  EXPECT_EQ(bus, BusTypeUsb);
  _IDINFO info{};
  EXPECT_EQ(CPubFuncDevice::IdentifyDevice(volume, &info), 0);  // a volume is not a drive
  CloseHandle(volume);
  EXPECT_EQ(CPubFuncDevice::GetDiskHandle(L"\\\\.\\Q:"), nullptr);
}

TEST(LinuxBackend, NvmeSubsystemDisksCountAndEmmcHardwarePartitionsDoNot) {
  DeviceTree t;
  // A namespace of a multi-controller NVMe subsystem: the kernel puts the disk under the virtual
  // subsystem device (its "device"), with a hidden block device per controller path.
  const std::string subsystem = "/devices/virtual/nvme-subsystem/nvme-subsys0";
  t.disk(subsystem + "/nvme0n1", "259:0", 3750748848, false);
  t.link("/sys" + subsystem + "/nvme0n1/device", "../../nvme-subsys0");
  t.file("/sys" + subsystem + "/serial", "S4EVNX0N123456      \n");
  t.file("/sys" + subsystem + "/model", "SAMSUNG MZWLJ3T8HBLS-00007               \n");
  t.file("/sys" + subsystem + "/firmware_rev", "EPK98B5Q\n");
  const std::string path = "/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0c0n1";
  t.disk(path, "259:1", 3750748848, false);
  t.file("/sys" + path + "/hidden", "1\n");
  t.disk("/devices/virtual/block/loop0", "7:0", 2048, false);
  // An eMMC chip: one disk, whatever hardware partitions (boot areas, RPMB, general purpose) the
  // kernel shows beside it.
  const std::string card = "/devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:0001";
  int minor = 0;
  for (const char *name : {"mmcblk0", "mmcblk0boot0", "mmcblk0boot1", "mmcblk0rpmb", "mmcblk0gp0"})
    t.disk(card + "/block/" + name, "179:" + std::to_string(minor++ * 8), 8192, false);
  t.file("/sys" + card + "/serial", "0x1a2b3c4d\n");

  dev::LinuxBackend backend;
  EXPECT_EQ(backend.disks(), (std::vector<std::string>{"mmcblk0", "nvme0n1"}));
  EXPECT_FALSE(dev::read_disk(t.root(), "mmcblk0boot0"));
  dev::ScopedBackend scope(backend);
  StdoutCapture quiet;
  const CString serials = CPubFuncDevice::GetHardDiskSn();
  quiet.finish();
  EXPECT_EQ(serials, CString(L"0x1a2b3c4d,S4EVNX0N123456"));
  _STORAGE_BUS_TYPE bus = BusTypeUnknown;
  EXPECT_EQ(CPubFuncDevice::GetDiskBusTypeByPhysicalID(1, &bus), 1);
  EXPECT_EQ(bus, BusTypeNvme);
  _IDINFO info{};
  ASSERT_EQ(CPubFuncDevice::GetPhysicalDriveInfoInNT(1, &info), 1);
  EXPECT_EQ(std::string(info.sModelNumber, 16), "SAMSUNG MZWLJ3T8");  // the part AdjustString turns
}

TEST(LinuxBackend, DeviceDataIsCleanedBeforeItBecomesAnIdentifier) {
  DeviceTree t;
  const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-4";
  const std::string disk = usb + "/1-4:1.0/host7/target7:0:0/7:0:0:0/block/sda";
  t.file("/sys" + usb + "/idVendor", "dead\n");
  t.file("/sys" + usb + "/idProduct", "beef\n");
  t.file("/sys" + usb + "/serial", "12\\..\\..\\34\n");
  t.disk(disk, "8:0", 1000, true);
  scsi_identity(t, disk, "Ev\\il#&Co\x01", "../../x#y&z,w" + std::string(30, 'P'), "1.0\x7f\n");
  dev::LinuxBackend backend;
  const std::optional<std::vector<dev::DiskInterface>> interfaces = backend.disk_interfaces();
  ASSERT_TRUE(interfaces);
  ASSERT_EQ(interfaces->size(), 1u);
  const dev::DiskInterface &i = interfaces->front();
  // The serial holds characters an identifier may not: the device is named by its location.
  EXPECT_EQ(i.path.find("12"), std::string::npos) << i.path;
  // Cut to 8 and 16 characters first, then every character outside the set becomes "_".
  EXPECT_EQ(i.path.substr(0, i.path.find("&rev_")), "\\\\?\\usbstor#disk&ven_ev_il__c&prod_.._.._x_y_z_wppp");
  EXPECT_EQ(std::count(i.path.begin(), i.path.end(), '#'), 3) << i.path;
  EXPECT_EQ(std::count(i.instance_id.begin(), i.instance_id.end(), '\\'), 2) << i.instance_id;
  const std::optional<std::string> value = backend.disk_enum_value(0);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->substr(0, value->find('\\', 8) + 1), "USBSTOR\\Disk&Ven_Ev_il__C&Prod_.._.._x_y_z_wPPP&Rev_1.0_\\");
  for (char c : *value) EXPECT_TRUE(c == 0 || (c > 0x20 && c < 0x7F)) << int(c);
}

TEST(LinuxBackend, VolumeUuidFromTheSuperBlockWhenUdevHasNone) {
  if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext4 is not installed";
  DeviceTree t;
  const std::string disk = "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda";
  t.disk(disk, "8:0", 8192, false);
  t.partition(disk, "sda1", "8:1", 1);
  t.file("/dev/sda1", "");
  ASSERT_EQ(::truncate((t.root() + "/dev/sda1").c_str(), 4 << 20), 0);
  const std::string mkfs = "mkfs.ext4 -q -F -U 0badcafe-1234-4321-8765-0123456789ab " + t.root() + "/dev/sda1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(mkfs.c_str()), 0);
  t.file("/proc/self/mountinfo", "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  dev::LinuxBackend backend;
  const std::optional<dev::Volume> v = backend.volume("/");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->uuid, "0badcafe-1234-4321-8765-0123456789ab");
  dev::ScopedBackend scope(backend);
  EXPECT_EQ(CPubFuncSys::GetDriverSerialNb(L"C:\\"), 0x0badcafeu);
}

}  // namespace
