// Thread objects: the clock thread and the event-trigger thread.
#include <set>

#include <gtest/gtest.h>
#include <hostkit/threads.h>

#include "thread_test_util.h"

using namespace ThreadOp;
using hostkit::test::CallCounter;
using hostkit::test::Fn;
using hostkit::test::kPatience;
using hostkit::test::Latch;
using hostkit::test::NewThread;
using hostkit::test::RunBounded;
using hostkit::test::Threads;
using hostkit::test::WaitUntil;
using hostkit::test::WaitUntilAsleep;
using hostkit::test::WaitUntilEnded;
using namespace std::chrono_literals;

namespace {

// A clock thread on the stack, stopped at the end of the test whatever happened.
struct Clock {
  CBasicClockThread thread;
  CallCounter counter;
  explicit Clock(int time_out, bool with_callback = true) {
    thread.SetTimeOut(time_out);
    if (with_callback) thread.SetCallBackFunc(Fn(&CallCounter::Callback));
    thread.SetThreadParam(&counter);
  }
  ~Clock() {
    RunBounded("stopping the clock thread", [this] { thread.StopThreadDisPatch(); });
  }
};

struct EventThread {
  EventTriggerThread thread;
  CallCounter time_outs, events;
  explicit EventThread(unsigned time_out) {
    thread.SetTimeOut(time_out, 0);
    thread.SetTimeOutCallBackFunc(Fn(&CallCounter::Callback));
    thread.SetTimeOutThreadParam(&time_outs);
    thread.SetEventProcesCallBackFunc(Fn(&CallCounter::Callback));
    thread.SetEventProcesThreadParam(&events);
  }
  ~EventThread() {
    RunBounded("stopping the event thread", [this] { thread.StopThreadDisPatch(); });
  }
  // Makes the worker handle one event and waits until it is back in its wait.
  void ParkAfterOneEvent() {
    const int before = events.calls.load();
    thread.Active(0);
    ASSERT_TRUE(WaitUntil([&] { return events.calls.load() == before + 1; }));
    ASSERT_TRUE(WaitUntilAsleep(events.tid.load()));
  }
};

// An event callback whose first call waits at a gate, so that a test can act while the worker is
// busy inside it; later calls only count.
struct FirstCallGate {
  Latch entered, release;
  std::atomic<int> calls{0};
  std::atomic<pid_t> tid{0};  // the kernel id of the thread of the last call
  static int OnEvent(void *self) {
    auto *g = static_cast<FirstCallGate *>(self);
    g->tid.store(::gettid());
    if (g->calls.fetch_add(1) == 0) {
      g->entered.Open();
      g->release.Wait();
    }
    return 0;
  }
};

}  // namespace

TEST(ThreadObjects, StartStoppedWithTheirDefaults) {
  CBasicClockThread clock;
  EventTriggerThread events;
  for (ThreadTemplate *t : {static_cast<ThreadTemplate *>(&clock), static_cast<ThreadTemplate *>(&events)}) {
    EXPECT_EQ(t->IsThreadRuning(), 0);
    EXPECT_EQ(t->GetThreadHandle(), nullptr);
    EXPECT_EQ(t->GetThreadID(), -1);
    EXPECT_EQ(t->GetThreadIndex(), -1);
    EXPECT_EQ(t->GetThreadIdentifyID(), 0);
    EXPECT_EQ(t->GetPolicyType(), 0);
    EXPECT_EQ(t->GetManagerMode(), ManagerModeDefault);
    EXPECT_EQ(t->GetCallBackFunc(), nullptr);
  }
  EXPECT_EQ(clock.GetTimeOut(), 1000);
  EXPECT_EQ(events.GetTimeOut(), 0u);
  EXPECT_EQ(events.IsBlocked(), 1);
  // Stopping what never ran returns at once.
  clock.StopThreadDisPatch();
  events.StopThreadDisPatch();
  EXPECT_EQ(clock.IsThreadRuning(), 0);
}

TEST(ClockThread, CallsItsCallbackRepeatedlyOnOneWorker) {
  Clock clock(5);
  ASSERT_EQ(clock.thread.StartThreadDispatch(), 1);
  void *first_handle = clock.thread.GetThreadHandle();
  ASSERT_NE(first_handle, nullptr);
  // A start on a running object starts nothing.
  EXPECT_EQ(clock.thread.StartThreadDispatch(), 1);
  EXPECT_EQ(clock.thread.GetThreadHandle(), first_handle);
  ASSERT_TRUE(WaitUntil([&] { return clock.counter.calls.load() >= 5; }));
  EXPECT_EQ(clock.thread.IsThreadRuning(), 1);
  clock.thread.StopThreadDisPatch();
  EXPECT_EQ(clock.thread.IsThreadRuning(), 0);
  EXPECT_EQ(clock.thread.GetThreadHandle(), nullptr);

  auto threads = clock.counter.Threads();
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  const int after_stop = clock.counter.calls.load();
  ASSERT_TRUE(WaitUntilEnded(clock.counter.tid.load()));  // the one worker is gone: no call can follow
  EXPECT_EQ(clock.counter.calls.load(), after_stop);

  // A stopped object may be started anew.
  ASSERT_EQ(clock.thread.StartThreadDispatch(), 1);
  EXPECT_TRUE(WaitUntil([&] { return clock.counter.calls.load() > after_stop; }));
}

TEST(ClockThread, FirstCallComesOneTimeOutAfterTheStartAndAStopCutsThePause) {
  for (int time_out : {60'000, -1 /* pauses until the stop */}) {
    Clock clock(time_out);
    const auto others = Threads();
    ASSERT_EQ(clock.thread.StartThreadDispatch(), 1);
    const pid_t worker = NewThread(others);
    ASSERT_TRUE(WaitUntilAsleep(worker)) << time_out;  // in its pause
    const auto before = std::chrono::steady_clock::now();
    clock.thread.StopThreadDisPatch();
    EXPECT_LT(std::chrono::steady_clock::now() - before, kPatience) << time_out;
    ASSERT_TRUE(WaitUntilEnded(worker)) << time_out;
    EXPECT_EQ(clock.counter.calls.load(), 0) << time_out;  // no call for the pause the stop cut short
  }
}

TEST(ClockThread, TimeOutZeroCallsWithoutPause) {
  Clock clock(0);
  ASSERT_EQ(clock.thread.StartThreadDispatch(), 1);
  EXPECT_TRUE(WaitUntil([&] { return clock.counter.calls.load() >= 200; }));
}

TEST(ClockThread, WithoutCallbackRunsAndStops) {
  Clock clock(1, /*with_callback=*/false);
  const auto others = Threads();
  ASSERT_EQ(clock.thread.StartThreadDispatch(), 1);
  const pid_t worker = NewThread(others);
  ASSERT_TRUE(WaitUntilAsleep(worker));  // between its pauses it has nothing to call
  EXPECT_EQ(clock.thread.IsThreadRuning(), 1);
  clock.thread.StopThreadDisPatch();
  EXPECT_EQ(clock.thread.IsThreadRuning(), 0);
  EXPECT_TRUE(WaitUntilEnded(worker));
  EXPECT_EQ(clock.counter.calls.load(), 0);
}

TEST(ClockThread, AbortStopsAndFreesRunningAndUnstartedObjects) {
  CallCounter counter;
  auto *running = new CBasicClockThread();
  running->SetTimeOut(1);
  running->SetCallBackFunc(Fn(&CallCounter::Callback));
  running->SetThreadParam(&counter);
  ASSERT_EQ(running->StartThreadDispatch(), 1);
  ASSERT_TRUE(WaitUntil([&] { return counter.calls.load() >= 1; }));
  running->Abort();
  const int after_abort = counter.calls.load();
  ASSERT_TRUE(WaitUntilEnded(counter.tid.load()));
  EXPECT_EQ(counter.calls.load(), after_abort);

  (new CBasicClockThread())->Abort();  // never started: only destroyed (the leak checker watches)
  (new EventTriggerThread())->Abort();
}

TEST(EventTriggerThread, TimedThreadCallsTheTimeOutCallbackWithItsParameter) {
  EventThread t(5);
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  EXPECT_TRUE(WaitUntil([&] { return t.time_outs.calls.load() >= 3; }));
  EXPECT_EQ(t.events.calls.load(), 0);
  EXPECT_EQ(t.thread.GetTimeOutThreadParam(), &t.time_outs);
  EXPECT_EQ(t.thread.GetEventProcesThreadParam(), &t.events);
}

TEST(EventTriggerThread, SeveralActiveCallsBeforeTheWorkerWakesGiveOneCallback) {
  FirstCallGate gate;
  EventTriggerThread thread;  // blocked: only events wake it
  thread.SetEventProcesCallBackFunc(Fn(&FirstCallGate::OnEvent));
  thread.SetEventProcesThreadParam(&gate);
  ASSERT_EQ(thread.StartThreadDispatch(), 1);
  thread.Active(0);
  ASSERT_TRUE(gate.entered.Wait());
  for (int i = 0; i < 3; ++i) thread.Active(0);  // the worker is busy in the first callback
  gate.release.Open();
  ASSERT_TRUE(WaitUntil([&] { return gate.calls.load() >= 2; }));
  // Asleep in its wait, the worker has no event left: a third one would have been handled first.
  ASSERT_TRUE(WaitUntilAsleep(gate.tid.load()));
  EXPECT_EQ(gate.calls.load(), 2);
  thread.StopThreadDisPatch();  // a blocked event thread is woken by the stop
}

TEST(EventTriggerThread, BlockedThreadGetsNoTimeOutsButStillEvents) {
  EventThread t(5);
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  ASSERT_TRUE(WaitUntil([&] { return t.time_outs.calls.load() >= 1; }));
  t.thread.Block();
  EXPECT_EQ(t.thread.IsBlocked(), 1);
  // Once the worker sleeps it has taken the rebuild (a time-out callback running when Block came
  // has ended): blocked, it waits without a time-out. A window of 40 time-outs shows none.
  ASSERT_TRUE(WaitUntilAsleep(t.time_outs.tid.load()));
  const int settled = t.time_outs.calls.load();
  std::this_thread::sleep_for(200ms);  // not for ordering: a wait that kept its time-out fills it
  EXPECT_EQ(t.time_outs.calls.load(), settled);
  EXPECT_EQ(t.events.calls.load(), 0);

  t.thread.Active(0);
  ASSERT_TRUE(WaitUntil([&] { return t.events.calls.load() == 1; }));
  ASSERT_TRUE(WaitUntilAsleep(t.events.tid.load()));  // back in its endless wait
  EXPECT_EQ(t.events.calls.load(), 1);
  EXPECT_EQ(t.time_outs.calls.load(), settled);
}

TEST(EventTriggerThread, BlockResumeAndBreakBlockWakeWithoutACallback) {
  EventThread t(0);
  const auto others = Threads();
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  const pid_t worker = NewThread(others);
  t.thread.Block();
  t.thread.BlockResume();  // resume time-out 0: blocked again
  t.thread.BreakBlock(0);
  t.thread.BreakBlock(60'000);
  t.thread.Block();
  // Each change wakes the worker; asleep again, it has taken them all (an event that a change
  // left behind would have been handled first).
  ASSERT_TRUE(WaitUntilAsleep(worker));
  EXPECT_EQ(t.events.calls.load(), 0);
  EXPECT_EQ(t.time_outs.calls.load(), 0);
  // The worker took every change and is still alive.
  t.thread.Active(0);
  EXPECT_TRUE(WaitUntil([&] { return t.events.calls.load() == 1; }));
  // BreakBlock takes effect at once, even on a worker blocked in an endless wait.
  t.thread.BreakBlock(5);
  EXPECT_TRUE(WaitUntil([&] { return t.time_outs.calls.load() >= 2; }));
}

TEST(EventTriggerThread, SetTimeOutAppliesFromTheNextWaitOnly) {
  EventThread t(0);
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  t.ParkAfterOneEvent();  // the worker is in its endless wait
  t.thread.SetTimeOut(5, 0);
  std::this_thread::sleep_for(200ms);  // 40 of the new time-outs, had it applied at once
  EXPECT_EQ(t.time_outs.calls.load(), 0);  // still in the endless wait
  t.thread.Active(0);
  EXPECT_TRUE(WaitUntil([&] { return t.events.calls.load() == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return t.time_outs.calls.load() >= 2; }));
}

TEST(EventTriggerThread, ResumeTimeOutAndBlockedState) {
  struct Case {
    const char *name;
    void (*change)(EventTriggerThread &);
    unsigned time_out;
    int blocked;
  } cases[] = {
      {"SetTimeOut(t, 0) keeps the resume time-out",
       [](EventTriggerThread &t) { t.SetTimeOut(40, 7), t.SetTimeOut(30, 0), t.Block(), t.BlockResume(); }, 7, 0},
      {"SetTimeOut(t, r) sets it",
       [](EventTriggerThread &t) { t.SetTimeOut(30, 9), t.Block(), t.BlockResume(); }, 9, 0},
      {"Block", [](EventTriggerThread &t) { t.SetTimeOut(30, 0), t.Block(); }, 0, 1},
      {"SetTimeOut(0, r)", [](EventTriggerThread &t) { t.SetTimeOut(0, 5); }, 0, 1},
      {"BreakBlock(0)", [](EventTriggerThread &t) { t.SetTimeOut(30, 0), t.BreakBlock(0); }, 0, 1},
      {"BreakBlock(t)", [](EventTriggerThread &t) { t.BreakBlock(25); }, 25, 0},
      {"BlockResume with no resume time-out", [](EventTriggerThread &t) { t.SetTimeOut(30, 0), t.BlockResume(); },
       0, 1},
  };
  for (const auto &c : cases) {
    EventTriggerThread t;
    c.change(t);
    EXPECT_EQ(t.GetTimeOut(), c.time_out) << c.name;
    EXPECT_EQ(t.IsBlocked(), c.blocked) << c.name;
  }
}

TEST(EventTriggerThread, StopAndAbortEndABlockedWorker) {
  EventThread t(0);
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  t.ParkAfterOneEvent();
  RunBounded("StopThreadDisPatch of a blocked event thread", [&] { t.thread.StopThreadDisPatch(); });
  EXPECT_EQ(t.thread.IsThreadRuning(), 0);
  // The stop's wake-up was taken by the worker: a new start brings no stale event (it would be
  // handled before the new worker first sleeps in its wait).
  const auto others = Threads();
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  ASSERT_TRUE(WaitUntilAsleep(NewThread(others)));
  EXPECT_EQ(t.events.calls.load(), 1);

  auto *blocked = new EventTriggerThread();
  ASSERT_EQ(blocked->StartThreadDispatch(), 1);
  RunBounded("Abort of a blocked event thread", [&] { blocked->Abort(); });
}

TEST(EventTriggerThread, ARebuildPendingAtAStopDoesNotSwallowTheFirstEventAfterARestart) {
  FirstCallGate gate;
  EventTriggerThread thread;
  thread.SetEventProcesCallBackFunc(Fn(&FirstCallGate::OnEvent));
  thread.SetEventProcesThreadParam(&gate);
  ASSERT_EQ(thread.StartThreadDispatch(), 1);
  thread.Active(0);
  ASSERT_TRUE(gate.entered.Wait());
  // While the worker is busy in its callback, a rebuild and then a stop arrive: the worker meets
  // both at its next wake-up and ends without handling the rebuild.
  thread.Block();
  std::atomic<pid_t> stopper_tid{0};
  std::thread stopper([&] {
    stopper_tid.store(::gettid());
    thread.StopThreadDisPatch();
  });
  // The stopper sleeps once it has cleared the run flag and waits for the worker.
  ASSERT_TRUE(WaitUntil([&] { return stopper_tid.load() != 0; }));
  ASSERT_TRUE(WaitUntilAsleep(stopper_tid.load()));
  gate.release.Open();
  stopper.join();
  ASSERT_EQ(thread.IsThreadRuning(), 0);

  ASSERT_EQ(thread.StartThreadDispatch(), 1);
  thread.Active(0);
  EXPECT_TRUE(WaitUntil([&] { return gate.calls.load() == 2; }));
  thread.StopThreadDisPatch();
}

TEST(EventTriggerThread, CopiesShareTheEvent) {
  EventThread t(0);
  ASSERT_EQ(t.thread.StartThreadDispatch(), 1);
  {
    EventTriggerThread copy(t.thread);
    EXPECT_EQ(copy.GetThreadHandle(), t.thread.GetThreadHandle());
    copy.Active(0);
    EXPECT_TRUE(WaitUntil([&] { return t.events.calls.load() == 1; }));
  }
  // The copy is gone; the original's event still works.
  t.thread.Active(0);
  EXPECT_TRUE(WaitUntil([&] { return t.events.calls.load() == 2; }));
}
