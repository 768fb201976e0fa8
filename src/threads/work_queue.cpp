// CWorkQueue: a fixed pool of workers running host work items first in, first out.
//
// One count of the item semaphore stands for one waiting item; the manual-reset stop event tells
// every worker to end. Items are appended and the semaphore released under the lock, and Destroy
// marks the queue not created under the same lock, so an insertion racing Destroy either lands
// before the last items are drained (and gets its Abort there) or is refused.
#include <new>

#include <hostkit/threads.h>

#include "threads/section_guard.h"

namespace ThreadPool {

using hostkit::threads::SectionGuard;

namespace {
constexpr LONG kSemaphoreMaximum = 0x7FFFFFFF;
}

CWorkQueue::CWorkQueue()
    : exit_flag_(1), worker_count_(0), item_limit_(0), stop_event_(nullptr), item_semaphore_(nullptr), created_(0) {
  InitializeCriticalSection(&lock_);
}

CWorkQueue::CWorkQueue(const CWorkQueue &other)
    : exit_flag_(other.exit_flag_.load()),
      worker_count_(other.worker_count_),
      item_limit_(other.item_limit_),
      stop_event_(nullptr),
      item_semaphore_(nullptr),
      created_(0) {
  InitializeCriticalSection(&lock_);
}

CWorkQueue &CWorkQueue::operator=(const CWorkQueue &other) {
  if (this != &other) exit_flag_.store(other.exit_flag_.load());
  return *this;
}

CWorkQueue::~CWorkQueue() {
  // Workers of a queue that is still created would go on using it after it is freed.
  Destroy();
  DeleteCriticalSection(&lock_);
}

int CWorkQueue::Create(unsigned int workers, unsigned int item_limit, void **thread_params) {
  if (created_.load() != 0 || workers > kMaxWorkers) return 0;
  item_limit_ = item_limit;
  items_.clear();

  item_semaphore_ = CreateSemaphoreW(nullptr, 0, kSemaphoreMaximum, nullptr);
  if (item_semaphore_ == nullptr) return 0;
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_event_ == nullptr) {
    ReleaseHandles();
    return 0;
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
    SetEvent(stop_event_);
    if (!worker_handles_.empty()) {
      WaitForMultipleObjects(static_cast<DWORD>(worker_handles_.size()), worker_handles_.data(), TRUE, INFINITE);
    }
    ReleaseHandles();
    return 0;
  }
  created_.store(1);
  return 1;
}

int CWorkQueue::InsertWorkItem(WorkItemBase *item) {
  if (created_.load() == 0 || exit_flag_.load() != 0) return 0;
  SectionGuard hold(lock_);
  if (created_.load() == 0 || items_.size() >= item_limit_) return 0;
  try {
    items_.push_back(item);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  if (!ReleaseSemaphore(item_semaphore_, 1, nullptr)) {
    items_.pop_back();
    return 0;
  }
  return 1;
}

int CWorkQueue::GetItemSize() {
  if (created_.load() == 0) return 0;
  SectionGuard hold(lock_);
  return static_cast<int>(items_.size());
}

WorkItemBase *CWorkQueue::RemoveWorkItem() {
  if (created_.load() == 0) return nullptr;
  SectionGuard hold(lock_);
  if (items_.empty()) return nullptr;
  WorkItemBase *item = items_.front();
  items_.pop_front();
  return item;
}

void CWorkQueue::Destroy() {
  if (created_.load() == 0) return;
  if (!SetEvent(stop_event_)) return;
  // Workers finish the item they run; WaitForMultipleObjects covers at most 64 handles, which is
  // why a queue has at most 64 workers.
  if (!worker_handles_.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(worker_handles_.size()), worker_handles_.data(), TRUE, INFINITE);
  }
  std::deque<WorkItemBase *> never_ran;
  {
    SectionGuard hold(lock_);
    created_.store(0);
    never_ran.swap(items_);
  }
  for (WorkItemBase *item : never_ran) {
    if (item != nullptr) item->Abort();
  }
  ReleaseHandles();
}

void CWorkQueue::ReleaseHandles() {
  for (HANDLE thread : worker_handles_) CloseHandle(thread);
  worker_handles_.clear();
  worker_handles_.shrink_to_fit();
  if (item_semaphore_ != nullptr) CloseHandle(item_semaphore_);
  if (stop_event_ != nullptr) CloseHandle(stop_event_);
  item_semaphore_ = nullptr;
  stop_event_ = nullptr;
  items_.clear();
}

unsigned long CWorkQueue::ThreadFunc(void *param) {
  auto *record = static_cast<WorkerRecord *>(param);
  CWorkQueue *queue = record->queue;
  const HANDLE waits[2] = {queue->stop_event_, queue->item_semaphore_};
  // The stop event comes first, so it wins when both are signalled.
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    if (WorkItemBase *item = queue->RemoveWorkItem()) {
      item->DoWork(record->thread_param);
      item->Abort();
    }
  }
  delete record;
  return 0;
}

}  // namespace ThreadPool
