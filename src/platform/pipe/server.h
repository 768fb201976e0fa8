#pragma once
// The server side of a pipe: instances of a name, each serving one client at a time.
//
// All instances of one name in this process share one listening socket. A client that connects
// is given at once to a free instance (also one whose host has not called connect yet: that
// client counts as connected before the call) and told so with the first byte; when no instance
// is free it is told that the pipe is busy and dropped, so its open fails at once. A thread of the
// name (the gate) answers clients that arrive while no instance thread is waiting for one.
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>

#include <hostkit/compat/types.h>

#include "platform/sync/object.h"
#include "platform/sync/waitable.h"

namespace hostkit::platform::pipe {

class Listener;

struct ServerOptions {
  mode_t mode = 0600;            // of the socket: who may connect
  DWORD default_timeout_ms = 0;  // published for clients' waits with the default time-out
  // For a user that always reads right after connect(): the client is told "connected" with the
  // first read that finds nothing, or with the first bytes written to it, instead of at once.
  bool answer_on_first_use = false;
};

class ServerInstance final : public sync::Object {
 public:
  ~ServerInstance() override;

  enum class ConnectResult {
    connected,        // a client connected while the call waited
    connected_early,  // a client was connected before the call (last error ERROR_PIPE_CONNECTED)
    interrupted,      // interrupt() was called (ERROR_OPERATION_ABORTED), or the instance was closed
    failed,           // the wait failed (last error set)
  };
  // Waits until a client is connected to this instance.
  ConnectResult connect();

  // One read of at most `size` bytes from the connected client: the byte count, 0 when the client
  // has closed, -1 on failure (last error set). Without a deadline the call blocks as long as it
  // takes; with one, it also ends at interrupt().
  long read(void *buffer, std::size_t size, const sync::Deadline &deadline = std::nullopt);
  // Writes `size` bytes: without a deadline in one write (the count written, or -1); with one,
  // all of them before the deadline (`size`, or -1).
  long write(const void *data, std::size_t size, const sync::Deadline &deadline = std::nullopt);
  // Ends the current client's connection; false (ERROR_PIPE_LISTENING) when none is connected.
  bool disconnect();
  // Writes `last` (if not null) and disconnects, with the instance already free for the next
  // client while the last bytes go out: a client that starts its next exchange as soon as it has
  // the reply finds the instance free, never busy.
  bool finish(const void *last, std::size_t size, const sync::Deadline &deadline);
  // Pauses up to `milliseconds`; false when interrupt() ended the pause.
  bool pause(int milliseconds);

  // A time-out for one exchange, kept for the user of the instance (the packet service); 0 for none.
  void set_exchange_timeout(int milliseconds) { exchange_timeout_ms_ = milliseconds; }
  int exchange_timeout() const { return exchange_timeout_ms_; }

  // From another thread: ends connect(), the pauses and the reads with a deadline, now and later.
  void interrupt();
  // Detaches the instance from its name (the last instance gives the name up). Operations running
  // on other threads end first; later ones fail with ERROR_INVALID_HANDLE.
  void close();

 private:
  friend class Listener;
  friend sync::Ref<ServerInstance> create_instance(const wchar_t *, const ServerOptions &);
  ServerInstance(std::shared_ptr<Listener> listener, int wake_fd, int epoll_fd);
  // Counts an operation in progress for close(); false (ERROR_INVALID_HANDLE) once closed.
  class Operation;
  // Waits for `fd` to be ready for `events` or for the wake-up descriptor; 1 ready, 0 deadline
  // passed, -1 interrupted or failed (last error set).
  int wait_ready(int fd, short events, const sync::Deadline &deadline, bool interruptible);
  // Sends `data` (after the client's answer byte when `answer`): one send without a deadline, all
  // of it with one. The count of data bytes sent, or -1.
  long send_data(int fd, const void *data, std::size_t size, const sync::Deadline &deadline, bool answer);

  const std::shared_ptr<Listener> listener_;
  const int wake_fd_;   // eventfd: interrupt(), close(), or a client given while the instance waits
  const int epoll_fd_;  // what connect() waits on: the listening socket and wake_fd_
  bool answer_on_first_use_ = false;
  int exchange_timeout_ms_ = 0;
  // Guarded by the listener's mutex.
  int conn_ = -1;
  bool answer_owed_ = false;  // the client has not been told "connected" yet
  bool waiting_ = false;
  bool interrupted_ = false;
  bool closed_ = false;
  bool attached_ = false;
  int operations_ = 0;
  std::condition_variable idle_;  // operations_ dropped to 0 on a closed instance
};

// Creates an instance of the pipe with the given full name ("\\.\pipe\NAME"). Null with the last
// error set: ERROR_INVALID_NAME, ERROR_BAD_NETPATH, ERROR_PIPE_BUSY (another process serves the
// name, or 255 instances exist), ERROR_ACCESS_DENIED (the name belongs to another account) and
// the errors of the pipe folder.
sync::Ref<ServerInstance> create_instance(const wchar_t *full_name, const ServerOptions &options);

}  // namespace hostkit::platform::pipe
