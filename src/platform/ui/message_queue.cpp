/*
 * Gives each thread a message queue and routes posted messages to the thread that registered the
 * target window. A post looks up the owner in the shared registry, appends to that thread's queue
 * and signals its eventfd; the owner waits, peeks, optionally translates keys, and dispatches to
 * the window's procedure. Waits also drive the calling thread's poll sources, so a foreign event
 * loop runs inside them. The registry lock and a queue's lock are never held together.
 */
#include "platform/ui/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <hostkit/sync.h>

namespace hostkit::platform::ui {
namespace {

// A queue wakes its thread through an eventfd, so that a wait can watch the queue and any
// descriptors with one poll. Without an eventfd (descriptors exhausted) waits look again every
// few milliseconds.
struct ThreadQueue {
  std::mutex lock;
  std::deque<Message> messages;
  // Non-blocking, so that draining a counter that is already zero returns instead of stopping the
  // thread.
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  ThreadQueue() = default;
  ThreadQueue(const ThreadQueue &) = delete;
  ThreadQueue &operator=(const ThreadQueue &) = delete;
  ~ThreadQueue() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // The message is stored before the signal, so a thread woken by the eventfd finds it. Signals
  // add up: three pushes leave the counter at 3, and one read takes it back to 0.
  void push(const Message &message) {
    {
      std::lock_guard<std::mutex> hold(lock);
      messages.push_back(message);
    }
    if (wake_fd >= 0) {
      const std::uint64_t one = 1;
      while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
  }
  bool waiting() {
    std::lock_guard<std::mutex> hold(lock);
    return !messages.empty();
  }
  void drain_wake() {
    if (wake_fd < 0) return;
    std::uint64_t count = 0;
    while (::read(wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
};

// Per thread, so no lock is needed. The pointers are not owned: a source must be removed on the
// thread that added it before it is destroyed.
thread_local std::vector<PollSource *> t_sources;

struct Window {
  WindowProcedure procedure;
  DWORD owner;
};

// Queues by thread id and windows by handle. Never freed: threads may end (and unregister their
// queue) while the process exits.
struct Registry {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::unordered_map<HWND, Window> windows;
};

Registry &registry() {
  static Registry *instance = new Registry();
  return *instance;
}

// The calling thread's queue, registered on first use and unregistered (with the thread's
// windows) when the thread ends.
class OwnQueue {
 public:
  ThreadQueue &get() {
    if (!queue_) {
      id_ = GetCurrentThreadId();
      queue_ = std::make_shared<ThreadQueue>();
      Registry &r = registry();
      std::lock_guard<std::mutex> hold(r.lock);
      r.queues[id_] = queue_;
    }
    return *queue_;
  }
  DWORD id() {
    get();
    return id_;
  }
  ~OwnQueue() {
    if (!queue_) return;
    Registry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // A poster that has already looked the queue up holds its own reference, so its push still
    // reaches a live queue and descriptor; that message is then discarded with the queue.
    r.queues.erase(id_);
    for (auto it = r.windows.begin(); it != r.windows.end();) {
      it = it->second.owner == id_ ? r.windows.erase(it) : std::next(it);
    }
  }

 private:
  std::shared_ptr<ThreadQueue> queue_;
  DWORD id_ = 0;
};

thread_local OwnQueue t_own_queue;

std::shared_ptr<ThreadQueue> queue_of_thread(DWORD thread_id) {
  Registry &r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.queues.find(thread_id);
  return it == r.queues.end() ? nullptr : it->second;
}

WPARAM character_of_key(WPARAM key) {
  if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
  if (key >= '0' && key <= '9') return key;
  switch (key) {
    case 0x08:  // backspace
    case 0x09:  // tab
    case 0x0D:  // return
    case 0x1B:  // escape
    case 0x20:  // space
      return key;
    default: return 0;
  }
}

}  // namespace

bool register_window(HWND window, WindowProcedure procedure) {
  if (window == nullptr || procedure == nullptr) return false;
  // Taken before the registry lock: the first use of a thread's queue locks the registry itself,
  // and the mutex is not recursive.
  const DWORD owner = t_own_queue.id();
  Registry &r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // An existing entry wins: registering the same handle again answers false and keeps the first
  // procedure and owner.
  return r.windows.emplace(window, Window{procedure, owner}).second;
}

void unregister_window(HWND window) {
  Registry &r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Messages already queued for the window stay there; dispatch_message finds no procedure for
  // them and answers 0.
  r.windows.erase(window);
}

bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD owner = 0;
  if (window == nullptr) {
    owner = t_own_queue.id();
  } else {
    Registry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) return false;
    owner = it->second.owner;
  }
  std::shared_ptr<ThreadQueue> queue = queue_of_thread(owner);
  if (!queue) return false;
  queue->push(Message{window, message, wparam, lparam, GetTickCount()});
  return true;
}

bool post_thread_message(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  // A thread that has not yet used its queue has no entry, so posting to it fails.
  std::shared_ptr<ThreadQueue> queue = queue_of_thread(thread_id);
  if (!queue) return false;
  queue->push(Message{nullptr, message, wparam, lparam, GetTickCount()});
  return true;
}

bool peek_message(Message &message, bool remove) {
  ThreadQueue &queue = t_own_queue.get();
  std::lock_guard<std::mutex> hold(queue.lock);
  if (queue.messages.empty()) return false;
  message = queue.messages.front();
  if (remove) queue.messages.pop_front();
  return true;
}

bool wait_message(DWORD milliseconds) {
  return wait_message_or_descriptors({}, milliseconds) == Wake::message;
}

Wake wait_message_or_descriptors(std::span<pollfd> fds, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  ThreadQueue &queue = t_own_queue.get();
  const bool forever = milliseconds == INFINITE;
  // Fixed once, so that wake-ups which bring nothing for the caller do not lengthen the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  std::vector<pollfd> all;
  std::vector<std::size_t> source_start;
  for (;;) {
    // Reset the wake-up before looking, so a message pushed after the look wakes the poll.
    queue.drain_wake();
    if (queue.waiting()) return Wake::message;

    int timeout = -1;
    if (!forever) {
      // Rounded up, because 0.4 ms left would otherwise become 0 and spin until the deadline. The
      // clamp turns a passed deadline into 0 and keeps long waits within an int; the loop then
      // polls again for the remainder.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    all.clear();
    // Slot 0 is the wake-up, so the caller's descriptor i sits at i + 1. poll skips a negative
    // descriptor, which covers a missing eventfd.
    all.push_back(pollfd{queue.wake_fd, POLLIN, 0});
    for (auto &fd : fds) {
      fd.revents = 0;
      all.push_back(pollfd{fd.fd, fd.events, 0});
    }
    // A copy: a handler may add or remove sources while it runs.
    const std::vector<PollSource *> sources = t_sources;
    source_start.clear();
    for (PollSource *source : sources) {
      // Marks where each source's descriptors begin. With two caller descriptors the first source
      // starts at 3; if it adds two, the next starts at 5. The final entry closes the last range.
      source_start.push_back(all.size());
      int wanted = -1;
      source->prepare(all, wanted);
      // A source can only shorten the wait: with 100 ms left, a wanted 20 gives 20 and a wanted
      // 200 leaves 100.
      if (wanted >= 0 && (timeout < 0 || wanted < timeout)) timeout = wanted;
    }
    source_start.push_back(all.size());
    if (queue.wake_fd < 0 && (timeout < 0 || timeout > 5)) timeout = 5;

    const int ready = ::poll(all.data(), all.size(), timeout);
    if (ready < 0 && errno != EINTR) return Wake::timeout;  // a bad descriptor set: nothing to wait on

    bool descriptor = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      fds[i].revents = ready > 0 ? all[i + 1].revents : 0;
      descriptor = descriptor || fds[i].revents != 0;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // A handler may have removed a later source (and destroyed it).
      if (std::find(t_sources.begin(), t_sources.end(), sources[i]) == t_sources.end()) continue;
      const std::span<const pollfd> own(all.data() + source_start[i], source_start[i + 1] - source_start[i]);
      // Called even when no descriptor is ready, since the poll may have ended on the time-out
      // this source asked for.
      sources[i]->dispatch(own);
    }
    // Checked after the handlers because they may post to this thread. A message takes precedence
    // over a ready descriptor, whose revents are filled in all the same.
    if (queue.waiting()) return Wake::message;
    if (descriptor) return Wake::descriptor;
    if (!forever && Clock::now() >= deadline) return Wake::timeout;
  }
}

void add_poll_source(PollSource *source) {
  if (source != nullptr && std::find(t_sources.begin(), t_sources.end(), source) == t_sources.end()) {
    t_sources.push_back(source);
  }
}

void remove_poll_source(PollSource *source) {
  t_sources.erase(std::remove(t_sources.begin(), t_sources.end(), source), t_sources.end());
}

bool pump_poll_sources() {
  const std::vector<PollSource *> sources = t_sources;
  bool handled = false;
  std::vector<pollfd> fds;
  for (PollSource *source : sources) {
    if (std::find(t_sources.begin(), t_sources.end(), source) == t_sources.end()) continue;
    fds.clear();
    int wanted = -1;
    source->prepare(fds, wanted);
    if (!fds.empty()) ::poll(fds.data(), fds.size(), 0);
    // dispatch stands first so that an earlier success does not short-circuit the remaining
    // sources.
    handled = source->dispatch(fds) || handled;
  }
  return handled;
}

bool translate_message(const Message &message) {
  if (message.message != kWmKeyDown && message.message != kWmSysKeyDown) return false;
  const WPARAM character = character_of_key(message.wparam);
  if (character == 0) return false;
  const UINT kind = message.message == kWmKeyDown ? kWmChar : kWmSysChar;
  // The character goes to the back of the queue, behind messages already waiting. Key 0x41 ('A')
  // yields 0x61 ('a').
  t_own_queue.get().push(Message{message.window, kind, character, message.lparam, GetTickCount()});
  return true;
}

LRESULT dispatch_message(const Message &message) {
  if (message.window == nullptr) return 0;
  WindowProcedure procedure = nullptr;
  {
    Registry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.windows.find(message.window);
    if (it != r.windows.end()) procedure = it->second.procedure;
  }
  // Called with the registry unlocked, so the procedure may itself post messages or register and
  // unregister windows.
  return procedure != nullptr ? procedure(message.window, message.message, message.wparam, message.lparam) : 0;
}

}  // namespace hostkit::platform::ui
