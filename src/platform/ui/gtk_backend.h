#pragma once
// The GTK 3 backend of the UI service.
#include <memory>

#include "platform/ui/service.h"

namespace hostkit::platform::ui {

// Starts GTK on the calling thread (which becomes the UI thread) and answers the backend, or
// null when GTK cannot start (no display, or a build without GTK).
std::unique_ptr<Service> make_gtk_service();

}  // namespace hostkit::platform::ui
