/*
 * Unnamed semaphores: a count under the waitable's mutex, signalled while above zero. Releases
 * raise it and wake waiters, and each consume takes one unit. Creation and release together keep
 * it from passing the maximum.
 */
#include <hostkit/compat/errors.h>
#include <hostkit/sync.h>

#include "platform/sync/waitable.h"

namespace hostkit::platform::sync {
namespace {

class Semaphore final : public Waitable {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}

  // False when the release would pass the maximum; the count is then unchanged.
  bool post(LONG n, LONG *previous) {
    std::lock_guard lock(mutex_);
    // Added in a wider type, so a large release cannot overflow LONG. With count 3 and maximum 5,
    // releasing 2 gives 5; releasing 3 is refused and `previous` stays unwritten.
    if (static_cast<long long>(count_) + n > maximum_) return false;
    if (previous) *previous = count_;
    count_ += n;
    wake_locked(n > 1);
    return true;
  }

 protected:
  bool signalled_locked() const override { return count_ > 0; }
  // Must run only while the count is above zero, or it would go negative.
  void consume_locked() override { --count_; }

 private:
  LONG count_;
  const LONG maximum_;
};

}  // namespace
}  // namespace hostkit::platform::sync

using namespace hostkit::platform::sync;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return publish(new Semaphore(initial_count, maximum_count));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG release_count, LPLONG previous_count) {
  Ref<Semaphore> semaphore = lookup_as<Semaphore>(handle);
  if (!semaphore) return FALSE;
  // Checked after the handle, so a bad handle is reported first; post() relies on a positive
  // count.
  if (release_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!semaphore->post(release_count, previous_count)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}
