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
  // One of the two entry forms is set: an `unsigned long` one or the Win32 `DWORD` one.
  Thread(unsigned long (*start)(void *), LPTHREAD_START_ROUTINE start32, void *parameter, bool report_id)
      : start_(start), start32_(start32), parameter_(parameter), report_id_(report_id) {}

  static void *run(void *self_ptr);
  // Signals the handle and drops the running thread's own reference.
  static void end(void *self_ptr);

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

  unsigned long (*const start_)(void *);
  const LPTHREAD_START_ROUTINE start32_;
  void *const parameter_;
  const bool report_id_;
  DWORD id_ = 0;
  DWORD exit_code_ = 0;
  bool finished_ = false;
  DWORD return_code_ = 0;  // what the entry returned; the running thread's own (0 if it never returned)
};

// Windows signals a thread's handle once the thread is gone, its thread-local state included. glibc
// destroys C++ thread_local objects before it calls the destructors of pthread keys, so the handle
// is signalled from the destructor of this key: a waiter never runs alongside the thread's
// thread_local destructors. The key's destructor also runs when the thread is unwound by
// pthread_exit or cancellation. Null if no key could be had.
const pthread_key_t *end_key() {
  static const pthread_key_t *const key = []() -> const pthread_key_t * {
    static pthread_key_t k;
    return pthread_key_create(&k, &Thread::end) == 0 ? &k : nullptr;
  }();
  return key;
}

void Thread::end(void *self_ptr) {
  Ref<Thread> self = Ref<Thread>::adopt(static_cast<Thread *>(self_ptr));
  self->finish(self->return_code_);
}

void *Thread::run(void *self_ptr) {
  auto *self = static_cast<Thread *>(self_ptr);
  const DWORD id = GetCurrentThreadId();
  if (self->report_id_) {
    std::lock_guard lock(self->mutex_);
    self->id_ = id;
    self->cv_.notify_all();
  }
  const pthread_key_t *key = end_key();
  const bool ends_with_key = key != nullptr && pthread_setspecific(*key, self) == 0;
  // Without the key, the thread is ended here, also when it is unwound without returning.
  struct Ender {
    Thread *t;
    bool skip;
    ~Ender() {
      if (!skip) end(t);
    }
  } ender{self, ends_with_key};
  self->return_code_ =
      self->start_ ? static_cast<DWORD>(self->start_(self->parameter_)) : self->start32_(self->parameter_);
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

namespace {
HANDLE create_thread(SIZE_T stack_size, unsigned long (*start)(void *), LPTHREAD_START_ROUTINE start32, LPVOID parameter,
                     DWORD creation_flags, LPDWORD thread_id) {
  if ((start == nullptr && start32 == nullptr) || (creation_flags & CREATE_SUSPENDED) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *thread = new Thread(start, start32, parameter, thread_id != nullptr);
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
}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, unsigned long (*start)(void *), LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  return create_thread(stack_size, start, nullptr, parameter, creation_flags, thread_id);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  return create_thread(stack_size, nullptr, start, parameter, creation_flags, thread_id);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
  Ref<Thread> thread = lookup_as<Thread>(handle);
  if (!thread) return FALSE;
  if (exit_code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exit_code = thread->exit_code();
  return TRUE;
}

namespace {
thread_local DWORD t_thread_id = 0;
// The only thread of a forked child is a new kernel thread: it forgets the id its parent cached.
void forget_thread_id() { t_thread_id = 0; }
}  // namespace

DWORD GetCurrentThreadId() {
  // The kernel's thread id, as ps and /proc show it.
  if (t_thread_id == 0) {
    [[maybe_unused]] static const int forgets_after_fork = pthread_atfork(nullptr, nullptr, &forget_thread_id);
    t_thread_id = static_cast<DWORD>(::gettid());
  }
  return t_thread_id;
}
