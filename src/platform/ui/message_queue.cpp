#include "platform/ui/message_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <hostkit/sync.h>

namespace hostkit::platform::ui {
namespace {

struct ThreadQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<Message> messages;

  void push(const Message &message) {
    {
      std::lock_guard<std::mutex> hold(lock);
      messages.push_back(message);
    }
    arrived.notify_one();
  }
};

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
  const DWORD owner = t_own_queue.id();
  Registry &r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.windows.emplace(window, Window{procedure, owner}).second;
}

void unregister_window(HWND window) {
  Registry &r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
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
  ThreadQueue &queue = t_own_queue.get();
  std::unique_lock<std::mutex> hold(queue.lock);
  auto waiting = [&queue] { return !queue.messages.empty(); };
  if (milliseconds == INFINITE) {
    queue.arrived.wait(hold, waiting);
    return true;
  }
  return queue.arrived.wait_for(hold, std::chrono::milliseconds(milliseconds), waiting);
}

bool translate_message(const Message &message) {
  if (message.message != kWmKeyDown && message.message != kWmSysKeyDown) return false;
  const WPARAM character = character_of_key(message.wparam);
  if (character == 0) return false;
  const UINT kind = message.message == kWmKeyDown ? kWmChar : kWmSysChar;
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
  return procedure != nullptr ? procedure(message.window, message.message, message.wparam, message.lparam) : 0;
}

}  // namespace hostkit::platform::ui
