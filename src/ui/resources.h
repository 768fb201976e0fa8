#pragma once
// Looking up the resource table (the setters are exported in <hostkit/ui.h>).
#include <optional>
#include <vector>

#include <hostkit/ui.h>

namespace hostkit::ui {

struct DialogTemplate {
  CString caption;
  int width = 0;
  int height = 0;
};

std::optional<std::vector<MenuEntry>> find_menu(UINT id);
std::optional<DialogTemplate> find_dialog(UINT id);

}  // namespace hostkit::ui
