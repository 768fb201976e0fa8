// The message box that explains GetUSBList lines, and the desktop's disk utility.
#include <hostkit/device.h>

#include <hostkit/settings.h>

#include "platform/process/spawn.h"
#include "platform/ui/service.h"

void CPubFuncDevice::GetUSBListMsg() {
  namespace ui = hostkit::platform::ui;
  ui::service().message_box(nullptr, L" 1: 设备类型 \n 2: 版本号 \n 3: 厂家号 \n 4: 厂家号 \n 5:访问日期", L"系统提示",
                            ui::kMbOk | ui::kMbIconInformation);
}

void CPubFuncDevice::PopupUSBDevice() {
  namespace process = hostkit::platform::process;
  // The disk utility of the desktop shows the disks and lets the user stop and remove them. It is
  // taken from the system folders (or the setting disk_utility_program), never from PATH.
  const std::string program =
      process::find_system_program("gnome-disks", hostkit::settings::value_or("disk_utility_program", ""));
  if (program.empty()) return;
  process::SpawnRequest request;
  request.program = program;
  request.in = process::SpawnRequest::In::null;
  request.out = request.err = process::SpawnRequest::Out::null;
  request.new_session = true;
  int error = 0;
  if (std::optional<process::Child> child = process::spawn(request, error)) child->detach();
}
