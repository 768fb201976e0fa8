// The device functions on this machine's own disks (read only).
#include <gtest/gtest.h>

#include <hostkit/device.h>

#include "device_fixtures.h"
#include "platform/device/sysfs.h"
#include "platform/device/sysfs_disks.h"

namespace {

namespace dev = hostkit::platform::device;

// Compares the text before the first comma of GetHardDiskSn with the serial sysfs gives for
// disks[0]. It skips where no such comparison exists: no disk, a USB disk or an empty serial.
TEST(ThisMachine, HardDiskSnBeginsWithTheSerialThatSysfsReportsForTheFirstDisk) {
  const std::vector<std::string> disks = dev::list_disks("");
  if (disks.empty()) GTEST_SKIP() << "this machine has no physical disk in /sys/block";
  const std::optional<dev::DiskFacts> first = dev::read_disk("", disks[0]);
  ASSERT_TRUE(first);
  if (first->usb) GTEST_SKIP() << "the first disk (" << disks[0] << ") is on USB, which does not answer IDENTIFY";
  std::string serial = first->serial;
  if (serial.empty()) GTEST_SKIP() << "the first disk (" << disks[0] << ") reports no serial number";
  // The cut comes before the trimming, because cutting a padded serial at 20 can itself leave
  // spaces at the end.
  if (serial.size() > 20) serial.resize(20);  // IDENTIFY holds 20 characters
  while (!serial.empty() && serial.back() == ' ') serial.pop_back();
  hostkit::test::StdoutCapture quiet;
  const CString all = CPubFuncDevice::GetHardDiskSn();
  quiet.finish();
  const std::string text = hostkit::compat::to_utf8(all.GetString());
  // With a single serial there is no comma: find gives npos and substr takes the whole text.
  EXPECT_EQ(text.substr(0, text.find(',')), serial) << "disk " << disks[0];
  EXPECT_EQ(CPubFuncDevice::GetPhysicalDeviceNum(), static_cast<int>(std::min<std::size_t>(disks.size(), 20)));
}

}  // namespace
