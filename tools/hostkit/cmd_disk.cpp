// hostkit disk: the physical disks, their serial numbers and IDENTIFY data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/device.h>
#include <hostkit/sync.h>

#include "command.h"
#include "device_text.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// The plain text of an IDENTIFY string field (two characters per word, high byte first).
std::string identify_text(const _IDINFO &info, int first_word, int words) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(&info);
  std::string text;
  // i ^ 1 swaps the two bytes of each word: for first_word 10 the bytes are taken in the order 21,
  // 20, 23, 22. The caller must keep first_word + words inside the structure.
  for (int i = 0; i < words * 2; ++i) text.push_back(static_cast<char>(bytes[first_word * 2 + (i ^ 1)]));
  const std::size_t first = text.find_first_not_of(' ');
  // A field of nothing but spaces ends here; substr would throw if it were given npos as its
  // start.
  if (first == std::string::npos) return {};
  // Cuts the padding at both ends: in "  AB " the first letter is at 2 and the last at 3, which
  // gives a length of 2.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Prints one row for each number from 0 to count - 1. A query that fails does not drop the row or
// change the exit status; its column shows "-" instead, so the numbering stays complete.
int disk_list() {
  const int count = CPubFuncDevice::GetPhysicalDeviceNum();
  std::printf("%-3s %-10s %-22s %-8s %-10s %-9s %s\n", "#", "name", "serial", "bus", "media", "removable", "size");
  for (int n = 0; n < count; ++n) {
    _IDINFO info{};
    const bool identified = CPubFuncDevice::GetPhysicalDriveInfoInNT(n, &info) != 0;
    HANDLE disk = CPubFuncDevice::GetDiskHandle(static_cast<UINT>(n));
    _STORAGE_BUS_TYPE bus = BusTypeUnknown;
    _DISK_GEOMETRY geometry{};
    const bool have_bus = CPubFuncDevice::GetDiskBusTypeByHandle(disk, &bus) != 0;
    const bool have_geometry = CPubFuncDevice::GetMideaBasicInfo(disk, &geometry) != 0;
    // Closed once both queries that use the handle are done; the removable flag and the size below
    // are asked for by disk number and do not need it.
    if (disk != nullptr) CloseHandle(disk);
    // GetPhysicalDriveInfoInNT has made the serial plain text ending in a zero byte.
    std::string serial = identified ? std::string(info.sSerialNumber, strnlen(info.sSerialNumber, 20)) : "-";
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
    // A serial that was read but held only spaces is empty after trimming and shows as "-", the
    // same as a disk that was not identified.
    std::printf("%-3d %-10s %-22s %-8s %-10s %-9s %llu\n", n, hostkit::devices::disk_name(static_cast<UINT>(n)).c_str(),
                serial.empty() ? "-" : serial.c_str(), have_bus ? bus_name(bus) : "-",
                have_geometry ? media_name(geometry.MediaType) : "-",
                CPubFuncDevice::IsRemoveableDiskByPhysicalID(static_cast<UINT>(n)) ? "yes" : "no",
                hostkit::devices::disk_size(static_cast<UINT>(n)));
  }
  return kSuccess;
}

int disk_identify(const std::string &number) {
  char *end = nullptr;
  const long n = std::strtol(number.c_str(), &end, 10);
  // The empty string needs its own test because strtol would leave end on the final zero and
  // return 0, that is, disk 0. The test on *end refuses "1x", and a number too large for long is
  // clamped by strtol and fails the limit of 255.
  if (number.empty() || *end != 0 || n < 0 || n > 255) throw UsageError("the disk number is 0, 1, 2, ...");
  HANDLE disk = CPubFuncDevice::GetDiskHandle(static_cast<UINT>(n));
  if (disk == nullptr) {
    std::fprintf(stderr, "hostkit disk: there is no disk %ld\n", n);
    return kFailure;
  }
  _IDINFO info{};
  const int answered = CPubFuncDevice::IdentifyDevice(disk, &info);
  // Closed before the answer is looked at, so the failure path releases the handle too.
  CloseHandle(disk);
  if (!answered) {
    std::fprintf(stderr, "hostkit disk: disk %ld does not answer IDENTIFY (USB disks do not)\n", n);
    return kFailure;
  }
  const auto *words = reinterpret_cast<const unsigned char *>(&info);
  // Prints 32 lines of eight words, 512 bytes in all, each line led by the index of its first
  // word.
  for (int w = 0; w < 256; w += 8) {
    std::printf("%3d:", w);
    // Words are stored low byte first, so the bytes 5A 04 print as 045a.
    for (int i = w; i < w + 8; ++i) std::printf(" %04x", words[i * 2] | (words[i * 2 + 1] << 8));
    std::printf("\n");
  }
  // Serial, firmware and model are words 10 to 19, 23 to 26 and 27 to 46. Here they still have the
  // swapped byte order of the raw answer, so they go through identify_text, unlike the serial in
  // disk_list.
  std::printf("serial:   %s\nfirmware: %s\nmodel:    %s\n", identify_text(info, 10, 10).c_str(),
              identify_text(info, 23, 4).c_str(), identify_text(info, 27, 20).c_str());
  return kSuccess;
}

int run_disk(Args &args) {
  const bool messages = args.flag("--messages");
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which disk operation?");
  if (a[0] == "list" && a.size() == 1) return disk_list();
  if (a[0] == "serials" && a.size() == 1) {
    // The wrapper runs the lambda and hands back its result, with the flag deciding whether the
    // library's messages are shown while it runs.
    const CString serials = with_library_messages_to(messages, [] { return CPubFuncDevice::GetHardDiskSn(); });
    std::printf("%s\n", narrow_text(serials).c_str());
    // When no serial number is found an empty line is still printed, and the exit status tells the
    // caller.
    return serials.IsEmpty() ? kFailure : kSuccess;
  }
  if (a[0] == "identify" && a.size() == 2) return disk_identify(a[1]);
  // Reached by a known operation whose word count did not match above. It must stay after those
  // tests and before the last throw, so that "disk list 3" is not called an unknown operation.
  if (a[0] == "list" || a[0] == "serials" || a[0] == "identify") throw UsageError("wrong number of arguments for disk " + a[0]);
  throw UsageError("unknown disk operation " + a[0]);
}

HOSTKIT_COMMAND("disk", "physical disks: list, serial numbers, IDENTIFY data",
                "  hostkit disk list                     number, name, serial, bus, media type, removable, size\n"
                "  hostkit disk serials [--messages]     the serial numbers (GetHardDiskSn); --messages shows\n"
                "                                        the readers' debug messages on stderr\n"
                "  hostkit disk identify N               the IDENTIFY words of disk N as hex, with serial,\n"
                "                                        firmware and model",
                run_disk);

}  // namespace
}  // namespace hostkit::cli
