// CWnd: the window model. Each created window has a handle bound to the creating thread's message
// queue (messages posted to it reach WindowProc), a rectangle, a visible flag and styles; the UI
// service mirrors it in a real widget when the backend shows widgets.
#include <algorithm>
#include <map>
#include <mutex>

#include <hostkit/ui.h>

#include "platform/ui/message_queue.h"
#include "platform/ui/service.h"

namespace pui = hostkit::platform::ui;

namespace {

// Models windows as plain objects and passes their state to the UI service. CreateWnd enters the
// handle in a map guarded by this lock and registers it with the message queue; posted messages
// then go through model_procedure and FromHandle to WindowProc, while SendMessage calls WindowProc
// directly. SyncWidget sends a full snapshot, and moving, showing and redrawing use narrower
// calls. Rectangles are relative to the parent, and screen positions come from walking up the
// parents. DestroyWindow undoes what CreateWnd set up.
std::mutex g_windows_lock;
std::map<HWND, CWnd *> &windows() {
  static auto *instance = new std::map<HWND, CWnd *>();
  return *instance;
}

LRESULT model_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd *target = CWnd::FromHandle(window);
  // A message whose window is no longer in the map is answered with 0.
  return target != nullptr ? target->WindowProc(message, wparam, lparam) : 0;
}

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() { CWnd::DestroyWindow(); }

CWnd *CWnd::FromHandle(HWND window) {
  std::lock_guard<std::mutex> hold(g_windows_lock);
  auto it = windows().find(window);
  return it == windows().end() ? nullptr : it->second;
}

BOOL CWnd::CreateWnd(CWnd *parent, const RECT &rect, LPCWSTR text, UINT id, DWORD style) {
  // An object has at most one window at a time, but can create another after DestroyWindow.
  if (m_hWnd != nullptr) return FALSE;
  if (parent != nullptr && parent->m_hWnd == nullptr) return FALSE;  // a child needs a parent window
  // The handle is the address of a member, so it is unique among live objects, and a window
  // created again by the same object has the same handle.
  m_hWnd = &handle_storage_;
  {
    std::lock_guard<std::mutex> hold(g_windows_lock);
    windows()[m_hWnd] = this;
  }
  pui::register_window(m_hWnd, &model_procedure);
  parent_ = parent;
  if (parent_ != nullptr) parent_->ChildAttached(this);
  rect_ = rect;
  text_ = text != nullptr ? text : L"";
  id_ = id;
  style_ = style;
  visible_ = (style & WS_VISIBLE) != 0;
  // The snapshot is sent last, when parent, rectangle, text and visibility are all set.
  SyncWidget();
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  // Children go first; they stay the host's objects, only their windows end.
  while (!children_.empty()) children_.back()->DestroyWindow();
  // The service, the queue and the map all need the handle, so it is cleared only after they have
  // let go of it.
  pui::service().widget_destroy(m_hWnd);
  pui::unregister_window(m_hWnd);
  {
    std::lock_guard<std::mutex> hold(g_windows_lock);
    windows().erase(m_hWnd);
  }
  if (parent_ != nullptr) parent_->ChildDetached(this);
  parent_ = nullptr;
  m_hWnd = nullptr;
  visible_ = false;
  return TRUE;
}

void CWnd::ChildAttached(CWnd *child) { children_.push_back(child); }
// Each child removes itself here while it is destroyed, which is what ends the loop in the
// parent's DestroyWindow.
void CWnd::ChildDetached(CWnd *child) { children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end()); }

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  const DWORD before = ex_style_;
  // Bits are removed before others are added, so a bit named in both ends up set.
  ex_style_ = (ex_style_ & ~remove) | add;
  // The exclusive or leaves the bits that changed, so the service is called only when
  // WS_EX_TOPMOST flips. Without a window the style is just stored, and SyncWidget passes it on at
  // creation.
  if (m_hWnd != nullptr && ((before ^ ex_style_) & WS_EX_TOPMOST) != 0) {
    pui::service().window_keep_above(m_hWnd, (ex_style_ & WS_EX_TOPMOST) != 0);
  }
  return TRUE;
}

void CWnd::SetWindowText(LPCWSTR text) {
  text_ = text != nullptr ? text : L"";
  SyncWidget();
}

void CWnd::GetWindowRect(LPRECT rect) const {
  if (rect == nullptr) return;
  CRect r = rect_;
  if (parent_ != nullptr) {
    CPoint origin(0, 0);
    // The parent's ClientToScreen calls its own GetWindowRect, so offsets add up through all
    // ancestors. A child at (10, 20) in a top-level window at (100, 50) is at (110, 70) on the
    // screen.
    parent_->ClientToScreen(&origin);
    r.OffsetRect(origin);
  }
  *rect = r;
}

void CWnd::GetClientRect(LPRECT rect) const {
  // The model has no frame or title bar, so the client area is as large as the window and shares
  // its top left corner.
  if (rect != nullptr) *rect = CRect(0, 0, rect_.Width(), rect_.Height());
}

void CWnd::ClientToScreen(LPPOINT point) const {
  if (point == nullptr) return;
  CRect screen;
  GetWindowRect(&screen);
  point->x += screen.left;
  point->y += screen.top;
}

void CWnd::ClientToScreen(LPRECT rect) const {
  if (rect == nullptr) return;
  CPoint origin(0, 0);
  ClientToScreen(&origin);
  rect->left += origin.x, rect->right += origin.x, rect->top += origin.y, rect->bottom += origin.y;
}

void CWnd::ScreenToClient(LPPOINT point) const {
  if (point == nullptr) return;
  CPoint origin(0, 0);
  ClientToScreen(&origin);
  point->x -= origin.x;
  point->y -= origin.y;
}

void CWnd::ScreenToClient(LPRECT rect) const {
  if (rect == nullptr) return;
  CPoint origin(0, 0);
  ClientToScreen(&origin);
  rect->left -= origin.x, rect->right -= origin.x, rect->top -= origin.y, rect->bottom -= origin.y;
}

void CWnd::place(const RECT &rect) {
  rect_ = rect;
  // Without a window the rectangle is only remembered.
  if (m_hWnd != nullptr) pui::service().window_place(m_hWnd, rect_);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  place(CRect(x, y, x + width, y + height));
  // This only marks the window as invalid; the redraw waits for UpdateWindow.
  if (repaint) Invalidate(TRUE);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  if (rect != nullptr) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd *, int x, int y, int cx, int cy, UINT flags) {
  if (m_hWnd == nullptr) return FALSE;
  CRect r = rect_;
  if ((flags & SWP_NOMOVE) == 0) r.MoveToXY(x, y);
  // The size is applied from the corner already moved: (10, 10, 30, 20) with position (0, 0) and
  // size 50 by 40 becomes (0, 0, 50, 40).
  if ((flags & SWP_NOSIZE) == 0) r.SetRect(r.left, r.top, r.left + cx, r.top + cy);
  if (r != rect_) place(r);
  if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  return TRUE;
}

// The result is the earlier visibility, not success. Without a window nothing changes.
BOOL CWnd::ShowWindow(int command) {
  const BOOL was = visible_ ? TRUE : FALSE;
  if (m_hWnd == nullptr) return was;
  visible_ = command != SW_HIDE;
  pui::service().window_show(m_hWnd, visible_);
  return was;
}

BOOL CWnd::IsWindowVisible() const {
  if (m_hWnd == nullptr || !visible_) return FALSE;
  // A window counts as visible only if every ancestor is visible too.
  return parent_ == nullptr || parent_->IsWindowVisible();
}

void CWnd::Invalidate(BOOL) {
  if (m_hWnd != nullptr) invalid_ = true;
}

void CWnd::UpdateWindow() {
  // A hidden window keeps its invalid mark, so an UpdateWindow after it is shown still redraws it.
  if (m_hWnd == nullptr || !invalid_ || !visible_) return;
  invalid_ = false;
  ++paint_count_;
  pui::service().window_redraw(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT, void *, UINT flags) {
  if (m_hWnd == nullptr) return FALSE;
  if (flags & RDW_INVALIDATE) invalid_ = true;
  if (flags & RDW_UPDATENOW) UpdateWindow();
  return TRUE;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return m_hWnd != nullptr && pui::post_message(m_hWnd, message, wparam, lparam) ? TRUE : FALSE;
}

// The call runs at once on the calling thread and does not need a window, unlike PostMessage.
LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) { return WindowProc(message, wparam, lparam); }

LRESULT CWnd::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

void CWnd::DescribeWidget(pui::WidgetContent &) const {}

bool CWnd::SyncWidget() {
  // Returning early lets setters call this before the window exists; CreateWnd sends the collected
  // state later.
  if (m_hWnd == nullptr) return false;
  pui::WidgetContent content;
  content.parent = parent_ != nullptr ? parent_->m_hWnd : nullptr;
  content.rect = rect_;
  content.visible = visible_;
  content.keep_above = (ex_style_ & WS_EX_TOPMOST) != 0;
  content.text = text_.GetString();
  // The override runs after the common fields are filled, so a control can add to them or replace
  // them.
  DescribeWidget(content);
  return pui::service().widget_update(m_hWnd, content);
}
