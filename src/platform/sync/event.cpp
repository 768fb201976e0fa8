/*
 * Unnamed events: a flag under the waitable's mutex, reached through handles. Setting it wakes
 * waiters, and the consume step decides whether it stays set for the next one.
 */
#include <hostkit/compat/errors.h>
#include <hostkit/sync.h>

#include "platform/sync/waitable.h"

namespace hostkit::platform::sync {
namespace {

class Event final : public Waitable {
 public:
  Event(bool manual_reset, bool initial_state) : manual_reset_(manual_reset), set_(initial_state) {}

  void set() {
    std::lock_guard lock(mutex_);
    // Sets do not add up: two in a row on an auto-reset event leave one signal to take.
    if (set_) return;
    set_ = true;
    // A manual-reset event releases every waiter; an auto-reset one exactly one, which takes it.
    wake_locked(manual_reset_);
  }
  void reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }

 protected:
  bool signalled_locked() const override { return set_; }
  // Clears an auto-reset event for the wait that takes it; a manual-reset event stays set until
  // reset() is called.
  void consume_locked() override {
    if (!manual_reset_) set_ = false;
  }

 private:
  const bool manual_reset_;
  bool set_;
};

}  // namespace
}  // namespace hostkit::platform::sync

using namespace hostkit::platform::sync;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return publish(new Event(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  // The reference keeps the event alive if another thread closes the handle during the call.
  Ref<Event> event = lookup_as<Event>(handle);
  if (!event) return FALSE;
  event->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  Ref<Event> event = lookup_as<Event>(handle);
  if (!event) return FALSE;
  event->reset();
  return TRUE;
}
