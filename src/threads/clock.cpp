// CClock: a one-shot timer counting down in steps of 100 ms on a CDispatchJet.
#include <algorithm>
#include <limits>

#include <hostkit/system.h>
#include <hostkit/threads.h>

namespace {
constexpr DWORD kStepMilliseconds = 100;
}

CClock::CClock()
    : notify_(nullptr), stop_flag_(0), remaining_(5000), param_(0), out_time_(0), arm_generation_(0),
      finishing_(false) {}

CClock::CClock(const CClock &other) : stop_flag_(0), arm_generation_(0), finishing_(false) { *this = other; }

CClock &CClock::operator=(const CClock &other) {
  if (this == &other) return *this;
  notify_.store(other.notify_.load());
  worker_ = other.worker_;
  // The copy's worker acts on the copy, not on the source's flag and clock.
  if (worker_.work_.stop_flag_.load() != nullptr) worker_.work_.SetWorkParam(&CClock::ClockRoutine, &stop_flag_, this);
  StopFlag().store(std::atomic_ref<int>(const_cast<int &>(other.stop_flag_)).load());
  remaining_.store(other.remaining_.load());
  param_.store(other.param_.load());
  out_time_.store(other.out_time_.load());
  return *this;
}

CClock::~CClock() {
  // The clock thread uses this object until its last step. A clock still counting down is fired
  // now (as StopClock does) rather than left to run on freed memory.
  if (worker_.work_.IsThreadActive() == 0) return;
  StopClock();
  worker_.work_.WaitForEnd();
}

int CClock::StartClock(long param, void *notify, unsigned long milliseconds) {
  {
    std::lock_guard<std::mutex> hold(arm_lock_);
    notify_.store(notify);
    param_.store(static_cast<LONG>(param));
    remaining_.store(static_cast<DWORD>(std::min<unsigned long>(milliseconds, std::numeric_limits<DWORD>::max())));
    StopFlag().store(0);
    out_time_.store(0);
    ++arm_generation_;
  }
  worker_.work_.SetWorkParam(&CClock::ClockRoutine, &stop_flag_, this);
  for (;;) {
    const CThreadWork::StartResult result = worker_.work_.Launch();
    if (result != CThreadWork::StartResult::AlreadyRunning) return result == CThreadWork::StartResult::Started ? 1 : 0;
    {
      // The running routine picks up the new arming unless it has already fired for the last time
      // and is on its way out; then wait for it to end and start a fresh one.
      std::lock_guard<std::mutex> hold(arm_lock_);
      if (!finishing_) return 1;
    }
    worker_.work_.WaitForEnd();
  }
}

void CClock::StopClock() {
  // Before the first start the worker has no stop flag pointer: nothing to stop.
  worker_.Stop();
}

void CClock::DoNotifyWork() {
  if (auto notify = reinterpret_cast<NotifyFunc>(notify_.load())) notify(param_.load());
  out_time_.store(1);
  StopFlag().store(1);
}

void CClock::ClockRoutine(int *stop_flag, void *object) {
  auto *clock = static_cast<CClock *>(object);
  std::atomic_ref<int> stop(*stop_flag);
  unsigned generation = 0;
  {
    std::lock_guard<std::mutex> hold(clock->arm_lock_);
    clock->finishing_ = false;
    generation = clock->arm_generation_;
  }
  for (;;) {
    for (;;) {
      DWORD remaining = clock->remaining_.load();
      if (stop.load() != 0 || remaining < kStepMilliseconds) break;
      CPubFuncSys::Delay(kStepMilliseconds);
      while (remaining >= kStepMilliseconds &&
             !clock->remaining_.compare_exchange_weak(remaining, remaining - kStepMilliseconds)) {
      }
    }
    NotifyFunc notify = nullptr;
    LONG param = 0;
    {
      std::lock_guard<std::mutex> hold(clock->arm_lock_);
      if (generation != clock->arm_generation_) {  // re-armed during the countdown: count the new one
        generation = clock->arm_generation_;
        continue;
      }
      notify = reinterpret_cast<NotifyFunc>(clock->notify_.load());
      param = clock->param_.load();
    }
    if (notify != nullptr) notify(param);
    std::lock_guard<std::mutex> hold(clock->arm_lock_);
    if (generation == clock->arm_generation_) {
      clock->finishing_ = true;
      clock->out_time_.store(1);
      stop.store(1);
      return;
    }
    generation = clock->arm_generation_;  // re-armed while notifying: count down again
  }
}
