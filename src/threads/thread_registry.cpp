// ThreadManager (the factory of the thread kinds) and CustomThreadArray (a registry of threads).
#include <new>

#include <hostkit/threads.h>

#include "threads/section_guard.h"

namespace ThreadOp {

using hostkit::threads::SectionGuard;

// Builds clock and event threads and keeps a list of them that can be searched by id or policy
// type. ThreadManager allocates the objects, fills in their settings and starts them on request;
// CustomThreadArray calls it and then stores the raw pointers in threads_. lock_ guards that list,
// except where a caller passes lock 0 to a Find method. A thread taken off the list is aborted
// only after the lock is released. Running out of memory for an object or a list slot gives a null
// or 0 result, not an exception.
ThreadTemplate *ThreadManager::CreateThreadJet(ThreadType type) {
  try {
    switch (type) {
      case BasicClockThreadType: return new CBasicClockThread();
      case EventTriggerThreadType: return new EventTriggerThread();
    }
  } catch (const std::bad_alloc &) {
  }
  return nullptr;
}

CClockThread *ThreadManager::CreateBasicClockThread(int id, int time_out, void *callback, void *param, int start) {
  CBasicClockThread *thread = nullptr;
  try {
    thread = new CBasicClockThread();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  thread->SetThreadID(id);
  thread->SetTimeOut(time_out);
  thread->SetCallBackFunc(callback);
  thread->SetThreadParam(param);
  // Starting comes last because the worker reads its time-out, callback and parameter as soon as
  // it runs.
  if (start != 0) thread->StartThreadDispatch();
  return thread;
}

EventTriggerThread *ThreadManager::CreateEventTruggerThread(int id, int time_out, void *time_out_callback,
                                                            void *time_out_param, void *event_callback,
                                                            void *event_param, int start, int policy_type,
                                                            ThreadManagerMode mode, int identify_id, void *) {
  EventTriggerThread *thread = nullptr;
  try {
    thread = new EventTriggerThread();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  thread->SetThreadID(id);
  thread->SetTimeOut(static_cast<unsigned int>(time_out), 1);
  thread->SetTimeOutCallBackFunc(time_out_callback);
  thread->SetTimeOutThreadParam(time_out_param);
  thread->SetEventProcesCallBackFunc(event_callback);
  thread->SetEventProcesThreadParam(event_param);
  thread->SetPolicyType(policy_type);
  thread->SetManagerMode(mode);
  thread->SetThreadIdentifyID(identify_id);
  if (start != 0) thread->StartThreadDispatch();
  return thread;
}

CustomThreadArray::CustomThreadArray() { InitializeCriticalSection(&lock_); }

CustomThreadArray::~CustomThreadArray() { DeleteCriticalSection(&lock_); }

// The caller holds lock_, or has taken over that duty by passing lock 0. Among equal ids the one
// added first is returned.
ThreadTemplate *CustomThreadArray::FindLocked(int id) {
  for (ThreadTemplate *thread : threads_) {
    if (thread->GetThreadID() == id) return thread;
  }
  return nullptr;
}

// An id already in the list counts as success: the result is 1, the thread there keeps its
// settings and the new arguments are dropped.
int CustomThreadArray::CreateBasicClockThread(int id, int time_out, void *callback, void *param, int start) {
  if (IsThreadExist(id)) return 1;
  CClockThread *thread = ThreadManager::CreateBasicClockThread(id, time_out, callback, param, start);
  if (thread == nullptr) return 0;
  if (!AddEventTruggerThread(thread)) {
    // The worker may already be running and the list has not taken the pointer, so Abort has to
    // end the worker and free the object here.
    thread->Abort();
    return 0;
  }
  return 1;
}

ThreadTemplate *CustomThreadArray::CreateEventTruggerThread(int id, int time_out, void *time_out_callback,
                                                            void *time_out_param, void *event_callback,
                                                            void *event_param, int start, int policy_type,
                                                            ThreadManagerMode mode, int identify_id, void *unused) {
  // Unlike the clock version, a taken id gives null, so a non-null result is always a newly made
  // thread.
  if (IsThreadExist(id)) return nullptr;
  EventTriggerThread *thread =
      ThreadManager::CreateEventTruggerThread(id, time_out, time_out_callback, time_out_param, event_callback,
                                              event_param, start, policy_type, mode, identify_id, unused);
  if (thread == nullptr) return nullptr;
  if (!AddEventTruggerThread(thread)) {
    thread->Abort();
    return nullptr;
  }
  return thread;
}

// Takes any thread kind and does not look for equal ids; the Create methods do that beforehand. On
// 0 the caller still owns the thread, on 1 it is left to RemoveThreadByThreadID or Free to abort
// it.
int CustomThreadArray::AddEventTruggerThread(ThreadTemplate *thread) {
  if (thread == nullptr) return 0;
  SectionGuard hold(lock_);
  try {
    threads_.push_back(thread);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

int CustomThreadArray::RemoveThreadByThreadID(int id) {
  ThreadTemplate *found = nullptr;
  {
    SectionGuard hold(lock_);
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if ((*it)->GetThreadID() == id) {
        found = *it;
        // erase invalidates the iterator, so the loop must stop here; one call removes at most one
        // thread.
        threads_.erase(it);
        break;
      }
    }
  }
  // Abort may wait for the worker to end. Under lock_ that would deadlock if the worker's callback
  // were itself waiting for the list.
  if (found != nullptr) found->Abort();
  return 0;
}

// With lock 0 the caller must already keep other threads off the list. The pointer is good only
// until the thread is removed or freed.
ThreadTemplate *CustomThreadArray::FindThreadByThreadID(int id, int lock) {
  if (lock == 0) return FindLocked(id);
  SectionGuard hold(lock_);
  return FindLocked(id);
}

int CustomThreadArray::IsThreadExist(int id) {
  SectionGuard hold(lock_);
  return FindLocked(id) != nullptr ? 1 : 0;
}

ThreadTemplate *CustomThreadArray::FindThreadByPolicyType(int policy_type, int start, int lock) {
  auto search = [&]() -> ThreadTemplate * {
    if (start < 0) return nullptr;
    // start is an index into the list, not an id: with policy types 2, 5, 5 and start 2, a search
    // for 5 returns the third thread. A start past the end finds nothing.
    for (std::size_t i = static_cast<std::size_t>(start); i < threads_.size(); ++i) {
      if (threads_[i]->GetPolicyType() == policy_type) return threads_[i];
    }
    return nullptr;
  };
  if (lock == 0) return search();
  SectionGuard hold(lock_);
  return search();
}

void CustomThreadArray::Free() {
  std::vector<ThreadTemplate *> taken;
  {
    SectionGuard hold(lock_);
    // The swap empties the list in one step, so the aborts can run without the lock and lookups
    // made meanwhile no longer find these threads.
    taken.swap(threads_);
  }
  for (ThreadTemplate *thread : taken) thread->Abort();
}

int CustomThreadArray::GetSize() {
  SectionGuard hold(lock_);
  return static_cast<int>(threads_.size());
}

}  // namespace ThreadOp
