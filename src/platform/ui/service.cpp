#include "platform/ui/service.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <hostkit/settings.h>

#include "platform/ui/gtk_backend.h"
#include "platform/ui/headless.h"

namespace hostkit::platform::ui {
namespace {

std::mutex g_lock;
Service *g_override = nullptr;

bool has_display() {
  const char *x = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The process's backend, chosen once at first use.
Service &chosen() {
  static Service *backend = [] {
    const std::string wanted = settings::value_or("ui_backend", "auto");
    Service *made = nullptr;
    if (wanted == "gtk" || (wanted != "headless" && has_display())) made = make_gtk_service().release();
    if (made == nullptr) made = new HeadlessService();
    return made;
  }();
  return *backend;
}

}  // namespace

Service &service() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_override != nullptr) return *g_override;
  }
  return chosen();
}

ScopedService::ScopedService(Service &backend) {
  std::lock_guard<std::mutex> hold(g_lock);
  previous_ = g_override;
  g_override = &backend;
}

ScopedService::~ScopedService() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_override = previous_;
}

}  // namespace hostkit::platform::ui
