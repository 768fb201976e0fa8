#pragma once
// A process-wide slot for a stand-in of an interface (a backend): a Replaceable<Interface>::Scoped
// object puts its replacement in for its lifetime and the previous occupant back when it goes
// (tests). Not nestable across threads: install it before starting threads that use the interface.
#include <atomic>

namespace hostkit::compat {

template <typename Interface>
class Replaceable {
 public:
  // The replacement in force, or nullptr when none is installed.
  static Interface *installed() { return slot().load(std::memory_order_acquire); }

  class Scoped {
   public:
    explicit Scoped(Interface &replacement) : previous_(slot().exchange(&replacement, std::memory_order_acq_rel)) {}
    ~Scoped() { slot().store(previous_, std::memory_order_release); }
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;

   private:
    Interface *previous_;
  };

 private:
  static std::atomic<Interface *> &slot() {
    static std::atomic<Interface *> installed{nullptr};
    return installed;
  }
};

}  // namespace hostkit::compat
