// CWorkQueue: a fixed pool of workers running host work items first in, first out.
//
// The items, the stop request and the created flag change under one lock; workers sleep on one
// condition variable until an item or the stop is there, the stop winning. This is the counting
// semaphore (one count per waiting item) and the manual-reset stop event of the classic design in
// a single wait, which costs a worker one lock per item instead of a wait on two objects.
//
// Destroy marks the queue not created under the same lock as insertion, so an insertion racing
// Destroy either lands before the last items are drained (and gets its Abort there) or is refused.
#include <new>

#include <hostkit/threads.h>

namespace ThreadPool {

CWorkQueue::CWorkQueue() : exit_flag_(1), worker_count_(0), item_limit_(0), stopping_(false), created_(0) {}

CWorkQueue::CWorkQueue(const CWorkQueue &other)
    : exit_flag_(other.exit_flag_.load()),
      worker_count_(other.worker_count_),
      item_limit_(other.item_limit_),
      stopping_(false),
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
    stopping_ = false;
  }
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
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (created_.load() == 0 || items_.size() >= item_limit_) return 0;
    try {
      items_.push_back(item);
    } catch (const std::bad_alloc &) {
      return 0;
    }
  }
  ready_.notify_one();
  return 1;
}

int CWorkQueue::GetItemSize() {
  if (created_.load() == 0) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(items_.size());
}

bool CWorkQueue::TakeWorkItem(WorkItemBase *&item) {
  std::unique_lock<std::mutex> hold(lock_);
  ready_.wait(hold, [this] { return stopping_ || !items_.empty(); });
  if (stopping_) return false;
  item = items_.front();
  items_.pop_front();
  return true;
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
  }
  // Outside the lock: an Abort may touch the queue (its insertions are refused now).
  for (WorkItemBase *item : never_ran) {
    if (item != nullptr) item->Abort();
  }
}

void CWorkQueue::JoinAndCloseWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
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
