#pragma once
// The client side of a pipe: a connection to an instance of a served name, and the wait for a
// free instance.
#include <cstddef>

#include <hostkit/compat/types.h>

#include "platform/sync/object.h"

namespace hostkit::platform::pipe {

class ClientConnection final : public sync::Object {
 public:
  ClientConnection(int fd, bool answer_pending) : fd_(fd), answer_pending_(answer_pending) {}
  ~ClientConnection() override;

  // One read of at most `size` bytes: the count, 0 when `size` is 0, -1 on failure or when the
  // server has closed (last error set). On a connection opened without waiting for the server's
  // answer, the answer comes with the first read: busy fails it with ERROR_PIPE_BUSY.
  long read(void *buffer, std::size_t size);
  // One write: the count written, or -1 (a closed server is ERROR_NO_DATA, never SIGPIPE).
  long write(const void *data, std::size_t size);

 private:
  int fd_;
  bool answer_pending_;
};

// Opens the pipe with the given full name. Null with the last error: ERROR_FILE_NOT_FOUND (no
// server), ERROR_PIPE_BUSY (no free instance), ERROR_ACCESS_DENIED, ERROR_INVALID_NAME,
// ERROR_BAD_NETPATH. With `wait_for_answer` false the server's answer is left to the first read,
// which saves a round trip for a client that writes first (the packet exchange).
sync::Ref<ClientConnection> open_pipe(const wchar_t *full_name, bool wait_for_answer);

// WaitNamedPipe: waits until an instance of the pipe is free, for at most `timeout_ms`
// (0: the server's default time-out, or 50 ms when it gave none; 0xFFFFFFFF: no limit). False at
// once (ERROR_FILE_NOT_FOUND) when no server serves the name, ERROR_SEM_TIMEOUT when the time ran out.
bool wait_for_instance(const wchar_t *full_name, DWORD timeout_ms);

}  // namespace hostkit::platform::pipe
