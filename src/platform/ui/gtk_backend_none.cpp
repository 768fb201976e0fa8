// Until the GTK backend is built, no display is used: the choice falls back to headless.
#include "platform/ui/gtk_backend.h"

namespace hostkit::platform::ui {

std::unique_ptr<Service> make_gtk_service() { return nullptr; }

}  // namespace hostkit::platform::ui
