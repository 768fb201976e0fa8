/*
 * Puts notification-area icons on the desktop through the StatusNotifierItem D-Bus protocol.
 * Adding an icon opens a connection of its own, exports an object on it and registers its name
 * with the watcher. From then on BusSource serves the connections from the thread's message waits:
 * property reads are answered from the Item, and clicks are posted to the owner window as
 * messages. The tray's map owns the items, whose addresses sd-bus holds as callback data, so a
 * connection has to be closed before its item is freed.
 */
#include "platform/ui/status_notifier.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include <hostkit/compat/utf.h>

#include "platform/ui/message_queue.h"

namespace hostkit::platform::ui {
namespace {

constexpr const char *kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char *kWatcherPath = "/StatusNotifierWatcher";
constexpr const char *kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char *kItemPath = "/StatusNotifierItem";

struct Item {
  TrayIcon icon;
  std::string name;     // utf-8 copies, as the properties hand them out
  std::string tip;
  // The getters read these texts at the time of each request, so changing them is enough to change
  // later replies.
  std::string icon_name;
  sd_bus *bus = nullptr;  // the icon's own connection: one bus name per connection and item
  sd_bus_slot *slot = nullptr;
};

// The posted message carries the icon's id and then the mouse message, such as kWmLButtonUp for
// Activate. The call is answered even when callback_message is 0, so that the sender is not left
// waiting for a reply. The coordinates it passes are not read.
int post_click(sd_bus_message *message, void *data, sd_bus_error *, UINT mouse) {
  const Item &item = *static_cast<Item *>(data);
  if (item.icon.callback_message != 0) post_message(item.icon.owner, item.icon.callback_message, item.icon.id, mouse);
  return sd_bus_reply_method_return(message, "");
}
int on_activate(sd_bus_message *m, void *d, sd_bus_error *e) { return post_click(m, d, e, kWmLButtonUp); }
int on_context_menu(sd_bus_message *m, void *d, sd_bus_error *e) { return post_click(m, d, e, kWmRButtonUp); }
int on_secondary(sd_bus_message *m, void *d, sd_bus_error *e) { return post_click(m, d, e, kWmMButtonUp); }
int on_scroll(sd_bus_message *m, void *, sd_bus_error *) { return sd_bus_reply_method_return(m, ""); }

// The table's offsets are 0, so data is the Item itself. A property added to the table with this
// getter needs a branch here, or reading it fails with -EINVAL.
int get_text(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply, void *data,
             sd_bus_error *) {
  const Item &item = *static_cast<Item *>(data);
  const std::string p = property;
  if (p == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (p == "Id") return sd_bus_message_append(reply, "s", item.name.c_str());
  if (p == "Title") return sd_bus_message_append(reply, "s", item.tip.c_str());
  if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (p == "IconName") return sd_bus_message_append(reply, "s", item.icon_name.c_str());
  return -EINVAL;
}

// Builds the structure field by field in the order of its signature; after a failure the remaining
// steps are skipped and the error is returned.
int get_tooltip(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *data, sd_bus_error *) {
  const Item &item = *static_cast<Item *>(data);
  // (icon name, icon pixmaps, title, description)
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", item.icon_name.c_str());
  // The 0 is the array's element count, so no pixmap values follow it.
  if (r >= 0) r = sd_bus_message_append(reply, "a(iiay)", 0);
  if (r >= 0) r = sd_bus_message_append(reply, "ss", item.tip.c_str(), "");
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int get_false(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *) {
  return sd_bus_message_append(reply, "b", 0);
}
int get_zero(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *, sd_bus_error *) {
  return sd_bus_message_append(reply, "i", 0);
}

// sd-bus goes on using this table after registration, so it needs static lifetime. The properties
// marked CONST must not change while the icon exists; the title, icon name and tooltip, which
// modify() can change, are marked as invalidated instead.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("Status", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_text, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_tooltip, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", get_zero, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", on_secondary, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", on_context_menu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", on_scroll, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// Serves the icons' connections from the owning thread's message waits.
class BusSource : public PollSource {
 public:
  // Keeps a reference to the tray's map, so icons added or removed later are seen at the next
  // wait.
  explicit BusSource(std::map<std::pair<HWND, UINT>, std::unique_ptr<Item>> &items) : items_(items) {}
  void prepare(std::vector<pollfd> &fds, int &timeout_ms) override {
    // Rebuilt for every wait, to match the descriptors handed out this time.
    served_.clear();
    for (auto &[key, item] : items_) {
      const int fd = sd_bus_get_fd(item->bus);
      const int events = sd_bus_get_events(item->bus);
      // A negative value is an error from sd-bus; that connection is left out of this round, for
      // dispatch too.
      if (fd < 0 || events < 0) continue;
      fds.push_back(pollfd{fd, static_cast<short>(events), 0});
      served_.push_back(item->bus);
      uint64_t usec = 0;
      // sd-bus gives an absolute time in microseconds on the monotonic clock, with UINT64_MAX for
      // no deadline, hence the comparison with the same clock below.
      if (sd_bus_get_timeout(item->bus, &usec) >= 0 && usec != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t now_usec = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
        // Rounds up, so 1500 microseconds left become 2 ms; rounding down would wake the wait
        // before the deadline. A deadline already passed gives 0.
        const int wanted = usec <= now_usec ? 0 : static_cast<int>((usec - now_usec + 999) / 1000);
        // A negative timeout_ms means no limit so far; otherwise the shortest wait wins.
        if (timeout_ms < 0 || wanted < timeout_ms) timeout_ms = wanted;
      }
    }
  }
  // The poll results are not needed: sd_bus_process finds out itself what is pending, including
  // timeouts that make no descriptor ready. Each connection is processed until nothing is left or
  // an error comes back.
  bool dispatch(std::span<const pollfd>) override {
    bool handled = false;
    for (sd_bus *bus : served_) {
      // Only connections that still belong to an icon.
      bool live = false;
      // An icon may have been removed since prepare, leaving a dangling pointer in served_; it is
      // only compared with the map until a match shows that it is live.
      for (auto &[key, item] : items_) live = live || item->bus == bus;
      if (!live) continue;
      while (sd_bus_process(bus, nullptr) > 0) handled = true;
    }
    return handled;
  }

 private:
  std::map<std::pair<HWND, UINT>, std::unique_ptr<Item>> &items_;
  std::vector<sd_bus *> served_;
};

bool host_registered(sd_bus *bus) {
  // An int, not a bool, because sd-bus writes type 'b' through an int pointer.
  int registered = 0;
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
  const int r = sd_bus_get_property_trivial(bus, kWatcher, kWatcherPath, kWatcher, "IsStatusNotifierHostRegistered",
                                            &error, 'b', &registered);
  sd_bus_error_free(&error);
  // A failed read, for instance with no watcher on the bus, counts as no host.
  return r >= 0 && registered != 0;
}

// Releases the slot before its connection. Clearing both pointers makes a second call harmless,
// and the null checks let it take an item that was only partly set up.
void close_item(Item &item) {
  if (item.slot != nullptr) sd_bus_slot_unref(item.slot);
  if (item.bus != nullptr) sd_bus_flush_close_unref(item.bus);
  item.slot = nullptr;
  item.bus = nullptr;
}

}  // namespace

struct StatusNotifierTray::State {
  // Declared before source, which binds a reference to it and is destroyed first.
  std::map<std::pair<HWND, UINT>, std::unique_ptr<Item>> items;
  BusSource source{items};
  // Set at the first successful add and kept until destruction, even when no icon remains, so the
  // source is registered once.
  bool joined = false;
  unsigned serial = 0;
};

StatusNotifierTray::StatusNotifierTray() : state_(std::make_unique<State>()) {}

StatusNotifierTray::~StatusNotifierTray() {
  // Leaves the message waits first, so that they no longer reach the connections closed below.
  if (state_->joined) remove_poll_source(&state_->source);
  for (auto &[key, item] : state_->items) close_item(*item);
}

bool StatusNotifierTray::add(const TrayIcon &icon) {
  const auto key = std::make_pair(icon.owner, icon.id);
  // A second add for the same owner and id fails and leaves the existing icon as it is; changes go
  // through modify().
  if (state_->items.count(key) != 0) return false;
  auto item = std::make_unique<Item>();
  item->icon = icon;
  item->tip = compat::to_utf8(icon.tip);
  item->icon_name = icon.icon_name.empty() ? "application-x-executable" : compat::to_utf8(icon.icon_name);
  // Opens a new connection instead of sharing the default one, which lets remove() drop a single
  // icon's name by closing it.
  if (sd_bus_open_user(&item->bus) < 0) return false;
  // No notification area: nobody would show the icon.
  if (!host_registered(item->bus)) {
    close_item(*item);
    return false;
  }
  // The process id and a rising serial keep names apart: process 4242 gets the endings "-4242-1",
  // then "-4242-2". A failed registration uses up its number too.
  item->name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++state_->serial);
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
  // The order matters: the object and the name must exist before the watcher hears of them, since
  // it or the panel may query the item at once. The chain stops at the first failure. The item's
  // address stays valid when the unique_ptr moves into the map below.
  bool ok = sd_bus_add_object_vtable(item->bus, &item->slot, kItemPath, kItemInterface, kItemVtable, item.get()) >= 0 &&
            sd_bus_request_name(item->bus, item->name.c_str(), 0) >= 0 &&
            sd_bus_call_method(item->bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", &error,
                               nullptr, "s", item->name.c_str()) >= 0;
  sd_bus_error_free(&error);
  if (!ok) {
    close_item(*item);
    return false;
  }
  state_->items.emplace(key, std::move(item));
  if (!state_->joined) {
    add_poll_source(&state_->source);
    state_->joined = true;
  }
  return true;
}

bool StatusNotifierTray::modify(const TrayIcon &icon) {
  auto it = state_->items.find({icon.owner, icon.id});
  if (it == state_->items.end()) return false;
  Item &item = *it->second;
  item.icon.callback_message = icon.callback_message;
  item.tip = compat::to_utf8(icon.tip);
  // An empty icon name keeps the current icon, whereas an empty tip does replace the old one.
  if (!icon.icon_name.empty()) item.icon_name = compat::to_utf8(icon.icon_name);
  // The signals carry no values; listeners read the properties again, so the texts have to be
  // updated first.
  sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewToolTip", "");
  sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewIcon", "");
  sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewTitle", "");
  // Sends the signals now instead of leaving them queued until the next message wait.
  sd_bus_flush(item.bus);
  return true;
}

bool StatusNotifierTray::remove(HWND owner, UINT id) {
  auto it = state_->items.find({owner, id});
  if (it == state_->items.end()) return false;
  // Closing the connection drops its bus name; the watcher forgets the item then.
  close_item(*it->second);
  // Only after close_item: Item has no destructor that would release its connection.
  state_->items.erase(it);
  return true;
}

// Gives an empty text when there is no such icon.
std::string StatusNotifierTray::bus_name(HWND owner, UINT id) const {
  auto it = state_->items.find({owner, id});
  return it == state_->items.end() ? std::string() : it->second->name;
}

}  // namespace hostkit::platform::ui
