// CWorkQueue: a fixed pool of workers running host work items first in, first out.
//
// The items, the stop request and the created flag change under one lock; the stop is looked at
// before the items, so it wins when both are there. This is the counting semaphore (one count
// per waiting item) and the manual-reset stop event of the classic design, without paying a
// wait on two kernel objects and a wake-up for every item:
//
// - A worker that finds the queue empty first watches it for a moment without the lock (at most
//   half of the workers do so at once, and a lone worker never), then sleeps on a condition
//   variable.
// - An insertion wakes a sleeper only when no worker is watching; a worker that takes an item and
//   leaves others behind does the same, so a backlog spreads over the workers.
// - No wake-up is lost: sleepers count themselves and check for items under the queue lock, where
//   the inserter adds the item and reads the counts. A watcher stops counting itself before it
//   takes that lock to look again, so an inserter that saw it watching is always seen in turn.
//
// Destroy marks the queue not created under the same lock as insertion, so an insertion racing
// Destroy either lands before the last items are drained (and gets its Abort there) or is refused.
#include <cstdint>
#include <new>

#include <hostkit/threads.h>

namespace ThreadPool {

namespace {

constexpr int kWatchSpins = 1000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

CWorkQueue::CWorkQueue()
    : exit_flag_(1),
      worker_count_(0),
      item_limit_(0),
      waiting_(0),
      stopping_(false),
      spinners_(0),
      sleepers_(0),
      max_spinners_(1),
      created_(0) {}

CWorkQueue::CWorkQueue(const CWorkQueue &other)
    : exit_flag_(other.exit_flag_.load()),
      worker_count_(other.worker_count_),
      item_limit_(other.item_limit_),
      waiting_(0),
      stopping_(false),
      spinners_(0),
      sleepers_(0),
      max_spinners_(1),
      created_(0) {}

CWorkQueue &CWorkQueue::operator=(const CWorkQueue &other) {
  if (this != &other) exit_flag_.store(other.exit_flag_.load());
  return *this;
}

CWorkQueue::~CWorkQueue() {
  // Workers of a queue that is still created would go on using it after it is freed.
  Destroy();
}

int CWorkQueue::Create(unsigned int workers, unsigned int item_limit, void **thread_params) {
  if (created_.load() != 0 || workers > kMaxWorkers) return 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    item_limit_ = item_limit;
    items_.clear();
    waiting_.store(0);
    stopping_.store(false);
  }
  spinners_.store(0);
  sleepers_ = 0;
  // A lone worker never watches: kept awake it would contend with the inserting thread for every
  // item, while a sleeping one wakes to a batch.
  max_spinners_ = static_cast<int>(workers / 2);
  worker_count_ = workers;
  bool failed = false;
  try {
    worker_handles_.reserve(workers);
  } catch (const std::bad_alloc &) {
    failed = true;
  }
  for (unsigned int i = 0; i < workers && !failed; ++i) {
    auto *record = new (std::nothrow) WorkerRecord{this, thread_params != nullptr ? thread_params[i] : nullptr};
    HANDLE thread = record != nullptr ? CreateThread(nullptr, 0, &CWorkQueue::ThreadFunc, record, 0, nullptr) : nullptr;
    if (thread == nullptr) {
      delete record;
      failed = true;
      break;
    }
    worker_handles_.push_back(thread);
  }
  if (failed) {
    JoinAndCloseWorkers();
    return 0;
  }
  created_.store(1);
  return 1;
}

int CWorkQueue::InsertWorkItem(WorkItemBase *item) {
  if (created_.load() == 0 || exit_flag_.load() != 0) return 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (created_.load() == 0 || items_.size() >= item_limit_) return 0;
    try {
      items_.push_back(item);
    } catch (const std::bad_alloc &) {
      return 0;
    }
    waiting_.store(items_.size(), std::memory_order_relaxed);
    wake = NeedsWake();
  }
  if (wake) ready_.notify_one();
  return 1;
}

int CWorkQueue::GetItemSize() {
  if (created_.load() == 0) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(items_.size());
}

bool CWorkQueue::NeedsWake() const { return sleepers_ > 0 && spinners_.load() == 0; }

bool CWorkQueue::TakeWorkItem(WorkItemBase *&item) {
  bool watched = max_spinners_ == 0;  // done watching the empty queue (a lone worker never watches)
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      auto ready = [this] { return stopping_.load(std::memory_order_relaxed) || !items_.empty(); };
      if (watched && !ready()) {
        ++sleepers_;
        ready_.wait(hold, ready);
        --sleepers_;
      }
      if (stopping_.load(std::memory_order_relaxed)) return false;  // the stop wins over items
      if (!items_.empty()) {
        item = items_.front();
        items_.pop_front();
        waiting_.store(items_.size(), std::memory_order_relaxed);
        const bool wake = !items_.empty() && NeedsWake();
        hold.unlock();
        if (wake) ready_.notify_one();
        return true;
      }
    }
    // Empty: watch for a moment if few others do; then look once more under the lock and sleep.
    watched = true;
    if (spinners_.fetch_add(1) < max_spinners_) {
      for (int spins = 0; spins < kWatchSpins && waiting_.load(std::memory_order_relaxed) == 0 &&
                          !stopping_.load(std::memory_order_relaxed);
           ++spins) {
        CpuRelax();
      }
    }
    spinners_.fetch_sub(1);
  }
}

void CWorkQueue::Destroy() {
  if (created_.load() == 0) return;
  // Workers finish the item they run, then end.
  JoinAndCloseWorkers();
  std::deque<WorkItemBase *> never_ran;
  {
    std::lock_guard<std::mutex> hold(lock_);
    created_.store(0);
    never_ran.swap(items_);
    waiting_.store(0);
  }
  // Outside the lock: an Abort may touch the queue (its insertions are refused now).
  for (WorkItemBase *item : never_ran) {
    if (item != nullptr) item->Abort();
  }
}

void CWorkQueue::JoinAndCloseWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(true);
  }
  ready_.notify_all();
  // One wait covers at most 64 handles, which is why a queue has at most 64 workers.
  if (!worker_handles_.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(worker_handles_.size()), worker_handles_.data(), TRUE, INFINITE);
  }
  for (HANDLE thread : worker_handles_) CloseHandle(thread);
  worker_handles_.clear();
  worker_handles_.shrink_to_fit();
}

unsigned long CWorkQueue::ThreadFunc(void *param) {
  auto *record = static_cast<WorkerRecord *>(param);
  CWorkQueue *queue = record->queue;
  WorkItemBase *item = nullptr;
  while (queue->TakeWorkItem(item)) {
    if (item != nullptr) {
      item->DoWork(record->thread_param);
      item->Abort();
    }
  }
  delete record;
  return 0;
}

}  // namespace ThreadPool
