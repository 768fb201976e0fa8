#pragma once
// The scripted UI service in force for one test, and a parent dialog to hang controls on.
#include <gtest/gtest.h>
#include <hostkit/ui.h>

#include "platform/ui/scripted.h"

namespace hostkit::test {

struct ScriptedUi : ::testing::Test {
  platform::ui::ScriptedService script;
  platform::ui::ScopedService use{script};
  ~ScriptedUi() override { hostkit::ui::ClearResources(); }
  // The ops recorded, in order, without the cursor look-ups.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto &c : script.calls()) {
      if (c.op != "cursor_position") out.push_back(c.op);
    }
    return out;
  }
};

}  // namespace hostkit::test
