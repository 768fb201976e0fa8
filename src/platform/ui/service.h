#pragma once
// The UI service: the few things the library asks of a windowing system (message boxes, file and
// folder choosers, the run dialog, clipboard text, the notification-area icon, window operations
// and pop-up menus), behind one narrow interface with three backends chosen at run time:
//
//   gtk       real dialogs and widgets (needs a display); the default when one is there
//   headless  the nothing-chosen answers; a message box writes its text to standard error and
//             answers 0 (never a consent); an in-process clipboard
//   scripted  for tests: records every call with its arguments and answers from a queue
//
// The setting `ui_backend` (HOSTKIT_UI_BACKEND) forces "gtk" or "headless"; unset or "auto" picks
// GTK when $DISPLAY or $WAYLAND_DISPLAY is set and GTK starts, headless otherwise. A test installs
// a backend of its own for a while with ScopedService (see scripted.h).
//
// Every call runs on the calling thread, which must be the host's user-interface thread; dialogs
// are modal, as on Windows.
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/geometry.h>
#include <hostkit/compat/types.h>

namespace hostkit::platform::ui {

constexpr UINT kWmUserBase = 0x0400;  // WM_USER

// MessageBoxW type bits and answers, with the Windows values.
constexpr UINT kMbOk = 0x0, kMbOkCancel = 0x1, kMbAbortRetryIgnore = 0x2, kMbYesNoCancel = 0x3, kMbYesNo = 0x4,
               kMbRetryCancel = 0x5, kMbButtonsMask = 0xF;
constexpr UINT kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInformation = 0x40,
               kMbIconMask = 0xF0;
constexpr UINT kMbDefButton1 = 0x000, kMbDefButton2 = 0x100, kMbDefButton3 = 0x200, kMbDefButtonMask = 0xF00;
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

// The answers of a box's buttons in order (OK/Cancel: 1, 2), and the default button's index.
// Inline: the GTK module (gtk_module.h) uses them too.
inline std::vector<int> message_box_buttons(UINT type) {
  switch (type & kMbButtonsMask) {
    case kMbOkCancel: return {kIdOk, kIdCancel};
    case kMbAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
    case kMbYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
    case kMbYesNo: return {kIdYes, kIdNo};
    case kMbRetryCancel: return {kIdRetry, kIdCancel};
    default: return {kIdOk};
  }
}
inline int message_box_default_index(UINT type) {
  const int wanted = static_cast<int>((type & kMbDefButtonMask) >> 8);
  const int count = static_cast<int>(message_box_buttons(type).size());
  return wanted < count ? wanted : 0;  // as Windows: a default beyond the last button is the first
}

// One entry of a file chooser's filter: "XML files (*.XML)" with its patterns {"*.XML"}.
struct FileFilter {
  std::wstring name;
  std::vector<std::wstring> patterns;
};

struct FileRequest {
  bool open = true;                   // open (true) or save
  bool multiple = false;              // open only: several files may be chosen
  bool confirm_overwrite = true;      // save only: ask before replacing an existing file
  std::wstring title;                 // empty: the toolkit's own
  std::wstring folder;                // initial folder; empty: the toolkit's choice
  std::wstring file_name;             // initial name; empty: none
  std::wstring default_extension;     // without the dot; empty: none
  std::vector<FileFilter> filters;    // empty: every file
  HWND owner = nullptr;
};

struct FolderRequest {
  std::wstring prompt;
  std::wstring folder;                // pre-selected folder (no trailing separator); empty: none
  bool new_style = false;             // resizable, with an edit box
  HWND owner = nullptr;
};

struct RunRequest {
  std::wstring title;
  std::wstring prompt;
  std::wstring folder;                // working folder for the command; empty: the caller's
  HICON icon = nullptr;
  HWND owner = nullptr;
};

struct TrayIcon {
  HWND owner = nullptr;               // window whose queue gets the callback message
  UINT id = 0;                        // the icon's id within the owner
  UINT callback_message = 0;          // 0: no messages
  std::wstring tip;
  std::wstring icon_name;             // icon-theme name or image file; empty: a generic icon
};

// A pop-up menu entry: a command, a separator (id 0, empty text) or a sub-menu.
struct MenuItem {
  UINT id = 0;
  std::wstring text;
  bool separator = false;
  bool disabled = false;
  bool checked = false;
  std::vector<MenuItem> children;
};

// What a model window shows, for the backend's real widget: the UI area fills it from its models
// after every change, and the backend makes the widget at the first update and brings it in step.
struct WidgetContent {
  enum class Kind { window, dialog, list, tree, combo, list_box, label, image };
  Kind kind = Kind::window;
  HWND parent = nullptr;              // null for a top-level window
  RECT rect{0, 0, 0, 0};              // parent's client coordinates (screen for top-level)
  bool visible = false;
  bool keep_above = false;
  std::wstring text;                  // caption, label text or the combo's current text
  std::wstring image;                 // icon-theme name or file, for images
  std::vector<std::wstring> columns;  // list headings
  struct Row {
    std::vector<std::wstring> cells;  // list cells; one text for tree rows, combo and list-box items
    int depth = 0;                    // tree rows: 0 at the root
    bool expanded = false;
    bool selected = false;
  };
  std::vector<Row> rows;
  int current = -1;                   // combo and list box selection
};

// What the user did to a widget; the backend posts it to the widget's window as a message.
constexpr UINT kWmWidgetSelect = kWmUserBase + 0x7F00;  // wparam: the row chosen (list, combo, list box)
constexpr UINT kWmWidgetClose = 0x0010;                  // WM_CLOSE: the window's close button

class Service {
 public:
  virtual ~Service() = default;
  virtual const char *name() const = 0;

  // MessageBoxW: `type` holds MB_* bits; answers the button pressed (IDOK, IDYES, ...), or 0
  // when the box cannot be shown.
  virtual int message_box(HWND owner, const std::wstring &text, const std::wstring &caption, UINT type) = 0;
  // The chosen paths (several only for a multiple open), or nullopt when cancelled or not shown.
  virtual std::optional<std::vector<std::wstring>> choose_file(const FileRequest &request) = 0;
  // The chosen folder's path (no trailing separator), or nullopt.
  virtual std::optional<std::wstring> choose_folder(const FolderRequest &request) = 0;
  // The command line the user typed, or nullopt when cancelled. Starting it is the caller's part.
  virtual std::optional<std::wstring> run_dialog(const RunRequest &request) = 0;

  // Plain text on the clipboard; false when it could not be placed.
  virtual bool set_clipboard_text(const std::wstring &text) = 0;
  // The clipboard's text ("" when it holds none), or nullopt when the clipboard cannot be read.
  virtual std::optional<std::wstring> clipboard_text() = 0;
  // True while the text this process placed is on a clipboard that other programs read from this
  // process (an X selection), so it stays pasteable only as long as the process serves it; false
  // once another program's text replaced it, and for clipboards that need no serving.
  virtual bool clipboard_served() { return false; }

  // The notification-area icon. tray_add fails when there is no notification area.
  virtual bool tray_add(const TrayIcon &icon) = 0;
  virtual bool tray_modify(const TrayIcon &icon) = 0;
  virtual bool tray_delete(HWND owner, UINT id) = 0;

  // Window operations on windows the backend shows (model windows shown through widget_update). Each answers false for a window it does not know; coordinates are the
  // screen's for top-level windows and the parent's client area for child windows.
  virtual bool window_place(HWND window, const RECT &rect) = 0;
  virtual bool window_show(HWND window, bool visible) = 0;
  virtual bool window_redraw(HWND window) = 0;
  virtual bool window_keep_above(HWND window, bool above) = 0;

  // Creates (at the first call) or updates the real widget of a model window; false when the
  // backend shows no widgets. widget_destroy removes it and its children.
  virtual bool widget_update(HWND window, const WidgetContent &content) = 0;
  virtual void widget_destroy(HWND window) = 0;

  // Shows a pop-up menu at `where` (screen) and answers the chosen command, 0 for none.
  virtual UINT popup_menu(HWND owner, const std::vector<MenuItem> &items, POINT where) = 0;
  // The pointer's screen position; {0, 0} when there is no pointer.
  virtual POINT cursor_position() = 0;
};

// The service in force for the process: an installed ScopedService, else the backend chosen at
// first use.
Service &service();
// Why the backend chosen at first use is the headless one ("" when it is GTK): no display, the
// setting, or what kept GTK from starting (the GTK module missing, GTK's libraries missing, a
// display GTK cannot open). Chooses the backend if that has not happened yet.
const std::string &headless_reason();

// Installs `backend` for the life of the object (process-wide), then puts the previous one back.
class ScopedService {
 public:
  explicit ScopedService(Service &backend);
  ~ScopedService();
  ScopedService(const ScopedService &) = delete;
  ScopedService &operator=(const ScopedService &) = delete;

 private:
  Service *previous_;
};

}  // namespace hostkit::platform::ui
