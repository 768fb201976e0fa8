// Work queue throughput: CWorkQueue against a plain queue of std::mutex, std::condition_variable
// and std::deque, and against boost::asio::thread_pool, with the same number of workers, on
// trivial items. Each iteration inserts a batch of items and waits until every one has run and
// been aborted.
//
//   WorkQueue/N   CWorkQueue with N workers
//   StdQueue/N    the plain queue with N workers
//   AsioPool/N    boost::asio::thread_pool with N threads, the items handed over with post
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <hostkit/threads.h>

namespace {

constexpr int kBatch = 20000;

// Counts finished items; the last one of a batch wakes the producer.
class Completion {
 public:
  void Expect(int count) {
    std::lock_guard<std::mutex> hold(lock_);
    remaining_.store(count);
    finished_ = false;
  }
  void ItemDone() {
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
      }
      changed_.notify_one();
    }
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return finished_; });
  }

 private:
  std::atomic<int> remaining_{0};
  std::mutex lock_;
  std::condition_variable changed_;
  bool finished_ = false;
};

struct TrivialItem final : ThreadPool::WorkItemBase {
  Completion *completion = nullptr;
  void DoWork(void *param) override { benchmark::DoNotOptimize(param); }
  void Abort() override { completion->ItemDone(); }
};

// The baseline: the queue a developer would write with the standard library alone.
class StdQueue {
 public:
  explicit StdQueue(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~StdQueue() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    ready_.notify_all();
    for (auto &t : threads_) t.join();
  }
  void Insert(ThreadPool::WorkItemBase *item) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      items_.push_back(item);
    }
    ready_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      ThreadPool::WorkItemBase *item = nullptr;
      {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [this] { return stop_ || !items_.empty(); });
        if (stop_) return;
        item = items_.front();
        items_.pop_front();
      }
      item->DoWork(nullptr);
      item->Abort();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<ThreadPool::WorkItemBase *> items_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

std::vector<TrivialItem> MakeItems(Completion &completion) {
  std::vector<TrivialItem> items(kBatch);
  for (auto &item : items) item.completion = &completion;
  return items;
}

void WorkQueue(benchmark::State &state) {
  Completion completion;
  auto items = MakeItems(completion);
  ThreadPool::CWorkQueue queue;
  if (!queue.Create(static_cast<unsigned>(state.range(0)), kBatch, nullptr)) {
    state.SkipWithError("Create failed");
    return;
  }
  queue.SetExitFlag(0);
  for (auto _ : state) {
    completion.Expect(kBatch);
    for (auto &item : items) {
      if (!queue.InsertWorkItem(&item)) {
        state.SkipWithError("InsertWorkItem refused an item");
        queue.Destroy();
        return;
      }
    }
    completion.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  queue.Destroy();
}

void StdQueueBaseline(benchmark::State &state) {
  Completion completion;
  auto items = MakeItems(completion);
  StdQueue queue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    completion.Expect(kBatch);
    for (auto &item : items) queue.Insert(&item);
    completion.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void AsioPool(benchmark::State &state) {
  Completion completion;
  auto items = MakeItems(completion);
  boost::asio::thread_pool pool(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    completion.Expect(kBatch);
    for (auto &item : items) {
      TrivialItem *p = &item;
      boost::asio::post(pool, [p] {
        p->DoWork(nullptr);
        p->Abort();
      });
    }
    completion.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  pool.join();
}

}  // namespace

BENCHMARK(WorkQueue)->Name("WorkQueue")->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StdQueueBaseline)->Name("StdQueue")->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AsioPool)->Name("AsioPool")->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
