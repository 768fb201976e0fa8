#pragma once
// Per-thread window message queues: the stand-in for the Windows message loop calls (post, peek,
// translate, dispatch, wait).
//
// A thread's queue exists from the first call of this interface on that thread until the thread
// ends. A window is bound to the thread that registers it; messages posted to the window go to
// that thread's queue, and dispatching one calls the window's procedure. Messages for no window
// ("thread messages") are queued but have no procedure to dispatch to.
//
// A wait on the queue can also watch file descriptors (a child's pidfd, a socket), and other
// event loops that live on the same thread (GTK's main context, a D-Bus connection) join every
// wait as poll sources, so one thread serves its window messages and those loops together.
#include <poll.h>

#include <span>
#include <vector>

#include <hostkit/compat/types.h>

namespace hostkit::platform::ui {

// Message numbers with the values Windows gives them.
constexpr UINT kWmNull = 0x0000;
constexpr UINT kWmKeyDown = 0x0100;
constexpr UINT kWmChar = 0x0102;
constexpr UINT kWmSysKeyDown = 0x0104;
constexpr UINT kWmSysChar = 0x0106;
constexpr UINT kWmUser = 0x0400;

struct Message {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD time;  // tick count when it was posted
};

using WindowProcedure = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Binds a window to the calling thread with its procedure. False for a null window or procedure,
// or a window that is already registered.
bool register_window(HWND window, WindowProcedure procedure);
// Unbinds the window; its messages still queued are then dispatched to nobody.
void unregister_window(HWND window);

// Queues a message for the thread that owns the window; a null window posts a thread message to
// the calling thread. False for a window that is not registered (or whose thread has ended).
bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a thread message for the thread with this id (GetCurrentThreadId); false when that thread
// has no queue.
bool post_thread_message(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);

// Looks at the calling thread's queue without waiting: true and the oldest message (removed from
// the queue when `remove` is set) when one is waiting.
bool peek_message(Message &message, bool remove);
// Waits until the calling thread's queue holds a message or the time-out (ms, INFINITE allowed)
// passes; true when a message is waiting. Poll sources are served meanwhile.
bool wait_message(DWORD milliseconds);

enum class Wake { message, descriptor, timeout };
// Waits until the calling thread's queue holds a message, one of `fds` is ready or the time-out
// (ms, INFINITE allowed) passes. The calling thread's poll sources are served while it waits
// (their handlers run inside this call, and may post messages). A message wins over a ready
// descriptor; on Wake::descriptor the ready entries have their revents set. The descriptors are
// only watched, never read.
Wake wait_message_or_descriptors(std::span<pollfd> fds, DWORD milliseconds);

// Another event loop on this thread, joined into every wait of the queue.
class PollSource {
 public:
  virtual ~PollSource() = default;
  // Before a wait: adds the descriptors to watch and may shorten the time-out (ms; -1 for none),
  // to 0 when the source has work at once.
  virtual void prepare(std::vector<pollfd> &fds, int &timeout_ms) = 0;
  // After the wait, with the entries it added (revents filled): handles what is ready. True when
  // it handled something.
  virtual bool dispatch(std::span<const pollfd> fds) = 0;
};
// Joins a source to the calling thread's waits (until removed; it must outlive that).
void add_poll_source(PollSource *source);
void remove_poll_source(PollSource *source);
// Serves the calling thread's poll sources once without waiting; true when one handled something.
bool pump_poll_sources();
// Makes a character message from a key-down message of a key that types one (letters as lower
// case, digits, space, tab, return, backspace, escape) and queues it on the calling thread.
// True when a character message was queued.
bool translate_message(const Message &message);
// Calls the procedure of the message's window; 0 when the window has none.
LRESULT dispatch_message(const Message &message);

}  // namespace hostkit::platform::ui
