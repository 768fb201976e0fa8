#pragma once
// The notification-area icon as a StatusNotifierItem on the session bus: each icon is an object
// with its own bus name, registered with the desktop's org.kde.StatusNotifierWatcher. A click
// (Activate), a right click (ContextMenu) or a middle click (SecondaryActivate) posts the icon's
// callback message to the owner window's queue: wparam the icon id, lparam WM_LBUTTONUP,
// WM_RBUTTONUP or WM_MBUTTONUP, as the Windows shell does.
//
// The connection is served by the message queue of the thread that added the first icon (a poll
// source), so the host's DoEvents, Delay and modal loops answer the desktop.
#include <memory>

#include "platform/ui/service.h"

namespace hostkit::platform::ui {

class StatusNotifierTray {
 public:
  StatusNotifierTray();
  ~StatusNotifierTray();
  StatusNotifierTray(const StatusNotifierTray &) = delete;
  StatusNotifierTray &operator=(const StatusNotifierTray &) = delete;

  // False when there is no session bus, no watcher or no host showing items (no notification
  // area), or when the icon is there already.
  bool add(const TrayIcon &icon);
  bool modify(const TrayIcon &icon);
  bool remove(HWND owner, UINT id);
  // The bus name of an icon ("" when not added), for tests.
  std::string bus_name(HWND owner, UINT id) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

constexpr UINT kWmLButtonUp = 0x0202, kWmRButtonUp = 0x0205, kWmMButtonUp = 0x0208;

}  // namespace hostkit::platform::ui
