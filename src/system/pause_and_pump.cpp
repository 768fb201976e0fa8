// CPubFuncSys::DoEvents and CPubFuncSys::Delay: pumping the calling thread's window messages and
// the other event loops of the thread (GTK's main context when the GTK backend runs there).
#include <algorithm>

#include <hostkit/sync.h>
#include <hostkit/system.h>

#include "platform/ui/message_queue.h"

namespace {

namespace ui = hostkit::platform::ui;

bool handle_one_message() {
  ui::Message message{};
  if (!ui::peek_message(message, true)) return false;
  ui::translate_message(message);
  ui::dispatch_message(message);
  return true;
}

}  // namespace

void CPubFuncSys::DoEvents() {
  ui::pump_poll_sources();
  handle_one_message();
}

void CPubFuncSys::Delay(UINT milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Unsigned difference: survives the wrap of the 32-bit tick count.
    const DWORD passed = GetTickCount() - start;
    if (passed > milliseconds) return;
    if (handle_one_message()) continue;
    // Sleep until a message arrives or the tick after the end, serving the thread's other event
    // loops meanwhile; never INFINITE for a finite delay.
    const ULONGLONG left = static_cast<ULONGLONG>(milliseconds - passed) + 1;
    ui::wait_message(static_cast<DWORD>(std::min<ULONGLONG>(left, INFINITE - 1)));
  }
}
