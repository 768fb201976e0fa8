// EventTriggerThread: a worker that waits on its event with an adjustable time-out.
#include <hostkit/threads.h>

#include "threads/section_guard.h"

namespace ThreadOp {

// The event and the lock, shared by an object and its copies and released with the last of them.
struct EventTriggerThread::Shared {
  Shared() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { InitializeCriticalSection(&lock); }
  ~Shared() {
    if (event != nullptr) CloseHandle(event);
    DeleteCriticalSection(&lock);
  }
  Shared(const Shared &) = delete;
  Shared &operator=(const Shared &) = delete;

  HANDLE event;  // auto-reset, unnamed; null when the system refused it
  CRITICAL_SECTION lock;
};

EventTriggerThread::EventTriggerThread()
    : shared_(std::make_shared<Shared>()),
      time_out_(0),
      resume_time_out_(0),
      time_out_callback_(nullptr),
      time_out_param_(nullptr),
      event_callback_(nullptr),
      event_param_(nullptr),
      rebuild_flag_(0),
      thread_data_(nullptr) {
  SetStopWakeEvent(shared_->event);
}

EventTriggerThread::EventTriggerThread(const EventTriggerThread &other)
    : ThreadTemplate(other),
      shared_(other.shared_),
      time_out_(other.time_out_.load()),
      resume_time_out_(other.resume_time_out_.load()),
      time_out_callback_(other.time_out_callback_.load()),
      time_out_param_(other.time_out_param_.load()),
      event_callback_(other.event_callback_.load()),
      event_param_(other.event_param_.load()),
      rebuild_flag_(const_cast<EventTriggerThread &>(other).GetReBuildFlag()),
      thread_data_(other.thread_data_) {}

EventTriggerThread &EventTriggerThread::operator=(const EventTriggerThread &other) {
  if (this == &other) return *this;
  ThreadTemplate::operator=(other);
  const int rebuild = const_cast<EventTriggerThread &>(other).GetReBuildFlag();
  shared_ = other.shared_;
  time_out_.store(other.time_out_.load());
  resume_time_out_.store(other.resume_time_out_.load());
  time_out_callback_.store(other.time_out_callback_.load());
  time_out_param_.store(other.time_out_param_.load());
  event_callback_.store(other.event_callback_.load());
  event_param_.store(other.event_param_.load());
  SetReBuildFlag(rebuild);
  thread_data_ = other.thread_data_;
  return *this;
}

EventTriggerThread::~EventTriggerThread() {}

HANDLE EventTriggerThread::Event() const { return shared_->event; }

void EventTriggerThread::Active(int) {
  if (HANDLE event = Event()) SetEvent(event);
}

void EventTriggerThread::Reset(int) {
  if (HANDLE event = Event()) ResetEvent(event);
}

void EventTriggerThread::SetTimeOut(unsigned int milliseconds, int resume) {
  time_out_.store(milliseconds);
  if (resume != 0) resume_time_out_.store(resume);
}

void EventTriggerThread::Block() {
  time_out_.store(0);
  ReBuild();
}

void EventTriggerThread::BlockResume() {
  time_out_.store(static_cast<unsigned int>(resume_time_out_.load()));
  ReBuild();
}

void EventTriggerThread::BreakBlock(unsigned int milliseconds) {
  time_out_.store(milliseconds);
  ReBuild();
}

// The flag and its signal are set together under the lock, and the worker clears both together, so
// rebuilds that follow each other quickly never leave a signal behind that would look like an event.
void EventTriggerThread::ReBuild() {
  hostkit::threads::SectionGuard hold(shared_->lock);
  rebuild_flag_ = 1;
  Active(0);
}

void EventTriggerThread::SetReBuildFlag(int flag) {
  hostkit::threads::SectionGuard hold(shared_->lock);
  rebuild_flag_ = flag;
}

int EventTriggerThread::GetReBuildFlag() {
  hostkit::threads::SectionGuard hold(shared_->lock);
  return rebuild_flag_;
}

int EventTriggerThread::DoWork() {
  HANDLE event = Event();
  // Without an event there is nothing to wait on: the worker ends at once and calls nothing.
  if (event == nullptr) return 1;
  for (;;) {
    const unsigned int time_out = time_out_.load();
    const DWORD result = WaitForSingleObject(event, time_out == 0 ? INFINITE : time_out);
    if (GetRunFlag() == 0) {
      // A rebuild that met the stop is taken here: left pending, it would absorb the first event
      // after a restart.
      hostkit::threads::SectionGuard hold(shared_->lock);
      if (rebuild_flag_ != 0) {
        rebuild_flag_ = 0;
        ResetEvent(event);
      }
      return 1;
    }
    {
      // A rebuild wake-up only restarts the wait with the current time-out; it absorbs the signals
      // of every rebuild so far (and an Active that fell among them).
      hostkit::threads::SectionGuard hold(shared_->lock);
      if (rebuild_flag_ != 0) {
        rebuild_flag_ = 0;
        ResetEvent(event);
        continue;
      }
    }
    if (result == WAIT_TIMEOUT) {
      if (auto callback = reinterpret_cast<ThreadCallBackFunc>(time_out_callback_.load())) {
        callback(time_out_param_.load());
      }
      continue;
    }
    // Signalled (or a failed wait, taken as an event).
    ResetEvent(event);
    if (auto callback = reinterpret_cast<ThreadCallBackFunc>(event_callback_.load())) callback(event_param_.load());
  }
}

void EventTriggerThread::Abort() {
  if (WorkerStillRunning(10)) {
    SetRunFlag(0);  // also signals the event, so a blocked worker wakes
    JoinWorker();
  } else {
    CloseEndedWorker();
  }
  delete this;
}

}  // namespace ThreadOp
