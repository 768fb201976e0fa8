#include "platform/sync/waitable.h"

#include <algorithm>
#include <array>

#include <hostkit/compat/types.h>

namespace hostkit::platform::sync {

Deadline deadline_after(DWORD milliseconds) {
  if (milliseconds == INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

bool Waitable::wait(const Deadline &deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return signalled_locked(); };
  if (deadline) {
    if (!cv_.wait_until(lock, *deadline, ready)) return false;
  } else {
    cv_.wait(lock, ready);
  }
  consume_locked();
  return true;
}

void Waitable::wake_locked(bool all) {
  if (all)
    cv_.notify_all();
  else
    cv_.notify_one();
  // Done under mutex_: a waiter unlinks its registration under mutex_ before its wait block goes
  // away, so the block is alive here.
  for (Registration *r = waiters_; r != nullptr; r = r->next) {
    std::lock_guard block_lock(r->block->mutex);
    r->block->woken = true;
    r->block->cv.notify_one();
  }
}

void Waitable::link_locked(Registration &r) {
  r.prev = nullptr;
  r.next = waiters_;
  if (waiters_) waiters_->prev = &r;
  waiters_ = &r;
  r.linked = true;
}

void Waitable::unlink_locked(Registration &r) {
  if (r.prev)
    r.prev->next = r.next;
  else
    waiters_ = r.next;
  if (r.next) r.next->prev = r.prev;
  r.prev = r.next = nullptr;
  r.linked = false;
}

namespace {

// Sleeps on the wait block until an object wakes it or the deadline passes; false on time-out.
bool sleep_on(WaitBlock &block, const Deadline &deadline) {
  std::unique_lock lock(block.mutex);
  auto woken = [&] { return block.woken; };
  bool ok = true;
  if (deadline)
    ok = block.cv.wait_until(lock, *deadline, woken);
  else
    block.cv.wait(lock, woken);
  block.woken = false;
  return ok;
}

bool passed(const Deadline &deadline) { return deadline && Clock::now() >= *deadline; }

}  // namespace

DWORD wait_any(Waitable *const *objects, DWORD count, const Deadline &deadline) {
  WaitBlock block;
  std::array<Registration, MAXIMUM_WAIT_OBJECTS> regs;
  for (DWORD i = 0; i < count; ++i) regs[i].linked = false;
  auto unlink_all = [&] {
    for (DWORD i = 0; i < count; ++i) {
      if (!regs[i].linked) continue;
      std::lock_guard lock(objects[i]->mutex_);
      objects[i]->unlink_locked(regs[i]);
    }
  };
  // The first pass only looks, so that a wait whose object is already signalled touches no list;
  // later passes register. A zero time-out never registers.
  const bool can_wait = !passed(deadline);
  bool register_waits = false;
  for (;;) {
    // Looking in index order makes the lowest signalled index win. Registering under the same lock
    // as the look means that a signal after the look always finds the registration.
    for (DWORD i = 0; i < count; ++i) {
      Waitable *o = objects[i];
      std::unique_lock lock(o->mutex_);
      if (o->signalled_locked()) {
        o->consume_locked();
        lock.unlock();
        unlink_all();
        return WAIT_OBJECT_0 + i;
      }
      if (register_waits && !regs[i].linked) {
        regs[i].block = &block;
        o->link_locked(regs[i]);
      }
    }
    if (!can_wait) break;
    if (!register_waits) {
      register_waits = true;  // look again, registering this time
      continue;
    }
    if (!sleep_on(block, deadline)) break;
  }
  unlink_all();
  return WAIT_TIMEOUT;
}

DWORD wait_all(Waitable *const *objects, DWORD count, const Deadline &deadline) {
  // Locks are always taken in address order, so two wait-all calls over overlapping sets cannot
  // deadlock.
  std::array<DWORD, MAXIMUM_WAIT_OBJECTS> order;
  for (DWORD i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.begin() + count,
            [&](DWORD a, DWORD b) { return std::less<>{}(objects[a], objects[b]); });
  auto lock_all = [&] {
    for (DWORD k = 0; k < count; ++k) objects[order[k]]->mutex_.lock();
  };
  auto unlock_all = [&] {
    for (DWORD k = count; k-- > 0;) objects[order[k]]->mutex_.unlock();
  };

  WaitBlock block;
  std::array<Registration, MAXIMUM_WAIT_OBJECTS> regs;
  for (DWORD i = 0; i < count; ++i) regs[i].linked = false;
  const bool register_waits = !passed(deadline);
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    lock_all();
    bool all = true;
    for (DWORD i = 0; i < count && all; ++i) all = objects[i]->signalled_locked();
    if (all) {
      // Every lock is held, so no other waiter sees a part of the set taken.
      for (DWORD i = 0; i < count; ++i) objects[i]->consume_locked();
      result = WAIT_OBJECT_0;
      break;
    }
    if (!register_waits) break;
    for (DWORD i = 0; i < count; ++i) {
      if (!regs[i].linked) {
        regs[i].block = &block;
        objects[i]->link_locked(regs[i]);
      }
    }
    unlock_all();
    if (!sleep_on(block, deadline)) {
      lock_all();
      break;
    }
  }
  // All locks are held here.
  for (DWORD i = 0; i < count; ++i)
    if (regs[i].linked) objects[i]->unlink_locked(regs[i]);
  unlock_all();
  return result;
}

}  // namespace hostkit::platform::sync
