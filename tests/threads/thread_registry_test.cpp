// The factory of thread kinds and the thread registry.
#include <gtest/gtest.h>
#include <hostkit/threads.h>

#include "thread_test_util.h"

using namespace ThreadOp;
using hostkit::test::CallCounter;
using hostkit::test::Fn;
using hostkit::test::Latch;
using hostkit::test::RunBounded;
using hostkit::test::WaitUntil;
using hostkit::test::WaitUntilAsleep;
using hostkit::test::WaitUntilEnded;
using namespace std::chrono_literals;

namespace {

// A registry emptied at the end of each test.
struct Registry : ::testing::Test {
  CustomThreadArray threads;
  // The body runs before the member `threads` is destroyed, so workers a test left registered are
  // stopped here. RunBounded aborts the whole program if Free hangs, which names the step instead
  // of stalling the run.
  ~Registry() override {
    RunBounded("freeing the registry", [this] { threads.Free(); });
  }

  // Registers an event thread that is never started, so a test can study lookup and order without
  // any worker running. The fixture's destructor frees it later. The check is an EXPECT because
  // ASSERT macros cannot be used in a function that returns a value.
  ThreadTemplate *AddUnstarted(int id, int policy) {
    ThreadTemplate *t = ThreadManager::CreateThreadJet(EventTriggerThreadType);
    t->SetThreadID(id);
    t->SetPolicyType(policy);
    EXPECT_EQ(threads.AddEventTruggerThread(t), 1);
    return t;
  }
};

}  // namespace

TEST(ThreadManager, CreateThreadJetMakesStoppedThreadsOfTheTwoKinds) {
  // Only 1 and 2 name a kind. The values just outside, 0, 3 and -1, must all give null, which the
  // loop expects when both flags are false.
  struct Case {
    int type;
    bool clock, events;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}, {-1, false, false}};
  for (const auto &c : cases) {
    ThreadTemplate *t = ThreadManager::CreateThreadJet(static_cast<ThreadType>(c.type));
    EXPECT_EQ(t != nullptr, c.clock || c.events) << c.type;
    if (t == nullptr) continue;
    EXPECT_EQ(dynamic_cast<CBasicClockThread *>(t) != nullptr, c.clock) << c.type;
    EXPECT_EQ(dynamic_cast<EventTriggerThread *>(t) != nullptr, c.events) << c.type;
    EXPECT_EQ(t->IsThreadRuning(), 0);
    EXPECT_EQ(t->GetCallBackFunc(), nullptr);
    t->Abort();
  }
}

TEST(ThreadManager, CreateBasicClockThreadFillsAndOptionallyStarts) {
  CallCounter counter;
  // The last argument 0 leaves the thread stopped, so its fields can be read with no worker
  // running and the counter must still be 0 after Abort.
  CClockThread *idle = ThreadManager::CreateBasicClockThread(7, 3, Fn(&CallCounter::Callback), &counter, 0);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->GetThreadID(), 7);
  EXPECT_EQ(idle->GetTimeOut(), 3);
  EXPECT_EQ(idle->GetThreadParam(), &counter);
  EXPECT_EQ(idle->GetCallBackFunc(), &CallCounter::Callback);
  EXPECT_EQ(idle->GetManagerMode(), ManagerModeDefault);
  EXPECT_EQ(idle->IsThreadRuning(), 0);
  idle->Abort();
  EXPECT_EQ(counter.calls.load(), 0);

  CClockThread *running = ThreadManager::CreateBasicClockThread(8, 3, Fn(&CallCounter::Callback), &counter, 1);
  ASSERT_NE(running, nullptr);
  // Two calls, not one, are needed to show that the clock repeats instead of firing once.
  EXPECT_TRUE(WaitUntil([&] { return counter.calls.load() >= 2; }));
  running->Abort();
}

TEST(ThreadManager, CreateEventTruggerThreadFillsTheFieldsAndResumesAtOneMillisecond) {
  // Two counters share one callback function, so the parameter alone tells whether a time-out or
  // an event caused a call.
  CallCounter time_outs, events;
  int unused = 0;
  EventTriggerThread *t = ThreadManager::CreateEventTruggerThread(
      11, 0, Fn(&CallCounter::Callback), &time_outs, Fn(&CallCounter::Callback), &events, 1, 4,
      static_cast<ThreadManagerMode>(3), 99, &unused);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetThreadID(), 11);
  EXPECT_EQ(t->GetPolicyType(), 4);
  EXPECT_EQ(t->GetManagerMode(), static_cast<ThreadManagerMode>(3));
  EXPECT_EQ(t->GetThreadIdentifyID(), 99);
  EXPECT_EQ(t->GetTimeOutThreadParam(), &time_outs);
  EXPECT_EQ(t->GetEventProcesThreadParam(), &events);
  // The two callbacks handed over above do not show up here: this getter stays null for an event
  // thread made this way.
  EXPECT_EQ(t->GetCallBackFunc(), nullptr);
  // The thread is started and blocked at once, so both flags read 1. Being blocked does not count
  // as being stopped.
  EXPECT_EQ(t->IsBlocked(), 1);
  EXPECT_EQ(t->IsThreadRuning(), 1);

  t->Active(0);
  EXPECT_TRUE(WaitUntil([&] { return events.calls.load() == 1; }));
  t->Block();
  // The thread was made with time-out 0, and resuming turns that into 1. The time-out callback
  // then starts to fire, and five calls show that it goes on doing so.
  t->BlockResume();
  EXPECT_EQ(t->GetTimeOut(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return time_outs.calls.load() >= 5; }));
  t->Abort();
}

TEST_F(Registry, CreatingOperationsRefuseARegisteredId) {
  EXPECT_EQ(threads.CreateBasicClockThread(1, 1000, nullptr, nullptr, 0), 1);
  // The refused call also returns 1, so its result cannot reveal the refusal. The size of 1 and
  // the time-out still being 1000, not 5, show that the first thread was kept.
  EXPECT_EQ(threads.CreateBasicClockThread(1, 5, nullptr, nullptr, 0), 1);
  EXPECT_EQ(threads.GetSize(), 1);
  EXPECT_EQ(static_cast<CClockThread *>(threads.FindThreadByThreadID(1, 1))->GetTimeOut(), 1000);

  ThreadTemplate *events =
      threads.CreateEventTruggerThread(2, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, ManagerModeDefault, 0, nullptr);
  ASSERT_NE(events, nullptr);
  // Unlike the clock variant, this one reports a taken id, by returning null.
  EXPECT_EQ(threads.CreateEventTruggerThread(2, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, ManagerModeDefault, 0,
                                             nullptr),
            nullptr);
  // Id 1 belongs to a clock thread, so the refusal shows that both kinds share one set of ids.
  EXPECT_EQ(threads.CreateEventTruggerThread(1, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, ManagerModeDefault, 0,
                                             nullptr),
            nullptr);
  EXPECT_EQ(threads.GetSize(), 2);
  EXPECT_EQ(threads.FindThreadByThreadID(2, 0), events);
}

TEST_F(Registry, AddAcceptsAnyThreadButNull) {
  EXPECT_EQ(threads.AddEventTruggerThread(nullptr), 0);
  ThreadTemplate *first = AddUnstarted(5, 0);
  ThreadTemplate *second = AddUnstarted(5, 0);  // the same id: not tested on adding
  EXPECT_EQ(threads.GetSize(), 2);
  EXPECT_EQ(threads.FindThreadByThreadID(5, 1), first);
  EXPECT_EQ(threads.IsThreadExist(5), 1);
  // With two threads under id 5, removal takes only the first match. The lookup that gave `first`
  // before now gives `second`.
  threads.RemoveThreadByThreadID(5);
  EXPECT_EQ(threads.FindThreadByThreadID(5, 1), second);
}

TEST_F(Registry, RemoveTakesOutOneThreadAndKeepsTheOrderOfTheOthers) {
  // All three share policy 9, so a search by policy from positions 0 and 1 can later show the
  // order of those that remain.
  ThreadTemplate *a = AddUnstarted(1, 9);
  AddUnstarted(2, 9);
  ThreadTemplate *c = AddUnstarted(3, 9);
  EXPECT_EQ(threads.RemoveThreadByThreadID(42), 0);
  EXPECT_EQ(threads.GetSize(), 3);
  // The result is 0 for a removed thread just as for the unknown id 42, so the size and the lookup
  // have to show what happened.
  EXPECT_EQ(threads.RemoveThreadByThreadID(2), 0);
  EXPECT_EQ(threads.GetSize(), 2);
  EXPECT_EQ(threads.IsThreadExist(2), 0);
  EXPECT_EQ(threads.FindThreadByPolicyType(9, 0, 1), a);
  EXPECT_EQ(threads.FindThreadByPolicyType(9, 1, 1), c);
}

TEST_F(Registry, FindThreadByPolicyTypeSearchesFromAPosition) {
  ThreadTemplate *a = AddUnstarted(1, 4);
  ThreadTemplate *b = AddUnstarted(2, 6);
  ThreadTemplate *c = AddUnstarted(3, 4);
  // The registry holds policies 4, 6, 4 at positions 0, 1, 2. For {4, 1} the search skips a,
  // passes b and finds c; for {6, 2} it starts behind b and finds nothing. Start 3 equals the
  // size, so it is already past the end.
  struct Case {
    int policy, start;
    ThreadTemplate *expected;
  } cases[] = {{4, 0, a}, {4, 1, c}, {4, 2, c}, {6, 0, b}, {6, 2, nullptr}, {4, 3, nullptr},
               {4, 100, nullptr}, {4, -1, nullptr}, {5, 0, nullptr}};
  for (const auto &k : cases) {
    // The lock argument must not change the answer, so each row runs with both values.
    for (int lock : {0, 1}) {
      EXPECT_EQ(threads.FindThreadByPolicyType(k.policy, k.start, lock), k.expected)
          << "policy " << k.policy << " start " << k.start << " lock " << lock;
    }
  }
  // A refused negative start left the lock free.
  RunBounded("GetSize after a negative start", [&] { EXPECT_EQ(threads.GetSize(), 3); });
}

TEST_F(Registry, FreeStopsEveryThreadAndEmptiesTheRegistry) {
  threads.Free();  // empty: nothing happens
  EXPECT_EQ(threads.GetSize(), 0);
  CallCounter clock_calls, time_outs;
  ASSERT_EQ(threads.CreateBasicClockThread(1, 1, Fn(&CallCounter::Callback), &clock_calls, 1), 1);
  ASSERT_NE(threads.CreateEventTruggerThread(2, 1, Fn(&CallCounter::Callback), &time_outs, nullptr, nullptr, 1, 0,
                                             ManagerModeDefault, 0, nullptr),
            nullptr);
  ASSERT_NE(threads.CreateEventTruggerThread(3, 0, nullptr, nullptr, nullptr, nullptr, 1, 0, ManagerModeDefault, 0,
                                             nullptr),
            nullptr);  // blocked: Free must still end it
  // Waiting for a first call from each also makes the thread ids usable below: Record stores `tid`
  // before it raises `calls`, and WaitUntilEnded returns false for an id of 0.
  ASSERT_TRUE(WaitUntil([&] { return clock_calls.calls.load() > 0 && time_outs.calls.load() > 0; }));
  // Free must happen inside the test. The counters are locals that die before the fixture's
  // destructor runs, and the workers hold pointers to them.
  RunBounded("Free", [&] { threads.Free(); });
  EXPECT_EQ(threads.GetSize(), 0);
  for (int id : {1, 2, 3}) EXPECT_EQ(threads.IsThreadExist(id), 0);
  // The counts are taken after Free has returned and compared once the kernel no longer lists
  // either worker, so a late call would show as a difference.
  const int clock_after = clock_calls.calls.load(), time_outs_after = time_outs.calls.load();
  // Both workers are gone, so no call can follow.
  ASSERT_TRUE(WaitUntilEnded(clock_calls.tid.load()));
  ASSERT_TRUE(WaitUntilEnded(time_outs.tid.load()));
  EXPECT_EQ(clock_calls.calls.load(), clock_after);
  EXPECT_EQ(time_outs.calls.load(), time_outs_after);
}

TEST_F(Registry, ACallbackThatLooksIntoTheRegistryDoesNotDeadlockARemoval) {
  struct Probe {
    CustomThreadArray *registry;
    Latch entered, go;
    // Starts at -1 so that a callback that never got as far as the query cannot pass for the
    // expected answer 0.
    std::atomic<int> seen{-1};
    // Runs on the worker. It reports that it is inside, waits at the gate, and only then queries
    // the registry, so the query falls in the middle of the removal. If removal held the
    // registry's lock while waiting for the worker, the two would wait for each other.
    static int OnEvent(void *self) {
      auto *p = static_cast<Probe *>(self);
      p->entered.Open();
      p->go.Wait();
      p->seen.store(p->registry->IsThreadExist(1));
      return 0;
    }
  } probe;
  probe.registry = &threads;
  ThreadTemplate *t = threads.CreateEventTruggerThread(1, 0, nullptr, nullptr, Fn(&Probe::OnEvent), &probe, 1, 0,
                                                       ManagerModeDefault, 0, nullptr);
  ASSERT_NE(t, nullptr);
  static_cast<EventTriggerThread *>(t)->Active(0);
  // Removal may begin only when the callback is already running, otherwise the thread could end
  // without ever making the query.
  ASSERT_TRUE(probe.entered.Wait());
  // 0 means that the removing thread has not yet published its kernel id; the opener polls for
  // that before it watches the thread fall asleep.
  std::atomic<pid_t> remover{0};
  std::thread opener([&] {
    // Asleep, the removing thread waits for the worker, which waits at the gate.
    if (WaitUntil([&] { return remover.load() != 0; })) WaitUntilAsleep(remover.load());
    probe.go.Open();
  });
  RunBounded("RemoveThreadByThreadID while a callback queries the registry", [&] {
    remover.store(::gettid());
    threads.RemoveThreadByThreadID(1);
  });
  opener.join();
  EXPECT_EQ(probe.seen.load(), 0);  // the thread had already left the registry
  EXPECT_EQ(threads.GetSize(), 0);
}
