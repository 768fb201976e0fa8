#pragma once
// Worker threads and work scheduling: thread objects that call host functions (ThreadOp), their
// factory and registry, the work-queue pool (ThreadPool), a one-shot worker (CThreadWork,
// CDispatchJet), a one-shot timer (CClock) and a recursive lock (MyLock).
//
// Host callbacks always run without any library lock held. Operations that stop a thread wait for
// it without a time-out, so they are never called from that thread's own callbacks.
//
// Flags that a controlling thread and a worker share are 32-bit values read and written
// atomically; the worker sees a change at its next step.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <hostkit/compat/types.h>
#include <hostkit/sync.h>

namespace ThreadOp {

// Stored for the host on every thread object; the library never acts on it.
enum ThreadManagerMode : int {
  ManagerModeDefault = 1,
};

// The kinds that ThreadManager::CreateThreadJet makes.
enum ThreadType : int {
  BasicClockThreadType = 1,
  EventTriggerThreadType = 2,
};

// Host callbacks of the thread objects: one context argument; the result is ignored.
using ThreadCallBackFunc = int (*)(void *);

// A thread object owns at most one worker thread, which runs the object's DoWork. Objects are made
// with new and end their own life in Abort (stop the worker, wait for it, delete the object).
//
// Defaults: the thread id and the thread index start at -1 ("none"), the identify id and the
// policy type at 0, the manager mode at ManagerModeDefault.
//
// The destructors are virtual (declared after the operations), so an object of a host class
// derived from one of the kinds is destroyed completely by Abort or through a base pointer.
class HOSTKIT_API ThreadTemplate {
 public:
  ThreadTemplate();
  // Copies every field; the copy refers to the same worker thread handle.
  ThreadTemplate(const ThreadTemplate &other);
  ThreadTemplate &operator=(const ThreadTemplate &other);

  virtual int DoWork() = 0;
  virtual void Abort() = 0;
  // Does nothing: it neither stops the worker nor closes its handle.
  virtual ~ThreadTemplate();

  // Starts the worker unless one is already running (then returns 1 and starts nothing).
  // Returns 0 when the system refused the thread.
  int StartThreadDispatch();
  static unsigned long ThreadFuncDisPatch(void *object);
  // Clears the run flag, wakes the worker (a clock's pause, an event thread's wait), waits for it to
  // end and closes its handle.
  void StopThreadDisPatch();
  int IsThreadRuning();

  void SetThreadID(int id) { thread_id_ = id; }
  int GetThreadID() { return thread_id_; }
  void SetThreadIdentifyID(int id) { identify_id_ = id; }
  int GetThreadIdentifyID() { return identify_id_; }
  void SetPolicyType(int type) { policy_type_ = type; }
  int GetPolicyType() { return policy_type_; }
  void SetThreadIndex(int index) { thread_index_ = index; }
  int GetThreadIndex() { return thread_index_; }
  void SetManagerMode(ThreadManagerMode mode) { manager_mode_ = mode; }
  ThreadManagerMode GetManagerMode() { return manager_mode_; }
  void SetThreadParam(void *param) { thread_param_.store(param); }
  void *GetThreadParam() { return thread_param_.load(); }
  void SetCallBackFunc(void *func) { callback_.store(func); }
  ThreadCallBackFunc GetCallBackFunc() { return reinterpret_cast<ThreadCallBackFunc>(callback_.load()); }
  void *GetThreadHandle() { return thread_handle_.load(); }

 protected:
  void SetRunFlag(int flag);
  int GetRunFlag() { return run_flag_.load(); }
  // Pauses up to `milliseconds` (a negative value waits until a stop); true when the pause ran its
  // full time, false when a stop cut it short.
  bool PauseUnlessStopped(int milliseconds);
  // Waits up to `milliseconds` for the worker to end; true when it is still running afterwards.
  bool WorkerStillRunning(DWORD milliseconds);
  // Waits for the worker without a time-out, then closes its handle (the run flag is cleared first).
  void JoinWorker();
  // Closes the handle of a worker that has already ended.
  void CloseEndedWorker();
  // An event that a stop signals, so that a worker waiting on it wakes and sees the cleared run flag.
  void SetStopWakeEvent(HANDLE event) { stop_wake_event_ = event; }

 private:
  void WakePauses();

  std::atomic<int> run_flag_;
  std::atomic<HANDLE> thread_handle_;
  std::atomic<void *> callback_;
  int thread_id_;
  int identify_id_;
  int policy_type_;
  int thread_index_;
  ThreadManagerMode manager_mode_;
  std::atomic<void *> thread_param_;
  // Lets a stop end a clock's pause at once; not copied (each object has its own).
  std::mutex pause_lock_;
  std::condition_variable pause_wake_;
  HANDLE stop_wake_event_;
};

// A thread that calls one host function again and again with a pause between calls.
class HOSTKIT_API CClockThread : public ThreadTemplate {
 public:
  // The time-out starts at 1000 ms, so a clock started without SetTimeOut does not spin.
  CClockThread();
  CClockThread(const CClockThread &other);
  CClockThread &operator=(const CClockThread &other);
  ~CClockThread() override;

  // Pause in milliseconds before each call; 0 calls without a pause, a negative value pauses until
  // the clock is stopped (it never calls).
  void SetTimeOut(int milliseconds) { time_out_.store(milliseconds); }
  int GetTimeOut() { return time_out_.load(); }

 private:
  std::atomic<int> time_out_;
};

class HOSTKIT_API CBasicClockThread : public CClockThread {
 public:
  CBasicClockThread();
  CBasicClockThread(const CBasicClockThread &other);
  CBasicClockThread &operator=(const CBasicClockThread &other);
  ~CBasicClockThread() override;

  // Pauses one time-out, calls the callback with the thread parameter, and again, while the run
  // flag is set. A stop ends the current pause at once, without a call for it.
  int DoWork() override;
  // Stops the worker if it runs, waits for it, and deletes the object.
  void Abort() override;
  virtual int CreateRules();
};

// A thread that waits on its event with an adjustable time-out and calls the event callback when
// the event was signalled, the time-out callback when the time-out passed. A time-out of 0 means
// "blocked": only events wake it. Block, BlockResume and BreakBlock take effect at once and never
// cause a callback themselves.
//
// Copies share the original's event and lock, which live until the last copy is destroyed.
class HOSTKIT_API EventTriggerThread : public ThreadTemplate {
 public:
  EventTriggerThread();
  EventTriggerThread(const EventTriggerThread &other);
  EventTriggerThread &operator=(const EventTriggerThread &other);
  // Releases this object's hold on the event and the lock; it does not stop the worker.
  ~EventTriggerThread() override;

  // Signals the event; signals are not counted (several before the worker wakes give one callback).
  void Active(int unused);
  void Reset(int unused);
  // Stores the time-out for the worker's next wait (it does not wake the worker); a non-zero
  // `resume` also becomes the time-out that BlockResume restores.
  void SetTimeOut(unsigned int milliseconds, int resume);
  unsigned int GetTimeOut() { return time_out_.load(); }
  int IsBlocked() { return time_out_.load() == 0 ? 1 : 0; }
  void Block();
  void BlockResume();
  void BreakBlock(unsigned int milliseconds);

  void SetTimeOutCallBackFunc(void *func) { time_out_callback_.store(func); }
  void SetTimeOutThreadParam(void *param) { time_out_param_.store(param); }
  void *GetTimeOutThreadParam() { return time_out_param_.load(); }
  void SetEventProcesCallBackFunc(void *func) { event_callback_.store(func); }
  void SetEventProcesThreadParam(void *param) { event_param_.store(param); }
  void *GetEventProcesThreadParam() { return event_param_.load(); }

  // Stops the worker if it runs (waking it through the event), waits for it, deletes the object.
  void Abort() override;

 private:
  struct Shared;

  int DoWork() override;
  void ReBuild();
  void SetReBuildFlag(int flag);
  int GetReBuildFlag();
  void SetThreadData(void *data) { thread_data_ = data; }
  int CreateRules() { return 1; }
  HANDLE Event() const;

  std::shared_ptr<Shared> shared_;  // the event and the lock guarding the rebuild flag
  std::atomic<unsigned int> time_out_;
  std::atomic<int> resume_time_out_;
  std::atomic<void *> time_out_callback_;
  std::atomic<void *> time_out_param_;
  std::atomic<void *> event_callback_;
  std::atomic<void *> event_param_;
  int rebuild_flag_;  // read and written under the shared lock
  void *thread_data_;
};

// An empty abstract class kept for hosts that derive their own thread data from it.
class HOSTKIT_API _ThreadData {
 public:
  _ThreadData() {}
  _ThreadData(const _ThreadData &) {}
  _ThreadData &operator=(const _ThreadData &) { return *this; }
  virtual ~_ThreadData() {}
  virtual int GetDataType() = 0;
};

// Factory of the thread kinds.
class HOSTKIT_API ThreadManager {
 public:
  ThreadManager() {}
  ~ThreadManager() {}
  ThreadManager &operator=(const ThreadManager &) { return *this; }

  // A stopped object of the kind (nothing set); null for any other value.
  static ThreadTemplate *CreateThreadJet(ThreadType type);
  // id, time-out (ms), callback, callback argument, start flag.
  static CClockThread *CreateBasicClockThread(int id, int time_out, void *callback, void *param, int start);
  // id, time-out (ms, 0 = blocked), time-out callback and argument, event callback and argument,
  // start flag, policy type, manager mode, identify id, unused. The resume time-out is 1 ms.
  static EventTriggerThread *CreateEventTruggerThread(int id, int time_out, void *time_out_callback,
                                                      void *time_out_param, void *event_callback,
                                                      void *event_param, int start, int policy_type,
                                                      ThreadManagerMode mode, int identify_id, void *unused);
};

// A registry of thread objects, in registration order, guarded by one lock.
//
// RemoveThreadByThreadID and Free take threads out under the lock and then, with the lock
// released, Abort them (stop, wait, delete): a callback that looks into the registry meanwhile
// does not deadlock. The destructor neither stops nor deletes registered threads (call Free).
class HOSTKIT_API CustomThreadArray {
 public:
  CustomThreadArray();
  ~CustomThreadArray();
  CustomThreadArray(const CustomThreadArray &) = delete;
  CustomThreadArray &operator=(const CustomThreadArray &) = delete;

  // An id already registered gives 1 and changes nothing.
  int CreateBasicClockThread(int id, int time_out, void *callback, void *param, int start);
  // An id already registered gives null and changes nothing.
  ThreadTemplate *CreateEventTruggerThread(int id, int time_out, void *time_out_callback, void *time_out_param,
                                           void *event_callback, void *event_param, int start, int policy_type,
                                           ThreadManagerMode mode, int identify_id, void *unused);
  // Appends any thread object without testing its id; null gives 0.
  int AddEventTruggerThread(ThreadTemplate *thread);
  // Takes out the first thread with this id and Aborts it. Returns 0 in every case.
  int RemoveThreadByThreadID(int id);
  // Searches without the lock when `lock` is 0 (for callers that know nothing changes meanwhile).
  ThreadTemplate *FindThreadByThreadID(int id, int lock);
  int IsThreadExist(int id);
  // The first thread at position `start` or later with this policy type; a start that is negative
  // or at or beyond the number of threads gives null.
  ThreadTemplate *FindThreadByPolicyType(int policy_type, int start, int lock);
  // Aborts every registered thread, first to last, and empties the registry.
  void Free();
  int GetSize();

 private:
  ThreadTemplate *FindLocked(int id);

  std::vector<ThreadTemplate *> threads_;
  CRITICAL_SECTION lock_;
};

}  // namespace ThreadOp

namespace ThreadPool {

// A host work item. The queue never deletes an item: every item taken from the queue, run or not,
// gets exactly one Abort, and what happens to the item then is the item's business.
class HOSTKIT_API WorkItemBase {
 public:
  WorkItemBase() {}
  WorkItemBase(const WorkItemBase &) {}
  WorkItemBase &operator=(const WorkItemBase &) { return *this; }
  // Called on a worker with that worker's thread parameter.
  virtual void DoWork(void *thread_param) = 0;
  // Called right after DoWork, or by Destroy for an item that never ran.
  virtual void Abort() = 0;
  // Virtual, so an item deleted through this base (by its own Abort's `delete this`, or by host
  // code that keeps items as WorkItemBase pointers) is destroyed whole. The queue itself never
  // deletes an item.
  virtual ~WorkItemBase() {}
};

// A fixed pool of workers taking items first in, first out.
//
// A queue is constructed closed: after Create, SetExitFlag(0) opens it for items. Insertion is
// refused while the queue is not created, closed or full. Destroy stops the workers (each finishes
// the item it runs) and Aborts the items that never ran; Create may then be called again.
//
// Choices: at most 64 workers (more make Create fail); Create on a created queue fails and changes
// nothing; GetItemSize on a queue that is not created is 0. A copy of a queue takes over its exit
// flag and is not created: it never shares the original's workers, handles or lock.
class HOSTKIT_API CWorkQueue {
 public:
  static constexpr unsigned int kMaxWorkers = 64;

  CWorkQueue();
  CWorkQueue(const CWorkQueue &other);
  CWorkQueue &operator=(const CWorkQueue &other);
  // Destroys a queue that is still created (stops the workers, aborts the queued items), so no
  // worker goes on using a freed queue.
  virtual ~CWorkQueue();

  // Workers, item limit, one thread parameter per worker (null: every parameter is null).
  int Create(unsigned int workers, unsigned int item_limit, void **thread_params);
  void SetExitFlag(int exit_flag) { exit_flag_.store(exit_flag); }
  // 1 when the item was queued; a refused item stays the caller's. A null item is accepted and
  // skipped by the worker that takes it.
  int InsertWorkItem(WorkItemBase *item);
  int GetItemSize();
  void Destroy();

 private:
  struct WorkerRecord {
    CWorkQueue *queue;
    void *thread_param;
  };

  // Waits for an item or the stop; false at the stop (which wins when both are there).
  bool TakeWorkItem(WorkItemBase *&item);
  // Whether a new item needs a sleeping worker woken: none watches the queue (lock_ held).
  bool NeedsWake() const;
  static unsigned long ThreadFunc(void *record);
  void JoinAndCloseWorkers();

  std::atomic<int> exit_flag_;
  std::vector<HANDLE> worker_handles_;
  unsigned int worker_count_;
  unsigned int item_limit_;
  // The waiting items, the stop request and the created flag's changes, under lock_. The number
  // of waiting items (`waiting_`) is the count that a counting semaphore would hold. Idle workers
  // watch the queue for a moment (`spinners_`, at most `max_spinners_`), then sleep on `ready_`
  // (`sleepers_`, under lock_).
  std::mutex lock_;
  std::deque<WorkItemBase *> items_;
  std::atomic<std::size_t> waiting_;
  std::atomic<bool> stopping_;
  std::atomic<int> spinners_;
  int sleepers_;
  int max_spinners_;
  std::condition_variable ready_;
  std::atomic<int> created_;
};

}  // namespace ThreadPool

// Runs one host function once on a thread of its own. The function gets the stop flag pointer
// and the work parameter; StopThread sets the int the pointer points to, which a function that
// watches it takes as a request to finish early.
//
// The active flag is 1 from a successful start until the function has returned. No operation waits
// for the thread: the host keeps the object alive until IsThreadActive is 0. Without a stop flag
// pointer, StopThread does nothing.
class HOSTKIT_API CThreadWork {
 public:
  using WorkFunc = void (*)(int *, void *);

  CThreadWork();
  // Copies the work function, the stop flag pointer and the parameter. The copy is idle: the
  // thread handle and the active flag belong to the source's thread.
  CThreadWork(const CThreadWork &other);
  CThreadWork &operator=(const CThreadWork &other);
  ~CThreadWork();

  void SetWorkParam(WorkFunc func, int *stop_flag, void *param);
  // Starts the thread unless this object's thread is still running (then returns 1 and starts
  // nothing). Returns 0 when the system refused the thread.
  int StartThread();
  static unsigned long ThreadWorkFunc(void *object);
  // Runs the work function on the calling thread, then clears the handle and the active flag.
  void DoWork();
  int IsThreadActive() { return active_.load(); }
  void StopThread();

 private:
  friend class CClock;
  enum class StartResult { Refused, Started, AlreadyRunning };
  StartResult Launch();
  void Finish();
  // Waits, without a time-out, until the thread of the last start has ended.
  void WaitForEnd();

  std::atomic<WorkFunc> work_func_;
  std::atomic<HANDLE> thread_handle_;
  std::atomic<int *> stop_flag_;
  std::atomic<void *> work_param_;
  std::atomic<int> active_;
  // Orders a start against the worker's own clean-up, so that the handle is stored before the
  // worker closes it and the active flag always drops when the function has returned.
  std::mutex state_lock_;
};

// The same worker under a second name, with shorter operation names.
class HOSTKIT_API CDispatchJet {
 public:
  CDispatchJet() {}
  CDispatchJet(const CDispatchJet &other) = default;
  CDispatchJet &operator=(const CDispatchJet &other) = default;
  ~CDispatchJet() {}

  int Start(CThreadWork::WorkFunc func, int *stop_flag, void *param);
  void Stop() { work_.StopThread(); }
  int GetWorkThreadStatus() { return work_.IsThreadActive(); }

 private:
  friend class CClock;
  CThreadWork work_;
};

// A one-shot timer: after its time-out, counted in steps of 100 ms (the rest is dropped), it calls
// the notify function once with the notify parameter on its own thread, which dispatches that
// thread's window messages while it waits. StopClock makes it fire early (within 100 ms); it does
// not cancel the notification. StartClock while the clock counts down re-arms the running clock.
//
// The notify function takes one 32-bit argument and is called as void (*)(LONG) (declare it with
// LONG, not a Linux long, which is 64 bits). StopClock before the first start does nothing.
// Destroying a clock whose thread still runs stops it (it fires) and waits for the thread to end.
class HOSTKIT_API CClock {
 public:
  using NotifyFunc = void (*)(LONG);

  CClock();
  // Copies the settings and flags; the copy's thread is idle and its stop operations act on itself.
  CClock(const CClock &other);
  CClock &operator=(const CClock &other);
  // Stops a running clock (it fires) and waits for its thread to end.
  ~CClock();

  // Notify parameter, notify function, time-out in milliseconds (default 5000).
  int StartClock(long param, void *notify, unsigned long milliseconds);
  void StopClock();
  // Calls the notify function on the calling thread, then marks the clock fired and stopped.
  void DoNotifyWork();
  int GetOutTimeFlag() { return out_time_.load(); }

 private:
  static void ClockRoutine(int *stop_flag, void *clock);
  std::atomic_ref<int> StopFlag() { return std::atomic_ref<int>(stop_flag_); }

  std::atomic<void *> notify_;
  CDispatchJet worker_;
  alignas(std::atomic_ref<int>::required_alignment) int stop_flag_;
  std::atomic<DWORD> remaining_;
  std::atomic<LONG> param_;
  std::atomic<int> out_time_;
  // Orders a re-arm against the clock routine's end, so a StartClock is never lost.
  std::mutex arm_lock_;
  unsigned arm_generation_;
  bool finishing_;
};

// A recursive mutual-exclusion lock.
class HOSTKIT_API MyLock {
 public:
  MyLock();
  // A copy gets a lock of its own: a live lock is never duplicated.
  MyLock(const MyLock &other);
  // Keeps this object's own lock (a byte copy of a lock in use would corrupt both).
  MyLock &operator=(const MyLock &other);
  ~MyLock();

  void Lock();
  void UnLock();

 private:
  CRITICAL_SECTION section_;
};
