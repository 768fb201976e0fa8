// CClipboard: plain text on the clipboard through the UI service.
#include <hostkit/ui.h>

#include "platform/ui/service.h"

int CClipboard::SetText(CString text) {
  return hostkit::platform::ui::service().set_clipboard_text(text.GetString()) ? 1 : 0;
}

bool hostkit::ui::ClipboardServedByThisProcess() { return hostkit::platform::ui::service().clipboard_served(); }

CString CClipboard::GetText(void) {
  const auto text = hostkit::platform::ui::service().clipboard_text();
  return text ? CString(text->c_str()) : CString();
}
