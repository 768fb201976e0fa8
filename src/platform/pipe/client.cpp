#include "platform/pipe/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <hostkit/compat/errors.h>

#include "platform/pipe/pipe_files.h"
#include "platform/pipe/pipe_folder.h"
#include "platform/pipe/pipe_name.h"

namespace hostkit::platform::pipe {
namespace {

// How long an open waits for the server's answer. The gate answers at once; only a server that is
// stopped or stuck takes longer, and its pipe then counts as busy.
constexpr int kAnswerWaitMs = 3000;
// WaitNamedPipe's time-out when the server gave none.
constexpr DWORD kDefaultWaitMs = 50;

struct Where {
  std::string folder, file;
};

bool locate(const wchar_t *full_name, Where &where) {
  if (full_name == nullptr) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const std::optional<std::wstring> name = pipe_short_name(full_name);
  if (!name) return false;
  where.file = pipe_file_name(*name);
  if (where.file.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return existing_pipe_folder(where.folder);
}

// The first byte of the server: true for "connected" (with the byte consumed).
bool read_answer(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  char answer = 0;
  if (r <= 0 || ::recv(fd, &answer, 1, MSG_DONTWAIT) != 1 || answer != kConnected) {
    SetLastError(r == 0 || answer == kBusy ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

ClientConnection::~ClientConnection() {
  if (fd_ >= 0) ::close(fd_);
}

long ClientConnection::read(void *buffer, std::size_t size) {
  if (size == 0) return 0;
  ssize_t n;
  if (answer_pending_) {
    // The answer and the first data in one call: the server's byte, then what follows it.
    char answer = 0;
    iovec parts[2] = {{&answer, 1}, {buffer, size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    do n = ::recvmsg(fd_, &message, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
      answer_pending_ = false;
      if (answer != kConnected) {
        SetLastError(answer == kBusy ? ERROR_PIPE_BUSY : ERROR_INVALID_DATA);
        return -1;
      }
      if (n > 1) return static_cast<long>(n - 1);
      do n = ::recv(fd_, buffer, size, 0);
      while (n < 0 && errno == EINTR);
    }
  } else {
    do n = ::recv(fd_, buffer, size, 0);
    while (n < 0 && errno == EINTR);
  }
  if (n > 0) return static_cast<long>(n);
  // The server closed: on Windows a broken pipe, never an empty read.
  if (n == 0 || errno == ECONNRESET)
    SetLastError(ERROR_BROKEN_PIPE);
  else
    compat::set_last_error_from_errno(errno);
  return -1;
}

long ClientConnection::write(const void *data, std::size_t size) {
  ssize_t n;
  do n = ::send(fd_, data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<long>(n);
  if (errno == EPIPE || errno == ECONNRESET)
    SetLastError(ERROR_NO_DATA);
  else
    compat::set_last_error_from_errno(errno);
  return -1;
}

sync::Ref<ClientConnection> open_pipe(const wchar_t *full_name, bool wait_for_answer) {
  Where where;
  if (!locate(full_name, where)) return {};
  SocketAddress address;
  if (!socket_address(where.folder, where.file, address)) return {};
  compat::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    compat::set_last_error_from_errno(errno);
    return {};
  }
  if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address.addr), address.length) != 0) {
    switch (errno) {
      case ENOENT:
      case ECONNREFUSED:  // a socket that no process listens on: left by a crash
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
      case EAGAIN:  // the server is not taking clients in as fast as they come
        SetLastError(ERROR_PIPE_BUSY);
        break;
      default:
        compat::set_last_error_from_errno(errno);
    }
    return {};
  }
  // Blocking from here on, as the Windows handle is (a fresh socket has no other status flags).
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) {
    compat::set_last_error_from_errno(errno);
    return {};
  }
  if (wait_for_answer && !read_answer(fd.get(), kAnswerWaitMs)) return {};
  SetLastError(ERROR_SUCCESS);
  return sync::Ref<ClientConnection>::adopt(new ClientConnection(fd.release(), !wait_for_answer));
}

bool wait_for_instance(const wchar_t *full_name, DWORD timeout_ms) {
  Where where;
  if (!locate(full_name, where)) return false;
  const std::string state_file = where.folder + "/" + where.file + kLockSuffix;
  compat::UniqueFd fd(::open(state_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || !name_is_served(where.folder, where.file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  void *page = ::mmap(nullptr, sizeof(PipeState), PROT_READ, MAP_SHARED, fd.get(), 0);
  if (page == MAP_FAILED) {
    compat::set_last_error_from_errno(errno);
    return false;
  }
  auto *state = static_cast<PipeState *>(page);
  struct Unmap {
    void *p;
    ~Unmap() { ::munmap(p, sizeof(PipeState)); }
  } unmap{page};

  if (timeout_ms == 0) timeout_ms = state->default_timeout_ms != 0 ? state->default_timeout_ms : kDefaultWaitMs;
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      timeout_ms == 0xFFFFFFFFu ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(timeout_ms));
  // The server publishes its count of free instances in the page; the waiter looks at it with a
  // growing pause (1 to 16 ms) and checks now and then that the server is still there.
  auto pause = std::chrono::milliseconds(1);
  auto next_check = Clock::now() + std::chrono::milliseconds(100);
  for (;;) {
    if (std::atomic_ref<std::uint32_t>(state->free_instances).load(std::memory_order_acquire) > 0) {
      SetLastError(ERROR_SUCCESS);
      return true;
    }
    const auto now = Clock::now();
    if (deadline && now >= *deadline) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return false;
    }
    if (now >= next_check) {
      if (!name_is_served(where.folder, where.file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
      }
      next_check = now + std::chrono::milliseconds(100);
    }
    auto step = pause;
    if (deadline) step = std::min(step, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    std::this_thread::sleep_for(step);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

}  // namespace hostkit::platform::pipe
