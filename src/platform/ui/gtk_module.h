#pragma once
// The GTK half of the GTK backend lives in a module of its own, libhostkit-ui-gtk.so.0, installed
// beside the library and loaded with dlopen on the first use of the UI service with a display
// (gtk_backend.cpp). So the library itself needs none of GTK's libraries: a service on a machine
// without a desktop loads it without them, and without the module (or GTK) the UI is headless.
//
// The module cannot link the library (a host that links the static library would then hold two
// of its message-queue registries), so what it needs of the library is handed to it here; what
// it gives is a Service for the calls that GTK answers and GLib's main context as a poll source.
// The library keeps the rest: the thread check, the tray icon (sd-bus) and paths (drive map).
#include <string>
#include <string_view>

#include "platform/ui/message_queue.h"
#include "platform/ui/service.h"

namespace hostkit::platform::ui {

// Raised when this interface changes, so a module of another build is refused.
constexpr int kGtkModuleVersion = 2;
constexpr const char *kGtkModuleFile = "libhostkit-ui-gtk.so.0";
constexpr const char *kGtkModuleEntry = "hostkit_ui_gtk_start";

// What the library lends the module.
struct GtkModuleHost {
  std::string (*to_utf8)(std::wstring_view text);
  std::wstring (*from_utf8)(std::string_view text);
  bool (*post_message)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

// What a started module gives. Both live until the process ends (GTK cannot be shut down).
// The service is called on the UI thread only; its requests' folders are already Linux paths;
// its tray calls answer false (the library serves the tray). When the module cannot start,
// `failure` says why (a static text).
struct GtkModule {
  Service *service = nullptr;
  PollSource *main_context = nullptr;
  const char *failure = nullptr;
};

// extern "C" bool hostkit_ui_gtk_start(int version, const GtkModuleHost *host, GtkModule *out):
// starts GTK on the calling thread; false for another version or when GTK cannot start (no
// display), with `out->failure` set for the latter. `host` must outlive the module.
using GtkModuleStart = bool (*)(int version, const GtkModuleHost *host, GtkModule *out);

}  // namespace hostkit::platform::ui
