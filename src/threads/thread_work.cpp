// CThreadWork and CDispatchJet: one host function run once on a thread of its own.
#include <hostkit/threads.h>

CThreadWork::CThreadWork()
    : work_func_(nullptr), thread_handle_(nullptr), stop_flag_(nullptr), work_param_(nullptr), active_(0) {}

CThreadWork::CThreadWork(const CThreadWork &other)
    : work_func_(other.work_func_.load()),
      thread_handle_(nullptr),
      stop_flag_(other.stop_flag_.load()),
      work_param_(other.work_param_.load()),
      active_(0) {}

CThreadWork &CThreadWork::operator=(const CThreadWork &other) {
  if (this == &other) return *this;
  work_func_.store(other.work_func_.load());
  stop_flag_.store(other.stop_flag_.load());
  work_param_.store(other.work_param_.load());
  return *this;
}

CThreadWork::~CThreadWork() {
  // The handle of the last run stays with the object (so that a waiter can always find it);
  // the thread keeps its own reference if it still runs.
  if (HANDLE thread = thread_handle_.exchange(nullptr)) CloseHandle(thread);
}

void CThreadWork::SetWorkParam(WorkFunc func, int *stop_flag, void *param) {
  work_func_.store(func);
  stop_flag_.store(stop_flag);
  work_param_.store(param);
}

CThreadWork::StartResult CThreadWork::Launch() {
  std::lock_guard<std::mutex> hold(state_lock_);
  // The active flag is the worker's very last write, so while it is set the previous run has not
  // ended. The previous run's handle is kept until here, so that a waiter always finds it.
  if (active_.load() != 0) return StartResult::AlreadyRunning;
  if (HANDLE previous = thread_handle_.exchange(nullptr)) CloseHandle(previous);
  active_.store(1);
  HANDLE thread = CreateThread(nullptr, 0, &CThreadWork::ThreadWorkFunc, this, 0, nullptr);
  if (thread == nullptr) {
    active_.store(0);
    return StartResult::Refused;
  }
  thread_handle_.store(thread);
  return StartResult::Started;
}

int CThreadWork::StartThread() { return Launch() == StartResult::Refused ? 0 : 1; }

unsigned long CThreadWork::ThreadWorkFunc(void *object) {
  if (object == nullptr) return 1;
  static_cast<CThreadWork *>(object)->DoWork();
  return 1;
}

void CThreadWork::DoWork() {
  if (WorkFunc func = work_func_.load()) func(stop_flag_.load(), work_param_.load());
  Finish();
}

void CThreadWork::Finish() {
  // Last touch of the object: once the host sees 0 it may destroy it. The handle stays for the
  // next start (or the destructor) to close.
  active_.store(0);
}

void CThreadWork::WaitForEnd() {
  HANDLE thread = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_lock_);
    if (active_.load() == 0) return;
    thread = thread_handle_.load();
  }
  // The thread's handle is signalled once the thread has ended, after its last write of the
  // active flag. (DoWork run on the caller's own thread has no handle: nothing to wait for.)
  if (thread != nullptr) WaitForSingleObject(thread, INFINITE);
}

void CThreadWork::StopThread() {
  int *flag = stop_flag_.load();
  if (flag == nullptr) return;
  int expected = 0;
  std::atomic_ref<int>(*flag).compare_exchange_strong(expected, 1);
}

int CDispatchJet::Start(CThreadWork::WorkFunc func, int *stop_flag, void *param) {
  work_.SetWorkParam(func, stop_flag, param);
  return work_.StartThread();
}
