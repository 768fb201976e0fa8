#pragma once
// Objects that a wait function can wait on (threads, events, semaphores, and whatever later
// stand-ins add), and the waits themselves.
//
// Each waitable object has one mutex guarding its state. A thread waiting on one object sleeps on
// the object's condition variable. A thread waiting on several objects links a registration into
// each object's list and sleeps on a wait block of its own; whoever signals an object wakes its
// single waiters and every registered wait block, and the woken thread looks again. Nothing polls.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/sync/object.h"

namespace hostkit::platform::sync {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // nullopt: wait without a time-out

// The deadline of a Win32 time-out in milliseconds (INFINITE: none).
Deadline deadline_after(DWORD milliseconds);

// Where a thread waiting on several objects sleeps.
struct WaitBlock {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
};

// A wait block's link in one object's list of waiters. Trivial on purpose: a wait keeps an array of
// MAXIMUM_WAIT_OBJECTS of them and sets up only the ones it uses (`linked` first).
struct Registration {
  WaitBlock *block;
  Registration *prev;
  Registration *next;
  bool linked;
};

class Waitable : public Object {
 public:
  Waitable *waitable() noexcept override { return this; }

  // Waits for this object alone and takes it; false when the deadline passed first.
  bool wait(const Deadline &deadline);

 protected:
  // The object's state, guarded by mutex_.
  std::mutex mutex_;
  // Whether a wait on the object would be satisfied now (mutex_ held).
  virtual bool signalled_locked() const = 0;
  // What a satisfied wait takes: the signal of an auto-reset event, one count of a semaphore
  // (mutex_ held). Nothing for objects that stay signalled.
  virtual void consume_locked() {}
  // Wakes waiters after the object became signalled (mutex_ held). `all` wakes every single-object
  // waiter; otherwise one, for a signal that only one waiter can take. Registered multi-object
  // waiters are always woken, since any of them may be the one that can take it.
  void wake_locked(bool all);
  std::condition_variable cv_;

 private:
  Registration *waiters_ = nullptr;

  friend DWORD wait_any(Waitable *const *objects, DWORD count, const Deadline &deadline);
  friend DWORD wait_all(Waitable *const *objects, DWORD count, const Deadline &deadline);
  void link_locked(Registration &r);
  void unlink_locked(Registration &r);
};

// Waits until one of the objects is signalled and takes it: WAIT_OBJECT_0 + the lowest signalled
// index, or WAIT_TIMEOUT.
DWORD wait_any(Waitable *const *objects, DWORD count, const Deadline &deadline);
// Waits until every object is signalled at the same moment and takes them all at once:
// WAIT_OBJECT_0 or WAIT_TIMEOUT. The objects must be distinct.
DWORD wait_all(Waitable *const *objects, DWORD count, const Deadline &deadline);

}  // namespace hostkit::platform::sync
