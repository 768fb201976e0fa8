// GetUSBListMsg's message box and PopupUSBDevice's disk utility, on the scripted UI service and a
// stand-in program named by the setting disk_utility_program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <hostkit/device.h>

#include "platform/ui/scripted.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace {

namespace ui = hostkit::platform::ui;

TEST(UsbTools, ListMessageExplainsTheFields) {
  // The scripted service is put in place before the call, so the message box ends up as a recorded
  // call that the test can inspect.
  ui::ScriptedService script;
  ui::ScopedService use(script);
  CPubFuncDevice::GetUSBListMsg();
  const std::vector<ui::Call> calls = script.calls();
  // This assert, like the one on the argument count, ends the test before an index could run past
  // the vector.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "message_box");
  ASSERT_EQ(calls[0].args.size(), 4u);
  EXPECT_EQ(calls[0].args[1], L" 1: 设备类型 \n 2: 版本号 \n 3: 厂家号 \n 4: 厂家号 \n 5:访问日期");
  EXPECT_EQ(calls[0].args[2], L"系统提示");
  EXPECT_EQ(calls[0].args[3], L"64");  // OK button, information icon
}

TEST(UsbTools, PopupStartsTheDiskUtilityWhereThereIsOne) {
  hostkit::test::TempDir bin;
  const std::filesystem::path marker = bin / "started";
  const std::filesystem::path program = bin / "gnome-disks";
  // The script writes its argument count to a .tmp name and then renames it, so the marker never
  // exists half written. The temporary stream closes at the end of this statement; Linux refuses
  // to execute a file that is still open for writing.
  std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << marker.string() << ".tmp' && mv '" << marker.string() << ".tmp' '"
                         << marker.string() << "'\n";
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  {
    hostkit::test::ScopedEnv use("HOSTKIT_DISK_UTILITY_PROGRAM", program.string());
    CPubFuncDevice::PopupUSBDevice();
  }
  // The program runs as its own process, so its marker may appear after PopupUSBDevice has
  // returned.
  ASSERT_TRUE(hostkit::test::WaitUntil([&] { return std::filesystem::exists(marker); }));
  std::string arguments;
  std::ifstream(marker) >> arguments;
  EXPECT_EQ(arguments, "0");

  hostkit::test::ScopedEnv missing("HOSTKIT_DISK_UTILITY_PROGRAM", (bin / "missing").string());
  CPubFuncDevice::PopupUSBDevice();  // not installed: nothing happens
}

}  // namespace
