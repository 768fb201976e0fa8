// The tray icon as a StatusNotifierItem, on a private session bus with a fake notification area.
#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/message_queue.h"
#include "platform/ui/status_notifier.h"
#include "support/bounded_wait.h"
#include "support/private_bus.h"

namespace ui = hostkit::platform::ui;

namespace {

const std::string kWatcherTemplate = std::string(HOSTKIT_UI_FAKES) + "/status_notifier_watcher.py";

struct Seen {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// Global because Record is registered as a plain function and has no object to write to. Entries
// outlive a test, so the fixture clears them.
std::vector<Seen> g_seen;
LRESULT Record(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
  g_seen.push_back({message, wparam, lparam});
  return 0;
}

// Another client of the bus, as the desktop's panel is: calls a method of the icon from its own
// thread while this thread serves the icon in its message waits.
class Panel {
 public:
  // Opens a connection separate from the icon's. It must be marked as a bus client before the
  // start, so that it says Hello and gets a name of its own; a failed start shows only through
  // ok().
  explicit Panel(const std::string &address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    ok_ = sd_bus_start(bus_) >= 0;
  }
  ~Panel() { sd_bus_flush_close_unref(bus_); }
  bool ok() const { return ok_; }

  // Runs `call` on a thread while this thread waits on its message queue; answers the call's result.
  template <class Call>
  int serve_while(Call call) {
    // Set after `result`, so the waiting loop ends once the call has returned.
    std::atomic<bool> done{false};
    int result = 0;
    std::thread caller([&] {
      result = call(bus_);
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + hostkit::test::kPatience;
    while (!done && std::chrono::steady_clock::now() < deadline) ui::wait_message(20);
    // The join comes before `result` is read and before the locals captured by reference go out of
    // scope, also when the loop stopped at its deadline.
    caller.join();
    return result;
  }

  // A failed read gives an empty string, since `text` then stays null. On success sd-bus hands
  // over an allocated string, which is copied and freed here.
  std::string text_property(const std::string &name, const char *property) {
    std::string value;
    serve_while([&](sd_bus *bus) {
      char *text = nullptr;
      sd_bus_error error = SD_BUS_ERROR_NULL;
      const int r = sd_bus_get_property_string(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                               property, &error, &text);
      if (text != nullptr) value = text;
      free(text);
      sd_bus_error_free(&error);
      return r;
    });
    return value;
  }

  // Answers sd-bus's result, negative on failure. The two integers are the x and y position that
  // these methods take; the reply is awaited but not kept.
  int click(const std::string &name, const char *method) {
    return serve_while([&](sd_bus *bus) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      const int r = sd_bus_call_method(bus, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                       &error, nullptr, "ii", 10, 20);
      sd_bus_error_free(&error);
      return r;
    });
  }

 private:
  sd_bus *bus_ = nullptr;
  bool ok_ = false;
};

// The window handle is just the address of `storage`, enough to key the registration to Record.
// The fixture outlives a tray declared in a test body, so the owner is still registered when that
// tray is destroyed.
struct TrayBus : ::testing::Test {
  hostkit::test::PrivateBus bus{hostkit::test::PrivateBus::Kind::session};
  HWND__ storage{};
  HWND owner = &storage;
  TrayBus() {
    g_seen.clear();
    ui::register_window(owner, &Record);
  }
  ~TrayBus() override { ui::unregister_window(owner); }
};

}  // namespace

TEST_F(TrayBus, AddRegistersTheItemAndClicksReachTheOwnersQueue) {
  ASSERT_TRUE(bus.ok());
  ASSERT_TRUE(bus.start_mock(kWatcherTemplate, "org.kde.StatusNotifierWatcher"));
  ui::StatusNotifierTray tray;
  ASSERT_TRUE(tray.add(ui::TrayIcon{owner, 9, 0x0401, L"主程序 running", L"network-server"}));
  EXPECT_FALSE(tray.add(ui::TrayIcon{owner, 9, 0x0401, L"again", L""}));  // one icon per id
  const std::string name = tray.bus_name(owner, 9);
  ASSERT_FALSE(name.empty());
  // Polled rather than read once, so a log entry that appears a little later still counts. The
  // item's own bus name must be in the call, not just the method.
  EXPECT_TRUE(hostkit::test::WaitUntil([&] {
    for (const auto &c : bus.calls("org.kde.StatusNotifierWatcher")) {
      if (c.find("RegisterStatusNotifierItem") != std::string::npos && c.find(name) != std::string::npos) return true;
    }
    return false;
  }));

  Panel panel(bus.address());
  ASSERT_TRUE(panel.ok());
  EXPECT_EQ(panel.text_property(name, "Title"), "主程序 running");
  EXPECT_EQ(panel.text_property(name, "IconName"), "network-server");
  EXPECT_EQ(panel.text_property(name, "Status"), "Active");

  struct Case {
    const char *method;
    LPARAM mouse;
  } clicks[] = {{"Activate", ui::kWmLButtonUp}, {"ContextMenu", ui::kWmRButtonUp}, {"SecondaryActivate", ui::kWmMButtonUp}};
  for (const auto &c : clicks) {
    // Emptied for each click, so that a size of 1 below proves one message per click.
    g_seen.clear();
    ASSERT_GE(panel.click(name, c.method), 0) << c.method;
    ui::Message m{};
    // Record runs when the message is dispatched, not when the panel's call returns, so the
    // message is waited for, taken and dispatched by hand. For "ContextMenu" it then holds message
    // 0x0401 and id 9, both as given to add, with the right button's release in lparam.
    ASSERT_TRUE(ui::wait_message(10000));
    ASSERT_TRUE(ui::peek_message(m, true));
    ui::dispatch_message(m);
    ASSERT_EQ(g_seen.size(), 1u) << c.method;
    EXPECT_EQ(g_seen[0].message, 0x0401u);
    EXPECT_EQ(g_seen[0].wparam, 9u);
    EXPECT_EQ(g_seen[0].lparam, c.mouse);
  }

  ASSERT_TRUE(tray.modify(ui::TrayIcon{owner, 9, 0x0402, L"changed", L""}));
  EXPECT_EQ(panel.text_property(name, "Title"), "changed");
  EXPECT_EQ(panel.text_property(name, "IconName"), "network-server");  // no new icon given: kept

  // Once removed, the id is unknown: a second remove and a modify both answer false.
  ASSERT_TRUE(tray.remove(owner, 9));
  EXPECT_FALSE(tray.remove(owner, 9));
  EXPECT_FALSE(tray.modify(ui::TrayIcon{owner, 9, 0, L"", L""}));
  // The item's name must leave the bus as well; the wait allows for the daemon learning of it
  // later.
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return !bus.has_owner(name); }));
}

TEST_F(TrayBus, NoNotificationAreaMeansNoIcon) {
  ASSERT_TRUE(bus.ok());
  ui::StatusNotifierTray tray;
  EXPECT_FALSE(tray.add(ui::TrayIcon{owner, 1, 0x401, L"tip", L""}));  // no watcher on the bus
  // The same tray tries again with the same id, now with a watcher that reports no host. The empty
  // bus name afterwards shows that neither failed add left an icon behind.
  ASSERT_TRUE(bus.start_mock(kWatcherTemplate, "org.kde.StatusNotifierWatcher", "{\"host\": false}"));
  EXPECT_FALSE(tray.add(ui::TrayIcon{owner, 1, 0x401, L"tip", L""}));  // a watcher, but no panel shows items
  EXPECT_EQ(tray.bus_name(owner, 1), "");
}

// Does not use the fixture, which would start a bus. The address names a socket that does not
// exist, so connecting fails instead of reaching the desktop's bus.
TEST(TrayNoBus, NoSessionBusMeansNoIcon) {
  hostkit::test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hostkit-test-bus");
  ui::StatusNotifierTray tray;
  EXPECT_FALSE(tray.add(ui::TrayIcon{nullptr, 1, 0, L"", L""}));
}
