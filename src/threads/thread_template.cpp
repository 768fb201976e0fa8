// ThreadTemplate and the clock thread kinds.
#include <chrono>

#include <hostkit/threads.h>

namespace ThreadOp {

// Runs an object's DoWork on a Win32 thread and ends it on request, with a periodic callback as
// the concrete use. StartThreadDispatch sets the run flag and creates the thread, whose entry
// point calls DoWork on the same object. The worker sleeps in PauseUnlessStopped; clearing the
// flag through SetRunFlag wakes it, and JoinWorker then waits for its end and closes the handle.
// Run flag, callback and parameter are atomics, as the worker reads them while other threads may
// set them.
ThreadTemplate::ThreadTemplate()
    : run_flag_(0),
      thread_handle_(nullptr),
      callback_(nullptr),
      thread_id_(-1),
      identify_id_(0),
      policy_type_(0),
      thread_index_(-1),
      manager_mode_(ManagerModeDefault),
      thread_param_(nullptr),
      stop_wake_event_(nullptr) {}

ThreadTemplate::ThreadTemplate(const ThreadTemplate &other)
    : run_flag_(other.run_flag_.load()),
      thread_handle_(other.thread_handle_.load()),
      callback_(other.callback_.load()),
      thread_id_(other.thread_id_),
      identify_id_(other.identify_id_),
      policy_type_(other.policy_type_),
      thread_index_(other.thread_index_),
      manager_mode_(other.manager_mode_),
      thread_param_(other.thread_param_.load()),
      stop_wake_event_(other.stop_wake_event_) {}

ThreadTemplate &ThreadTemplate::operator=(const ThreadTemplate &other) {
  if (this == &other) return *this;
  run_flag_.store(other.run_flag_.load());
  thread_handle_.store(other.thread_handle_.load());
  callback_.store(other.callback_.load());
  thread_id_ = other.thread_id_;
  identify_id_ = other.identify_id_;
  policy_type_ = other.policy_type_;
  thread_index_ = other.thread_index_;
  manager_mode_ = other.manager_mode_;
  thread_param_.store(other.thread_param_.load());
  stop_wake_event_ = other.stop_wake_event_;
  return *this;
}

ThreadTemplate::~ThreadTemplate() {}

int ThreadTemplate::StartThreadDispatch() {
  // Gives a worker that is just ending up to 100 ms to finish. One that still runs is kept, and
  // the call reports success without creating a second thread.
  if (WorkerStillRunning(100)) return 1;
  CloseEndedWorker();
  // Must precede CreateThread: the clock thread's DoWork returns at once if it finds the flag at
  // 0.
  SetRunFlag(1);
  HANDLE thread = CreateThread(nullptr, 0, &ThreadTemplate::ThreadFuncDisPatch, this, 0, nullptr);
  thread_handle_.store(thread);
  return thread != nullptr ? 1 : 0;
}

unsigned long ThreadTemplate::ThreadFuncDisPatch(void *object) {
  return static_cast<unsigned long>(static_cast<ThreadTemplate *>(object)->DoWork());
}

// Call this from a thread other than the worker: a callback that waited for its own thread to end
// would never return.
void ThreadTemplate::StopThreadDisPatch() {
  SetRunFlag(0);
  JoinWorker();
}

int ThreadTemplate::IsThreadRuning() { return WorkerStillRunning(10) ? 1 : 0; }

void ThreadTemplate::SetRunFlag(int flag) {
  {
    // Without the lock the flag could change between a worker's check and its sleep, and the
    // wake-up would be lost.
    std::lock_guard<std::mutex> hold(pause_lock_);
    run_flag_.store(flag);
  }
  if (flag == 0) WakePauses();
}

void ThreadTemplate::WakePauses() {
  pause_wake_.notify_all();
  // Only a running worker is woken through its event: a signal left on an idle object would look
  // like an event at the next start.
  if (stop_wake_event_ != nullptr && thread_handle_.load() != nullptr) SetEvent(stop_wake_event_);
}

bool ThreadTemplate::PauseUnlessStopped(int milliseconds) {
  std::unique_lock<std::mutex> hold(pause_lock_);
  auto stopped = [this] { return run_flag_.load() == 0; };
  // A negative time means no time-out: only a stop ends the wait.
  if (milliseconds < 0) {
    pause_wake_.wait(hold, stopped);
    return false;
  }
  // wait_for returns the predicate's value, so true here means the whole time passed with the flag
  // still set. With 1000 ms and a stop after 200 ms, the result is false after about 200 ms.
  return !pause_wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), stopped);
}

bool ThreadTemplate::WorkerStillRunning(DWORD milliseconds) {
  HANDLE thread = thread_handle_.load();
  return thread != nullptr && WaitForSingleObject(thread, milliseconds) == WAIT_TIMEOUT;
}

void ThreadTemplate::JoinWorker() {
  HANDLE thread = thread_handle_.load();
  if (thread == nullptr) return;
  WaitForSingleObject(thread, INFINITE);
  // The handle stays stored during the wait, so IsThreadRuning still sees the worker. It is
  // cleared before closing so that later calls do not pick up a closed handle.
  thread_handle_.store(nullptr);
  CloseHandle(thread);
}

// Closing a handle does not end its thread, so callers first check with WorkerStillRunning.
void ThreadTemplate::CloseEndedWorker() {
  HANDLE thread = thread_handle_.exchange(nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

CClockThread::CClockThread() : time_out_(1000) {}
CClockThread::CClockThread(const CClockThread &other) : ThreadTemplate(other), time_out_(other.time_out_.load()) {}
CClockThread &CClockThread::operator=(const CClockThread &other) {
  ThreadTemplate::operator=(other);
  time_out_.store(other.time_out_.load());
  return *this;
}
CClockThread::~CClockThread() {}

CBasicClockThread::CBasicClockThread() {}
CBasicClockThread::CBasicClockThread(const CBasicClockThread &other) : CClockThread(other) {}
CBasicClockThread &CBasicClockThread::operator=(const CBasicClockThread &other) {
  CClockThread::operator=(other);
  return *this;
}
CBasicClockThread::~CBasicClockThread() {}

int CBasicClockThread::DoWork() {
  if (GetRunFlag() == 0) return 1;
  do {
    // The pause comes first, so the first callback runs one period after the start, and a stop
    // during the pause skips it. The callback's own time adds to the period: 1000 ms with a 200 ms
    // callback gives calls about 1200 ms apart.
    if (PauseUnlessStopped(GetTimeOut())) {
      if (ThreadCallBackFunc callback = GetCallBackFunc()) callback(GetThreadParam());
    }
  } while (GetRunFlag() != 0);
  return 1;
}

void CBasicClockThread::Abort() {
  if (WorkerStillRunning(10)) {
    SetRunFlag(0);
    JoinWorker();
  } else {
    CloseEndedWorker();
  }
  // The worker uses this object, so it must have ended before the delete. Only objects made with
  // new may be aborted, and the pointer is dead afterwards.
  delete this;
}

int CBasicClockThread::CreateRules() { return 1; }

}  // namespace ThreadOp
