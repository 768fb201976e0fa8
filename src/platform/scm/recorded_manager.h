#pragma once
// A service manager that answers from unit states a test sets and records every request, so that
// the waiting loop and the decisions can be checked without systemd.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scm/manager.h"

namespace hostkit::platform::scm {

class RecordedManager {
 public:
  struct Unit {
    std::string load = "loaded";
    std::string active = "inactive";
    // The ActiveState answers after an accepted start or stop, one per query; the last one stays.
    std::deque<std::string> after_start{"active"};
    std::deque<std::string> after_stop{"inactive"};
    std::deque<std::string> pending{};  // what the queries answer next (set by a start or stop)
  };

  bool reachable = true;  // false: connecting fails
  std::map<std::string, Unit> units;

  // Requests in order: "connect HOST", "load UNIT", "state UNIT", "start UNIT", "stop UNIT",
  // "reload", "enable UNIT", "disable UNIT", "mask UNIT", "unmask UNIT".
  std::vector<std::string> calls() const;
  void clear_calls();

  // Installs this manager as the one every connection reaches, while the object lives.
  class Use {
   public:
    explicit Use(RecordedManager &manager);

   private:
    ScopedManagerConnector connector_;
  };

 private:
  friend class RecordedConnection;
  void record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace hostkit::platform::scm
