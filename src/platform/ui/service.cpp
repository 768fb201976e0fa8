/*
 * Decides which backend serves the process's UI calls. service() prefers the override that a
 * ScopedService installed and otherwise falls back to chosen(), which reads the setting and the
 * display variables once and keeps the result.
 */
#include "platform/ui/service.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <hostkit/settings.h>

#include "platform/ui/gtk_backend.h"
#include "platform/ui/headless.h"

namespace hostkit::platform::ui {
namespace {

// Guards g_override only; the language itself makes the initialisation of the static in chosen()
// run once.
std::mutex g_lock;
Service *g_override = nullptr;

bool has_display() {
  const char *x = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty text counts as no display.
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::string display_names() {
  std::string names;
  for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char *value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    // With both set, the result reads like "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0".
    names += std::string(names.empty() ? "" : ", ") + variable + "=" + value;
  }
  return names.empty() ? "no display is set" : names;
}

struct Chosen {
  Service *backend = nullptr;
  std::string headless_reason;
};

// The process's backend, chosen once at first use. When GTK was wanted but cannot be had, the
// reason goes to standard error once, so a host whose dialogs never appear is told why.
const Chosen &chosen() {
  // The backend is never deleted here, so references from service() stay valid until the process
  // ends.
  static const Chosen made = [] {
    Chosen c;
    const std::string wanted = settings::value_or("ui_backend", "auto");
    // "gtk" is tried even without a display; a value other than "gtk" and "headless" behaves like
    // "auto".
    if (wanted == "gtk" || (wanted != "headless" && has_display())) {
      std::string why;
      c.backend = make_gtk_service(&why).release();
      if (c.backend == nullptr) {
        c.headless_reason = why + " (" + display_names() + ")";
        std::fprintf(stderr, "hostkit: no dialogs can be shown, the user interface is headless: %s\n",
                     c.headless_reason.c_str());
      }
    } else {
      c.headless_reason = wanted == "headless" ? "the setting ui_backend is \"headless\"" : "no display is set";
    }
    if (c.backend == nullptr) c.backend = new HeadlessService();
    return c;
  }();
  return made;
}

}  // namespace

Service &service() {
  {
    // The inner scope frees the lock before chosen() runs, so starting GTK does not hold it.
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_override != nullptr) return *g_override;
  }
  return *chosen().backend;
}

const std::string &headless_reason() { return chosen().headless_reason; }

ScopedService::ScopedService(Service &backend) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Remembering the previous override allows nesting, provided scopes end in reverse order of
  // their creation.
  previous_ = g_override;
  g_override = &backend;
}

ScopedService::~ScopedService() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_override = previous_;
}

}  // namespace hostkit::platform::ui
