#pragma once
// The GTK 3 backend of the UI service. Its GTK half is a module of its own (gtk_module.h), loaded
// here on first use; the library keeps the thread check, the tray icon and the drive map.
#include <memory>
#include <string>

#include "platform/ui/service.h"

namespace hostkit::platform::ui {

// Loads the GTK module from gtk_module_folder(), starts GTK on the calling thread (which becomes
// the UI thread) and answers the backend; null when the module, GTK's libraries or a display are
// missing (the caller then goes headless), with `why` (when given) saying which.
std::unique_ptr<Service> make_gtk_service(std::string *why = nullptr);
// The same with the module looked for in `folder` (an absolute path; anything else is refused).
std::unique_ptr<Service> make_gtk_service(const std::string &folder, std::string *why = nullptr);
// The folder of the object that holds this code: libhostkit.so's, or the program's when it links
// the static library. "" when it cannot be told.
std::string gtk_module_folder();

}  // namespace hostkit::platform::ui
