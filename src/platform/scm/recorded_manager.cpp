/*
 * Plays a service manager from a table of units held in memory. Installing it routes
 * connect_manager to a factory that hands out connections, and these share the one RecordedManager
 * by reference, so units and the call log outlast any single connection. A start or stop only
 * queues states; the state queries that follow step through them.
 */
#include "platform/scm/recorded_manager.h"

namespace hostkit::platform::scm {

class RecordedConnection : public Manager {
 public:
  explicit RecordedConnection(RecordedManager &m) : m_(m) {}

  std::optional<std::string> load_state(const std::string &unit) override {
    std::lock_guard lock(m_.mutex_);
    m_.calls_.push_back("load " + unit);
    auto it = m_.units.find(unit);
    return it == m_.units.end() ? "not-found" : it->second.load;
  }

  std::optional<std::string> active_state(const std::string &unit) override {
    std::lock_guard lock(m_.mutex_);
    m_.calls_.push_back("state " + unit);
    auto it = m_.units.find(unit);
    if (it == m_.units.end()) return "inactive";
    auto &pending = it->second.pending;
    if (!pending.empty()) {
      it->second.active = pending.front();
      // The last entry stays queued and is copied to active again on later queries. With
      // after_start {"activating", "active"}, the first query answers "activating", and the second
      // and later ones "active".
      if (pending.size() > 1) pending.pop_front();
    }
    return it->second.active;
  }

  bool start_unit(const std::string &unit) override { return job("start", unit, &RecordedManager::Unit::after_start); }
  bool stop_unit(const std::string &unit) override { return job("stop", unit, &RecordedManager::Unit::after_stop); }

  bool reload() override {
    m_.record("reload");
    return true;
  }
  bool enable(const std::string &unit) override { return file_op("enable", unit, nullptr); }
  bool disable(const std::string &unit) override { return file_op("disable", unit, nullptr); }
  bool mask(const std::string &unit) override { return file_op("mask", unit, "masked"); }
  bool unmask(const std::string &unit) override { return file_op("unmask", unit, "loaded"); }

 private:
  // The request is logged even when it is refused, as it is for an unknown or masked unit. Copying
  // the list drops what an earlier job left in pending and keeps after_start or after_stop for the
  // next job.
  bool job(const char *what, const std::string &unit, std::deque<std::string> RecordedManager::Unit::*after) {
    std::lock_guard lock(m_.mutex_);
    m_.calls_.push_back(std::string(what) + " " + unit);
    auto it = m_.units.find(unit);
    if (it == m_.units.end() || it->second.load != "loaded") return false;
    it->second.pending = it->second.*after;
    return true;
  }

  // Succeeds for unknown units too, without adding them to the table. A null load leaves LoadState
  // as it was.
  bool file_op(const char *what, const std::string &unit, const char *load) {
    std::lock_guard lock(m_.mutex_);
    m_.calls_.push_back(std::string(what) + " " + unit);
    auto it = m_.units.find(unit);
    if (load != nullptr && it != m_.units.end()) it->second.load = load;
    return true;
  }

  RecordedManager &m_;
};

std::vector<std::string> RecordedManager::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordedManager::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Takes the mutex itself, so code that already holds it must append to calls_ directly, as job
// does.
void RecordedManager::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

RecordedManager::Use::Use(RecordedManager &manager)
    : connector_([&manager](const std::string &host) -> std::unique_ptr<Manager> {
        // Logged before the reachable test, so failed attempts show up in calls() as well.
        manager.record("connect " + host);
        if (!manager.reachable) return nullptr;
        return std::make_unique<RecordedConnection>(manager);
      }) {}

}  // namespace hostkit::platform::scm
