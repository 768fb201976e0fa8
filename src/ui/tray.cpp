// MyTray: one notification-area icon for a parent window.
#include <hostkit/ui.h>

#include "platform/ui/service.h"
#include "ui/fixed_text.h"

namespace pui = hostkit::platform::ui;

using hostkit::ui::copy_cut;

// Places one icon in the notification area for a parent window. Init copies the members into m_nid
// and passes that record to the UI service, so the parent, id, callback message, icon and tip must
// be set before it runs.
MyTray::MyTray(void)
    : m_nid{}, m_bAdded(0), m_pParent(nullptr), m_uID(0), m_uCallbackMessage(0), m_szTip{}, m_hIcon(nullptr),
      m_uTrayIco(0), m_lCallBackFunc(0) {}

MyTray::MyTray(UINT tray_icon_resource) : MyTray() { m_uTrayIco = tray_icon_resource; }

void MyTray::SetToolTipTxt(LPCWSTR tip) { copy_cut(m_szTip, tip); }

int MyTray::Init(void) {
  m_nid = NOTIFYICONDATAW{};
  m_nid.cbSize = sizeof(NOTIFYICONDATAW);
  m_nid.hWnd = m_pParent != nullptr ? m_pParent->m_hWnd : nullptr;
  m_nid.uID = m_uID;
  m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_nid.uCallbackMessage = m_uCallbackMessage;
  m_nid.hIcon = m_hIcon;
  copy_cut(m_nid.szTip, m_szTip);  // the record's tip holds 127 characters

  pui::TrayIcon icon;
  icon.owner = m_nid.hWnd;
  icon.id = m_nid.uID;
  icon.callback_message = m_nid.uCallbackMessage;
  icon.tip = m_nid.szTip;
  icon.icon_name = hostkit::ui::ImageOfIcon(m_nid.hIcon).GetString();
  if (pui::service().tray_add(icon)) {
    m_bAdded = 1;
    return 1;
  }
  // The message box has no owner, so a failure can be reported even without a parent window.
  pui::service().message_box(nullptr, L"托盘图标创建失败！", L"系统提示", pui::kMbOk | pui::kMbIconInformation);
  return 0;
}

void MyTray::Free(void) {
  // Deletion uses the window and id recorded by Init, so later changes to the members do not
  // affect which icon is removed.
  pui::service().tray_delete(m_nid.hWnd, m_nid.uID);
  m_bAdded = 0;
}

int MyTray::ShowBalloon(LPCWSTR, LPCWSTR, unsigned long, UINT) { return 0; }
