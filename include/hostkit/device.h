#pragma once
// Hardware identity: CPubFuncDevice (physical disks and their IDENTIFY data, bus and media types,
// USB storage devices and their boxes, the processor, drives and free space) with the records it
// fills (_IDINFO, PhysicalSysProperty, _DISK_GEOMETRY, _UsbDiskBoxInfor, CPUInfo).
//
// Disks are the whole, non-virtual block devices of the machine, numbered 0, 1, ... in the
// kernel's name order (sda, sdb, ..., sdz, sdaa); "\\.\PhysicalDriveN" names disk N and
// "\\.\X:" the volume of drive letter X. Handles returned here are closed with CloseHandle.
#include <hostkit/compat.h>

// Bus of a disk, as the storage property query reports it.
enum _STORAGE_BUS_TYPE {
  BusTypeUnknown = 0x00,
  BusTypeScsi = 0x01,
  BusTypeAtapi = 0x02,
  BusTypeAta = 0x03,
  BusType1394 = 0x04,
  BusTypeSsa = 0x05,
  BusTypeFibre = 0x06,
  BusTypeUsb = 0x07,
  BusTypeRAID = 0x08,
  BusTypeiScsi = 0x09,
  BusTypeSas = 0x0A,
  BusTypeSata = 0x0B,
  BusTypeSd = 0x0C,
  BusTypeMmc = 0x0D,
  BusTypeVirtual = 0x0E,
  BusTypeFileBackedVirtual = 0x0F,
  BusTypeSpaces = 0x10,
  BusTypeNvme = 0x11,
  BusTypeSCM = 0x12,
  BusTypeUfs = 0x13,
  BusTypeMax = 0x14,
  BusTypeMaxReserved = 0x7F
};
using STORAGE_BUS_TYPE = _STORAGE_BUS_TYPE;
using PSTORAGE_BUS_TYPE = _STORAGE_BUS_TYPE *;

// Media type of a disk, as its geometry reports it: 11 removable media, 12 fixed media (the
// floppy formats before them are never reported here).
enum _MEDIA_TYPE {
  Unknown = 0,
  F5_1Pt2_512 = 1,
  F3_1Pt44_512 = 2,
  F3_2Pt88_512 = 3,
  F3_20Pt8_512 = 4,
  F3_720_512 = 5,
  F5_360_512 = 6,
  F5_320_512 = 7,
  F5_320_1024 = 8,
  F5_180_512 = 9,
  F5_160_512 = 10,
  RemovableMedia = 11,
  FixedMedia = 12
};
using MEDIA_TYPE = _MEDIA_TYPE;
using PMEDIA_TYPE = _MEDIA_TYPE *;

// The drive geometry (24 bytes): cylinders of 255 tracks of 63 sectors, as Windows reports it for
// disks; all zero but the media type when no medium is present.
struct _DISK_GEOMETRY {
  LARGE_INTEGER Cylinders;
  MEDIA_TYPE MediaType;
  DWORD TracksPerCylinder;
  DWORD SectorsPerTrack;
  DWORD BytesPerSector;
};
using DISK_GEOMETRY = _DISK_GEOMETRY;
using PDISK_GEOMETRY = _DISK_GEOMETRY *;
static_assert(sizeof(_DISK_GEOMETRY) == 24, "DISK_GEOMETRY is 24 bytes");

// The 512-byte IDENTIFY DEVICE data of the ATA standard: 256 little-endian words as the drive
// returns them. Text fields hold two characters per word, the first in the high byte, padded with
// spaces (CPubFuncDevice::AdjustString turns them into plain text).
struct _IDINFO {
  USHORT wGenConfig;            // word 0
  USHORT wNumCyls;              // word 1
  USHORT wReserved2;            // word 2
  USHORT wNumHeads;             // word 3
  USHORT wReserved4;            // word 4
  USHORT wReserved5;            // word 5
  USHORT wNumSectorsPerTrack;   // word 6
  USHORT wVendorUnique[3];      // words 7-9
  CHAR sSerialNumber[20];       // words 10-19
  USHORT wBufferType;           // word 20
  USHORT wBufferSize;           // word 21
  USHORT wECCSize;              // word 22
  CHAR sFirmwareRev[8];         // words 23-26
  CHAR sModelNumber[40];        // words 27-46
  USHORT wMoreWords[209];       // words 47-255
};
static_assert(sizeof(_IDINFO) == 512, "IDENTIFY data is 512 bytes");

// What is known of one physical disk: four 32-bit fields.
struct PhysicalSysProperty {
  ULONG PhysicalID;          // the disk number
  STORAGE_BUS_TYPE BusType;  // from the storage property query
  MEDIA_TYPE MediaType;      // from the geometry
  LONG MediaPresent;         // 1 when the geometry reports a sector size other than 0
};
static_assert(sizeof(PhysicalSysProperty) == 16, "PhysicalSysProperty is four 32-bit fields");

// The answer of CPubFuncDevice::QueryUsbDiksBoxInfor, 32836 bytes, allocated by the caller: up to
// 16 boxes (devices such as a card reader) of up to 4 disks each. Paths are UTF-16 (256 units per
// slot, zero-terminated, at most 255 units), so the record keeps its size and byte layout although
// wchar_t is 32 bits here; GetDevicePath gives one as a CString.
struct _UsbDiskBoxInfor {
  ULONG BoxCount;                  // offset 0: boxes found (0 to 16)
  ULONG DiskCount[16];             // offset 4: disks in box k (1 to 4)
  char16_t DevicePath[16][4][256]; // offset 68: box k, disk j at 68 + (k * 4 + j) * 512

  // The path in box `box`, slot `disk`, or an empty text for indices outside the record.
  CString GetDevicePath(int box, int disk) const {
    if (box < 0 || box >= 16 || disk < 0 || disk >= 4) return CString();
    const char16_t *slot = DevicePath[box][disk];
    std::size_t n = 0;
    while (n < 256 && slot[n] != 0) ++n;
    return CString(hostkit::compat::from_utf16(std::u16string_view(slot, n)).c_str());
  }
};
static_assert(sizeof(_UsbDiskBoxInfor) == 32836, "_UsbDiskBoxInfor is 32836 bytes");
static_assert(offsetof(_UsbDiskBoxInfor, DiskCount) == 4 && offsetof(_UsbDiskBoxInfor, DevicePath) == 68,
              "_UsbDiskBoxInfor field offsets");
using PUsbDiskBoxInfor = _UsbDiskBoxInfor *;

// The processor's vendor text, MMX support and family, filled by CPubFuncDevice::GetCPUInfo.
class HOSTKIT_API CPUInfo {
 public:
  CPUInfo() {}
  ~CPUInfo() {}
  CPUInfo(const CPUInfo &other) = default;
  CPUInfo &operator=(const CPUInfo &other) = default;

  CString m_strVendor;  // the 12-character vendor text ("GenuineIntel", "AuthenticAMD")
  int m_nMMX = 0;       // 1 when the processor reports MMX (leaf 1, EDX bit 23)
  int m_nFamily = 0;    // bits 8-11 of EAX of leaf 1 (0 to 15)
  int m_nReserved = 0;  // copied with the record; nothing sets or reads it
};

class HOSTKIT_API CPubFuncDevice {
 public:
  CPubFuncDevice() {}
  ~CPubFuncDevice() {}
  CPubFuncDevice &operator=(const CPubFuncDevice &) { return *this; }

  // --- physical disks ---

  // Serial numbers of the physical disks that answer IDENTIFY (disk 0 first), joined by ",";
  // disks with an empty serial are left out. Empty when no disk answered. Prints the readers'
  // debug messages (disks that could not be opened, and the like) to standard output.
  static CString GetHardDiskSn();
  // The IDENTIFY data of disk n with 50 bytes from byte 20 (serial, buffer words, firmware and
  // the start of the model) passed through AdjustString. Non-zero on success.
  static int GetPhysicalDriveInfoInNT(int n, _IDINFO *info);
  // Sends IDENTIFY DEVICE to the disk of the handle and copies the 512 answered bytes into info
  // (zeros when the disk did not answer). Non-zero on success.
  static int IdentifyDevice(HANDLE disk, _IDINFO *info);
  // Swaps the bytes of each pair, moves the text left past its leading spaces (clearing what it
  // leaves behind) and turns trailing spaces into zero bytes: IDENTIFY text to plain text.
  static void AdjustString(char *text, int length);
  // 1 when disk n exists and its identity can be read, else 0.
  static int CheckPhysicalDeviceByNum(int n);
  // How many disks answer CheckPhysicalDeviceByNum in a row from disk 0 (at most 20).
  static int GetPhysicalDeviceNum();
  // GetPhysicalDeviceNum() - 1: the number of the last disk, -1 when there is none.
  static int GetLastPhysicalDeviceNum();
  // A handle of disk n, or null. Close it with CloseHandle.
  static HANDLE GetDiskHandle(UINT n);
  // A handle of the device "\\.\PhysicalDriveN" or of the volume "\\.\X:" (also "/dev/NAME"), or
  // null. Close it with CloseHandle.
  static HANDLE GetDiskHandle(LPCWSTR name);
  // The geometry of the disk of the handle (for a volume handle, of the disk behind it).
  static int GetMideaBasicInfo(HANDLE disk, _DISK_GEOMETRY *geometry);
  // The bus type of the disk of the handle; non-zero on success (the output is left alone on
  // failure), 0 also for INVALID_HANDLE_VALUE.
  static int GetDiskBusTypeByHandle(HANDLE disk, _STORAGE_BUS_TYPE *bus);
  static int GetDiskBusTypeByPhysicalID(UINT n, _STORAGE_BUS_TYPE *bus);
  // The bus type of the disk that holds a volume. The root names it by drive letter ("E:\"); a
  // root that starts with "/" names the mount that holds that path.
  static int GetDiskBusTypeByVolmunRootName(LPCWSTR root, _STORAGE_BUS_TYPE *bus);
  // 1 when the volume's disk is on USB, else 0.
  static int IsUsbDiskByVolmunRootName(LPCWSTR root);
  // 1 for removable media, and for fixed media on USB; the medium need not be present.
  static int IsRemoveableDiskByPhysicalID(UINT n);
  // Fills the record as GetPhysicalSysPropertyByPhysicalID, then answers as
  // IsRemoveableDiskByProperty (0 when the record could not be filled).
  static int IsRemoveableDiskByPhysicalID(UINT n, PhysicalSysProperty *property);
  // MediaPresent for removable media and for fixed media on USB; 0 otherwise.
  static int IsRemoveableDiskByProperty(PhysicalSysProperty *property);
  // Media type, media presence and bus type of the disk of the handle (PhysicalID is left
  // alone). 1 on success.
  static int GetPhysicalSysPropertyByHandle(HANDLE disk, PhysicalSysProperty *property);
  // The same for disk n, with PhysicalID set to n. 1 on success.
  static int GetPhysicalSysPropertyByPhysicalID(UINT n, PhysicalSysProperty *property);
  // One record per disk numbered 0 to 25 that opens (only the removable ones when onlyRemovable
  // is non-zero), written from element 0 on; the array needs room for 26. Returns the count.
  static UINT GetCurentPhysicalsDeviceSysProperty(PhysicalSysProperty *properties, int onlyRemovable);

  // --- USB storage devices ---

  // The device instance identifier of disk n ("USBSTOR\DISK&VEN_...\SERIAL&0" for a USB disk),
  // empty for -1 or a disk that is not found.
  static CString GetUsbDiskSn(int n);
  // The same for the disk that holds the volume of a drive letter.
  static CString GetUsbDiskSn(wchar_t letter);
  // Entry `index` of the USB serial list ("SERIAL_VENDOR" of each USB disk), or empty.
  static CString GetUsbDiskSnByNo(int index);
  // 1 when the text equals an entry of the USB serial list exactly (case-sensitive), else 0.
  static int FindUsbInfoBySn(LPCWSTR text);
  // Appends one line "type,vendor,product,revision,YYYY-MM-DD  hh:mm:ss" per USB storage device
  // the machine has recorded (HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USBSTOR).
  // 1 when that key could be opened, else 0.
  static int GetUSBList(CStringArray &lines);
  // The lines of GetUSBList for an open key of that form.
  static void QueryUsbKey(HKEY key, CStringArray &lines);
  // Shows a message box that explains the fields of a GetUSBList line.
  static void GetUSBListMsg();
  // Starts the desktop's disk utility where one is installed; does nothing otherwise.
  static void PopupUSBDevice();
  // Groups the USB disks that open into boxes (the disks of one device, such as the slots of a
  // card reader, share a box). 1 on success, 0 when the disks cannot be listed.
  static int QueryUsbDiksBoxInfor(_UsbDiskBoxInfor *info);
  // The number of boxes QueryUsbDiksBoxInfor finds; returns what it returns.
  static int FindUsbDiskBoxNumber(ULONG *count);
  // Root texts ("E:\") of the removable drives (and of fixed drives on USB) from C to Z, written
  // from element 0 on; the array needs room for 26. Always returns 0.
  static int GetLocalRemoveDisks(CString *roots);

  // --- processor, drives and disk space ---

  // Vendor text, MMX flag and family of the processor (m_nReserved is left as it was). On a
  // processor without the identification instruction: empty vendor, 0 and 0.
  static void GetCPUInfo(CPUInfo &info);
  // The disk number and the 0-based partition number of a drive letter's volume; 1 when both were
  // found. A volume that fills a whole disk has no partition (0, with the disk set).
  static int GetDriveInfo(char letter, int &disk, int &partition);
  // Bytes of a drive that the caller may still use, 0 when there is no such drive. The text names
  // the drive by its first character, or a mount by a path that starts with "/".
  static long GetDiskSpaceSpace(wchar_t letter);
  static long GetDiskSpaceSpace(LPCWSTR root);
  // The free bytes of a drive as text: "%0.2f M" from 1 MiB on, else "%0.2f K".
  static CString GetDiskSpaceSpaceString(LPCWSTR root);
  static CString GetDiskSpaceSpaceString(long bytes);
};

// What the Windows interface has no call for: the Linux names and sizes of the physical disks.
namespace hostkit::devices {

// The kernel name of physical disk n ("sda"), empty when there is no such disk.
HOSTKIT_API std::string disk_name(UINT n);
// The size of physical disk n in bytes; 0 when there is no such disk or no medium in it.
HOSTKIT_API unsigned long long disk_size(UINT n);
// Records every USB storage unit attached now in HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum
// \USBSTOR (a key "Disk&Ven_V&Prod_P&Rev_R" per kind, marked as seen now, with a subkey
// "SERIAL&LUN" per unit), as the system's device registry does when a device arrives; what
// GetUSBList lists. The registry's result: 0, or 5 when the machine hive may not be written. The
// number of units seen goes to `recorded` when given.
HOSTKIT_API LONG record_usb_storage(int *recorded = nullptr);

}  // namespace hostkit::devices
