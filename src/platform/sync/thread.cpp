// Thread handles on detached pthreads. The thread holds a reference to its own object while it
// runs, so closing the handle early neither stops the thread nor frees what it still writes.
#include <limits.h>
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

#include <hostkit/compat/errors.h>
#include <hostkit/sync.h>

#include "platform/sync/waitable.h"

namespace hostkit::platform::sync {
namespace {

class Thread final : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, void *parameter, bool report_id)
      : start_(start), parameter_(parameter), report_id_(report_id) {}

  static void *run(void *self_ptr);

  // STILL_ACTIVE while the thread runs.
  DWORD exit_code() {
    std::lock_guard lock(mutex_);
    return finished_ ? exit_code_ : STILL_ACTIVE;
  }
  DWORD wait_for_id() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return id_ != 0; });
    return id_;
  }

 protected:
  bool signalled_locked() const override { return finished_; }

 private:
  void finish(DWORD code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    finished_ = true;
    wake_locked(true);
  }

  const LPTHREAD_START_ROUTINE start_;
  void *const parameter_;
  const bool report_id_;
  DWORD id_ = 0;
  DWORD exit_code_ = 0;
  bool finished_ = false;
};

void *Thread::run(void *self_ptr) {
  Ref<Thread> self = Ref<Thread>::adopt(static_cast<Thread *>(self_ptr));
  const DWORD id = GetCurrentThreadId();
  if (self->report_id_) {
    std::lock_guard lock(self->mutex_);
    self->id_ = id;
    self->cv_.notify_all();
  }
  // The guard also signals the handle if the thread is unwound without returning (pthread_exit or
  // cancellation inside the entry), so that no waiter is left behind.
  struct Finisher {
    Thread *t;
    DWORD code = 0;
    ~Finisher() { t->finish(code); }
  } finisher{self.get()};
  finisher.code = static_cast<DWORD>(self->start_(self->parameter_));
  return nullptr;
}

// Win32 never gives a thread less than the default stack; a larger request is honoured.
std::size_t stack_size_for(pthread_attr_t &attr, SIZE_T requested) {
  std::size_t current = 0;
  pthread_attr_getstacksize(&attr, &current);
  if (requested <= current) return 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return std::max<std::size_t>(PTHREAD_STACK_MIN, (requested + page - 1) / page * page);
}

}  // namespace
}  // namespace hostkit::platform::sync

using namespace hostkit::platform::sync;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  if (start == nullptr || (creation_flags & CREATE_SUSPENDED) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *thread = new Thread(start, parameter, thread_id != nullptr);
  thread->add_ref();  // the running thread's own reference
  HANDLE handle = publish(thread);
  if (handle == nullptr) {
    thread->release();
    return nullptr;
  }

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (std::size_t size = stack_size_for(attr, stack_size)) pthread_attr_setstacksize(&attr, size);
  pthread_t native;
  const int rc = pthread_create(&native, &attr, &Thread::run, thread);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    thread->release();
    close(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (thread_id) *thread_id = thread->wait_for_id();
  return handle;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
  Ref<Thread> thread = lookup_as<Thread>(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (exit_code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exit_code = thread->exit_code();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // The kernel's thread id, as ps and /proc show it.
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}
