// CDialog: a window made from a dialog template of the resource table, modeless (Create) or modal
// (DoModal, which handles the thread's messages until EndDialog).
#include <hostkit/ui.h>

#include "platform/ui/message_queue.h"
#include "platform/ui/service.h"
#include "ui/resources.h"

namespace pui = hostkit::platform::ui;

CDialog::CDialog() = default;
CDialog::CDialog(UINT template_id, CWnd *parent) : template_id_(template_id), parent_for_modal_(parent) {}
CDialog::~CDialog() { DestroyWindow(); }

BOOL CDialog::Create(UINT template_id, CWnd *parent) {
  if (m_hWnd != nullptr) return FALSE;
  const auto found = hostkit::ui::find_dialog(template_id);
  if (!found) return FALSE;
  template_id_ = template_id;
  ended_ = false;
  if (!CreateWnd(parent, CRect(0, 0, found->width, found->height), found->caption, template_id, 0)) return FALSE;
  OnInitDialog();
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!Create(template_id_, parent_for_modal_)) return -1;
  ShowWindow(SW_SHOW);
  if (!SyncWidget()) {  // nothing can show it: a modal dialog nobody sees would never end
    DestroyWindow();
    return -1;
  }
  while (!ended_ && m_hWnd != nullptr) {
    pui::Message message{};
    if (pui::peek_message(message, true)) {
      pui::translate_message(message);
      pui::dispatch_message(message);
    } else {
      pui::wait_message(INFINITE);
    }
  }
  DestroyWindow();
  return result_;
}

void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (m_hWnd != nullptr) ShowWindow(SW_HIDE);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    OnCancel();
    return 0;
  }
  if (message == WM_COMMAND && lparam == 0 && (wparam == 1 || wparam == 2)) {  // IDOK, IDCANCEL
    wparam == 1 ? OnOK() : OnCancel();
    return 0;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

void CDialog::DescribeWidget(pui::WidgetContent &content) const { content.kind = pui::WidgetContent::Kind::dialog; }
