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

CThreadWork::~CThreadWork() {}

void CThreadWork::SetWorkParam(WorkFunc func, int *stop_flag, void *param) {
  work_func_.store(func);
  stop_flag_.store(stop_flag);
  work_param_.store(param);
}

CThreadWork::StartResult CThreadWork::Launch() {
  std::lock_guard<std::mutex> hold(state_lock_);
  // The handle is cleared by the worker's clean-up and the active flag is its very last write, so
  // either one still set means the previous run has not ended.
  if (thread_handle_.load() != nullptr || active_.load() != 0) return StartResult::AlreadyRunning;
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
  HANDLE thread = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_lock_);
    thread = thread_handle_.exchange(nullptr);
  }
  if (thread != nullptr) CloseHandle(thread);
  // Last touch of the object: once the host sees 0 it may destroy it.
  active_.store(0);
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
