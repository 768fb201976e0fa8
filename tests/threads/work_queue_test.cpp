// The work queue pool.
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <hostkit/threads.h>

#include "thread_test_util.h"

using ThreadPool::CWorkQueue;
using ThreadPool::WorkItemBase;
using hostkit::test::Latch;
using hostkit::test::RunBounded;
using hostkit::test::WaitUntil;
using hostkit::test::WaitUntilAsleep;
using namespace std::chrono_literals;

namespace {

// What happened to the items of one test.
struct Journal {
  // Guards the vector and the maps. `aborts` is atomic instead, so a test can poll it while
  // workers write.
  std::mutex lock;
  std::vector<int> ran;                              // ids, in the order DoWork was called
  std::map<int, int> work_calls, abort_calls;        // id -> count
  std::map<std::thread::id, std::set<void *>> params;  // worker -> parameters it was given
  std::atomic<int> aborts{0};

  // An id with no entry reads as 0, because operator[] inserts a zero count. That insertion
  // changes the map, so even this lookup needs the lock.
  int Aborts(int id) {
    std::lock_guard<std::mutex> hold(lock);
    return abort_calls[id];
  }
  int Works(int id) {
    std::lock_guard<std::mutex> hold(lock);
    return work_calls[id];
  }
};

// The test owns the item, not the queue: Abort only records the call and frees nothing. That is
// why a test can read the item's counts afterwards and insert the same item again.
struct Item : WorkItemBase {
  Journal *journal;
  int id;
  Latch *hold_in_work = nullptr;  // when set, DoWork waits for it
  Latch *entered = nullptr;
  Item(Journal *j, int i) : journal(j), id(i) {}
  void DoWork(void *param) override {
    // Both latches come before the journal's lock is taken. An item held here would otherwise
    // block every other use of the journal.
    if (entered) entered->Open();
    if (hold_in_work) hold_in_work->Wait();
    std::lock_guard<std::mutex> hold(journal->lock);
    journal->ran.push_back(id);
    ++journal->work_calls[id];
    journal->params[std::this_thread::get_id()].insert(param);
  }
  void Abort() override {
    {
      std::lock_guard<std::mutex> hold(journal->lock);
      ++journal->abort_calls[id];
    }
    // Raised last, after the map entry is written, so a test that sees the expected total also
    // finds the matching entries in `abort_calls`.
    journal->aborts.fetch_add(1);
  }
};

// Each id equals the item's index. The queue gets raw pointers, so the vector must outlive the
// queue; tests declare it first, and locals are destroyed in reverse order.
std::vector<std::unique_ptr<Item>> MakeItems(Journal &journal, int count) {
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < count; ++i) items.push_back(std::make_unique<Item>(&journal, i));
  return items;
}

}  // namespace

TEST(WorkQueue, RefusesItemsUntilCreatedAndOpened) {
  Journal journal;
  Item item(&journal, 0);
  CWorkQueue queue;
  EXPECT_EQ(queue.InsertWorkItem(&item), 0);  // not created
  EXPECT_EQ(queue.GetItemSize(), 0);
  ASSERT_EQ(queue.Create(1, 10, nullptr), 1);
  EXPECT_EQ(queue.InsertWorkItem(&item), 0);  // created closed
  queue.SetExitFlag(0);
  EXPECT_EQ(queue.InsertWorkItem(&item), 1);
  // The abort count serves as the sign that the queue is done with an item; here it makes sure the
  // item was handled before the queue is closed.
  ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 1; }));
  queue.SetExitFlag(1);
  EXPECT_EQ(queue.InsertWorkItem(&item), 0);  // closed again
  queue.Destroy();
  // One run and one abort for four insertions: the three refused ones left no trace.
  EXPECT_EQ(journal.Works(0), 1);
  EXPECT_EQ(journal.Aborts(0), 1);
}

TEST(WorkQueue, RefusesItemsWhenFull) {
  Journal journal;
  auto items = MakeItems(journal, 4);
  CWorkQueue zero_limit;
  // A limit of 0 means that nothing fits, not that there is no limit.
  ASSERT_EQ(zero_limit.Create(2, 0, nullptr), 1);
  zero_limit.SetExitFlag(0);
  EXPECT_EQ(zero_limit.InsertWorkItem(items[0].get()), 0);
  zero_limit.Destroy();

  CWorkQueue queue;  // no workers: items wait
  // Without workers nothing leaves the queue, so the third insertion meets exactly two waiting
  // items and the limit of 2 is reached every time.
  ASSERT_EQ(queue.Create(0, 2, nullptr), 1);
  queue.SetExitFlag(0);
  EXPECT_EQ(queue.InsertWorkItem(items[0].get()), 1);
  EXPECT_EQ(queue.InsertWorkItem(items[1].get()), 1);
  EXPECT_EQ(queue.InsertWorkItem(items[2].get()), 0);
  EXPECT_EQ(queue.GetItemSize(), 2);
  queue.Destroy();
  EXPECT_EQ(journal.Aborts(0), 1);
  EXPECT_EQ(journal.Aborts(1), 1);
  EXPECT_EQ(journal.Aborts(2), 0);  // refused: still the caller's
  EXPECT_TRUE(journal.ran.empty());
}

TEST(WorkQueue, OneWorkerRunsItemsInInsertionOrder) {
  Journal journal;
  auto items = MakeItems(journal, 200);
  Latch hold;
  items[0]->hold_in_work = &hold;  // keeps the worker busy so the others pile up
  CWorkQueue queue;
  ASSERT_EQ(queue.Create(1, 1000, nullptr), 1);
  queue.SetExitFlag(0);
  // The limit of 1000 leaves room for all 200 items even while the first one is held.
  for (auto &item : items) ASSERT_EQ(queue.InsertWorkItem(item.get()), 1);
  hold.Open();
  ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 200; }));
  queue.Destroy();
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(journal.ran, expected);
}

TEST(WorkQueue, EachWorkerGetsItsOwnParameter) {
  int params[3] = {0, 1, 2};
  void *param_array[3] = {&params[0], &params[1], &params[2]};
  // The first round passes an array with one parameter per worker, the second passes null, in
  // which case each worker must get null.
  for (bool with_array : {true, false}) {
    Journal journal;
    auto items = MakeItems(journal, 300);
    CWorkQueue queue;
    ASSERT_EQ(queue.Create(3, 1000, with_array ? param_array : nullptr), 1);
    queue.SetExitFlag(0);
    for (auto &item : items) ASSERT_EQ(queue.InsertWorkItem(item.get()), 1);
    ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 300; }));
    queue.Destroy();
    // One quick worker may take most of the items, so how many parameters turn up is left open.
    // Only their membership in the array is checked.
    std::set<void *> seen;
    for (auto &[worker, given] : journal.params) {
      EXPECT_EQ(given.size(), 1u) << "a worker was given more than one parameter";
      seen.insert(given.begin(), given.end());
    }
    for (void *p : seen) {
      if (with_array) {
        EXPECT_TRUE(p == param_array[0] || p == param_array[1] || p == param_array[2]);
      } else {
        EXPECT_EQ(p, nullptr);
      }
    }
  }
}

TEST(WorkQueue, DestroyLetsTheRunningItemFinishAndAbortsTheWaitingOnes) {
  Journal journal;
  auto items = MakeItems(journal, 5);
  Latch entered, hold;
  items[0]->entered = &entered;
  items[0]->hold_in_work = &hold;
  CWorkQueue queue;
  ASSERT_EQ(queue.Create(1, 10, nullptr), 1);
  queue.SetExitFlag(0);
  for (auto &item : items) ASSERT_EQ(queue.InsertWorkItem(item.get()), 1);
  // Item 0 must be running, not waiting, when Destroy starts; otherwise it could be aborted
  // without having run.
  ASSERT_TRUE(entered.Wait());
  std::atomic<pid_t> destroyer{0};
  std::thread releaser([&] {
    // Asleep, Destroy waits for the running item.
    if (WaitUntil([&] { return destroyer.load() != 0; })) WaitUntilAsleep(destroyer.load());
    hold.Open();
  });
  // Destroy blocks until item 0 finishes, so it runs on a helper thread whose kernel id tells the
  // releaser when to open the latch.
  RunBounded("Destroy", [&] {
    destroyer.store(::gettid());
    queue.Destroy();
  });
  releaser.join();
  EXPECT_EQ(journal.Works(0), 1);
  EXPECT_EQ(journal.Aborts(0), 1);
  for (int id = 1; id < 5; ++id) {
    EXPECT_EQ(journal.Works(id), 0) << id;
    EXPECT_EQ(journal.Aborts(id), 1) << id;
  }
  // Destroyed: refuses items; a second Destroy does nothing; the queue can be created again.
  EXPECT_EQ(queue.InsertWorkItem(items[1].get()), 0);
  queue.Destroy();
  // Still 5, one per item: neither the refused insertion nor the second Destroy added an abort.
  EXPECT_EQ(journal.aborts.load(), 5);
  ASSERT_EQ(queue.Create(2, 10, nullptr), 1);
  queue.SetExitFlag(0);
  EXPECT_EQ(queue.InsertWorkItem(items[1].get()), 1);
  ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 6; }));
  queue.Destroy();
  // Item 1 was aborted unrun in the first round, so this single run belongs to the new workers.
  EXPECT_EQ(journal.Works(1), 1);
}

TEST(WorkQueue, EveryAcceptedItemGetsExactlyOneAbortUnderConcurrentInsertionAndDestroy) {
  Journal journal;
  constexpr int kProducers = 4, kPerProducer = 500;
  auto items = MakeItems(journal, kProducers * kPerProducer);
  // One slot per item holds the result of its insertion, 1 or 0, and doubles as the number of
  // aborts expected for it.
  std::vector<std::atomic<int>> accepted(items.size());
  CWorkQueue queue;
  // The limit is far above the 2000 items, so an insertion is refused only because of Destroy, not
  // for lack of room.
  ASSERT_EQ(queue.Create(4, 100000, nullptr), 1);
  queue.SetExitFlag(0);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // Gives each producer its own range: producer 2 at step 3 uses 2 * 500 + 3 = 1003. No item
        // is inserted twice.
        const int id = p * kPerProducer + i;
        accepted[id].store(queue.InsertWorkItem(items[id].get()));
      }
    });
  }
  // Only makes it likely that Destroy falls among the insertions. The checks below hold for any
  // timing.
  std::this_thread::sleep_for(2ms);
  queue.Destroy();  // races the producers on purpose
  for (auto &t : producers) t.join();
  for (int id = 0; id < static_cast<int>(items.size()); ++id) {
    EXPECT_EQ(journal.Aborts(id), accepted[id].load()) << id;
    // At most, not equal: an accepted item that was still waiting when Destroy came is aborted
    // without running.
    EXPECT_LE(journal.Works(id), accepted[id].load()) << id;
  }
}

TEST(WorkQueue, NullItemsAreAcceptedAndSkipped) {
  Journal journal;
  Item after(&journal, 1);
  CWorkQueue queue;
  ASSERT_EQ(queue.Create(1, 10, nullptr), 1);
  queue.SetExitFlag(0);
  EXPECT_EQ(queue.InsertWorkItem(nullptr), 1);
  // A real item behind the null one shows that the worker got past it and kept working.
  EXPECT_EQ(queue.InsertWorkItem(&after), 1);
  ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 1; }));
  queue.Destroy();
  EXPECT_EQ(journal.ran, std::vector<int>{1});

  CWorkQueue idle;
  ASSERT_EQ(idle.Create(0, 10, nullptr), 1);
  idle.SetExitFlag(0);
  EXPECT_EQ(idle.InsertWorkItem(nullptr), 1);
  idle.Destroy();  // skips the null entry
}

TEST(WorkQueue, CreateRefusesTooManyWorkersAndASecondCreate) {
  CWorkQueue queue;
  EXPECT_EQ(queue.Create(CWorkQueue::kMaxWorkers + 1, 10, nullptr), 0);
  // An open queue accepts null, so a 0 here shows that the refused Create left the queue
  // uncreated.
  EXPECT_EQ(queue.InsertWorkItem(nullptr), 0);
  // The maximum itself is allowed, and an earlier refusal does not stop a later valid Create.
  ASSERT_EQ(queue.Create(CWorkQueue::kMaxWorkers, 10, nullptr), 1);
  EXPECT_EQ(queue.Create(2, 10, nullptr), 0);
  Journal journal;
  Item item(&journal, 0);
  queue.SetExitFlag(0);
  EXPECT_EQ(queue.InsertWorkItem(&item), 1);  // the first Create still stands
  ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 1; }));
  queue.Destroy();
}

TEST(WorkQueue, DestroyingACreatedQueueStopsItAndAbortsWaitingItems) {
  Journal journal;
  auto items = MakeItems(journal, 3);
  {
    // Destroy is not called in this block. Leaving the scope has to abort the three waiting items,
    // and with no workers none of them can have run.
    CWorkQueue queue;
    ASSERT_EQ(queue.Create(0, 10, nullptr), 1);
    queue.SetExitFlag(0);
    for (auto &item : items) ASSERT_EQ(queue.InsertWorkItem(item.get()), 1);
  }
  EXPECT_EQ(journal.aborts.load(), 3);

  CWorkQueue original;
  ASSERT_EQ(original.Create(1, 10, nullptr), 1);
  original.SetExitFlag(0);
  CWorkQueue copy(original);  // takes the settings, not the workers
  // Refused although the original is open, because the copy itself was never created.
  EXPECT_EQ(copy.InsertWorkItem(items[0].get()), 0);
  copy.Destroy();
  // Destroying the copy must leave the original working. Its one item brings the total from 3 to
  // 4.
  EXPECT_EQ(original.InsertWorkItem(items[0].get()), 1);
  ASSERT_TRUE(WaitUntil([&] { return journal.aborts.load() == 4; }));
  original.Destroy();
}

TEST(WorkQueue, ItemsTrickledInWhileWorkersGoIdleAllRun) {
  // Workers keep falling idle (watching, then asleep) between insertions: a lost wake-up would
  // leave an item waiting with every worker asleep.
  for (unsigned workers : {1u, 2u, 8u}) {
    Journal journal;
    auto items = MakeItems(journal, 400);
    CWorkQueue queue;
    ASSERT_EQ(queue.Create(workers, 1000, nullptr), 1);
    queue.SetExitFlag(0);
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(queue.InsertWorkItem(items[i].get()), 1);
      // The pauses vary the gaps: a sleep at every 40th item, ten in all, lets workers run out of
      // work, while the yields at every 7th only disturb the timing slightly.
      if (i % 40 == 0) std::this_thread::sleep_for(2ms);
      if (i % 7 == 0) std::this_thread::yield();
    }
    // A lost wake-up shows as this bounded wait running out. EXPECT lets the round go on to
    // Destroy and to the count of items that ran.
    EXPECT_TRUE(WaitUntil([&] { return journal.aborts.load() == 400; })) << workers << " workers";
    queue.Destroy();
    EXPECT_EQ(journal.ran.size(), 400u);
  }
}
