#include "platform/pipe/server.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <hostkit/compat/errors.h>

#include "platform/pipe/pipe_files.h"
#include "platform/pipe/pipe_folder.h"
#include "platform/pipe/pipe_name.h"

namespace hostkit::platform::pipe {

using sync::Deadline;

// Windows' limit of instances of one pipe name.
constexpr std::size_t kMaxInstances = 255;
// How long an instance that owes its client the answer waits for the client's first bytes before
// it sends the answer on its own (see ServerInstance::read).
constexpr auto kAnswerGrace = std::chrono::milliseconds(2);

// One served name in this process: the socket, the instances, and the gate thread.
class Listener {
 public:
  explicit Listener(ServedName files) : files_(std::move(files)) {}
  ~Listener() { stop(); }

  bool start() {
    gate_wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (gate_wake_ < 0 || epoll_ < 0) return fail_errno();
    if (!register_gate()) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = gate_wake_;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, gate_wake_, &e) != 0) return fail_errno();
    try {
      gate_ = std::thread([this] { run_gate(); });
    } catch (const std::system_error &) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    return true;
  }

  // Ends the gate and gives the name up.
  void stop() {
    if (gate_.joinable()) {
      stopping_.store(true);
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(gate_wake_, &one, sizeof one);
      gate_.join();
    }
    release_name(files_);
    if (epoll_ >= 0) ::close(epoll_);
    if (gate_wake_ >= 0) ::close(gate_wake_);
    epoll_ = gate_wake_ = -1;
  }

  bool attach(ServerInstance *instance) {
    std::lock_guard lock(mutex_);
    if (instances_.size() >= kMaxInstances) {
      SetLastError(ERROR_PIPE_BUSY);
      return false;
    }
    // The instance's wait on the socket is exclusive and comes before the gate's, so a client that
    // arrives while an instance thread waits wakes that thread alone; the gate is woken only when
    // no instance thread waits (see start()).
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.fd = files_.listen_fd.get();
    if (::epoll_ctl(instance->epoll_fd_, EPOLL_CTL_ADD, files_.listen_fd.get(), &e) != 0) return fail_errno();
    e.events = EPOLLIN;
    e.data.fd = instance->wake_fd_;
    if (::epoll_ctl(instance->epoll_fd_, EPOLL_CTL_ADD, instance->wake_fd_, &e) != 0) return fail_errno();
    if (!register_gate()) return false;
    instance->attached_ = true;
    instances_.push_back(instance);
    ++free_;
    publish_free_locked();
    return true;
  }
  // The number of instances left (mutex held).
  std::size_t detach_locked(ServerInstance *instance) {
    instances_.erase(std::remove(instances_.begin(), instances_.end(), instance), instances_.end());
    return instances_.size();
  }

  int listen_fd() const { return files_.listen_fd.get(); }
  std::mutex &mutex() { return mutex_; }

  // A client is now connected to `instance` (mutex held).
  void take_locked(ServerInstance *instance, int fd) {
    instance->conn_ = fd;
    --free_;
    publish_free_locked();
    // An instance that reads first leaves the answer to its first read or write (see read());
    // any other tells the client at once. A fresh connection has room for the byte.
    instance->answer_owed_ = instance->answer_on_first_use_;
    if (!instance->answer_owed_) ::send(fd, &kConnected, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  // The instance no longer has a client (mutex held).
  void freed_locked() {
    ++free_;
    publish_free_locked();
  }
  // A closed instance that had no client leaves the free count (mutex held).
  void forget_free_locked() {
    --free_;
    publish_free_locked();
  }

  void begin_waiting_locked(ServerInstance *instance) {
    instance->waiting_ = true;
    ++waiting_;
  }
  // True when clients may be left on the socket with no instance thread waiting for them: the
  // gate left them to the waiting instances, or the kernel woke this instance alone for a client
  // it does not take (it leaves without one). The caller then takes them in with drain() (after
  // releasing the mutex).
  bool end_waiting_locked(ServerInstance *instance, bool took_client) {
    instance->waiting_ = false;
    --waiting_;
    if (waiting_ > 0 || (!deferred_ && took_client)) return false;
    deferred_ = false;
    return true;
  }

  // Gives an accepted client to a free instance, or tells it the pipe is busy and drops it.
  void assign(int fd) {
    {
      std::lock_guard lock(mutex_);
      for (ServerInstance *instance : instances_) {
        if (instance->closed_ || instance->interrupted_ || instance->conn_ >= 0) continue;
        take_locked(instance, fd);
        if (instance->waiting_) {
          const std::uint64_t one = 1;
          [[maybe_unused]] ssize_t n = ::write(instance->wake_fd_, &one, sizeof one);
        }
        return;
      }
    }
    ::send(fd, &kBusy, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
  }

  // Takes in every client waiting on the socket, unless an instance thread waits for one (it takes
  // the client itself, which saves a hand-over).
  void drain() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (waiting_ > 0) {
          deferred_ = true;
          return;
        }
      }
      const int fd = ::accept4(files_.listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        assign(fd);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the clients stay queued and the gate looks again in a moment.
      retry_ms_.store(errno == EAGAIN ? -1 : 50);
      return;
    }
  }

 private:
  static bool fail_errno() {
    compat::set_last_error_from_errno(errno);
    return false;
  }

  void publish_free_locked() {
    if (files_.state != nullptr)
      std::atomic_ref<std::uint32_t>(files_.state->free_instances).store(static_cast<std::uint32_t>(free_),
                                                                         std::memory_order_release);
  }

  // (Re)registers the gate's wait on the socket, which puts it behind every instance's. Waits on a
  // socket are woken in the order they were registered, and an exclusive one that wakes a thread
  // ends the round, so the gate hears of a client only when no instance thread waits for it.
  // Edge-triggered, so a client that an instance thread is about to take does not keep the gate
  // spinning; a client already waiting when the gate registers is reported at once.
  bool register_gate() {
    const int fd = files_.listen_fd.get();
    if (registered_ && ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr) != 0) return fail_errno();
    registered_ = false;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLET | EPOLLEXCLUSIVE;
    e.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) return fail_errno();
    registered_ = true;
    return true;
  }

  void run_gate() {
    epoll_event events[2];
    while (!stopping_.load()) {
      const int n = ::epoll_wait(epoll_, events, 2, retry_ms_.load());
      if (stopping_.load()) break;
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == gate_wake_) {
          std::uint64_t count;
          [[maybe_unused]] ssize_t r = ::read(gate_wake_, &count, sizeof count);
        }
      }
      drain();
    }
  }

  ServedName files_;
  std::mutex mutex_;
  std::vector<ServerInstance *> instances_;
  std::size_t free_ = 0;     // instances that are not closed and have no client
  std::size_t waiting_ = 0;  // instances whose thread waits in connect()
  bool deferred_ = false;    // the gate left a client to a waiting instance
  std::thread gate_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> retry_ms_{-1};
  int gate_wake_ = -1;
  int epoll_ = -1;
  bool registered_ = false;  // the gate waits on the socket
};

namespace {

// The names this process serves, by socket path. Its lock orders making and giving up names, so a
// name is never given up by one instance while another instance is being made for it.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Listener>> listeners;
};
Registry &registry() {
  // Never destroyed: instances may be closed by threads that outlive static destruction.
  static Registry *const r = new Registry;
  return *r;
}

}  // namespace

ServerInstance::ServerInstance(std::shared_ptr<Listener> listener, int wake_fd, int epoll_fd)
    : listener_(std::move(listener)), wake_fd_(wake_fd), epoll_fd_(epoll_fd) {}

ServerInstance::~ServerInstance() {
  close();
  ::close(epoll_fd_);
  ::close(wake_fd_);
}

class ServerInstance::Operation {
 public:
  explicit Operation(ServerInstance &instance) : instance_(instance) {
    std::lock_guard lock(instance_.listener_->mutex());
    ok_ = !instance_.closed_;
    if (ok_)
      ++instance_.operations_;
    else
      SetLastError(ERROR_INVALID_HANDLE);
  }
  ~Operation() {
    if (!ok_) return;
    std::lock_guard lock(instance_.listener_->mutex());
    if (--instance_.operations_ == 0 && instance_.closed_) instance_.idle_.notify_all();
  }
  Operation(const Operation &) = delete;
  Operation &operator=(const Operation &) = delete;
  explicit operator bool() const { return ok_; }

 private:
  ServerInstance &instance_;
  bool ok_;
};

int ServerInstance::wait_ready(int fd, short events, const Deadline &deadline, bool interruptible) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - sync::Clock::now()).count();
      if (left <= 0) return 0;
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    // A wait that interrupt() does not end still ends at close(), which shuts the connection.
    pollfd p[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
    const int r = ::poll(p, interruptible ? 2 : 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      compat::set_last_error_from_errno(errno);
      return -1;
    }
    if (interruptible && p[1].revents != 0) {
      std::lock_guard lock(listener_->mutex());
      if (closed_ || interrupted_) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return -1;
      }
      // A wake-up meant for connect() (a client given while the instance still waited).
      std::uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    if (p[0].revents != 0) return 1;
  }
}

ServerInstance::ConnectResult ServerInstance::connect() {
  Operation operation(*this);
  if (!operation) return ConnectResult::failed;
  Listener &l = *listener_;
  {
    std::lock_guard lock(l.mutex());
    if (interrupted_) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return ConnectResult::interrupted;
    }
    if (conn_ >= 0) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return ConnectResult::connected_early;
    }
    l.begin_waiting_locked(this);
  }
  for (;;) {
    epoll_event events[2];
    const int r = ::epoll_wait(epoll_fd_, events, 2, -1);
    const int poll_error = r < 0 ? errno : 0;
    bool woken = false, client_waiting = false;
    for (int i = 0; i < r; ++i) (events[i].data.fd == wake_fd_ ? woken : client_waiting) = true;
    ConnectResult result = ConnectResult::failed;
    bool finished = false, drain = false;
    {
      std::lock_guard lock(l.mutex());
      if (woken && !interrupted_) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
      }
      if (closed_ || interrupted_) {
        SetLastError(ERROR_OPERATION_ABORTED);
        result = ConnectResult::interrupted, finished = true;
      } else if (conn_ >= 0) {
        result = ConnectResult::connected, finished = true;  // the gate gave us a client
      } else if (poll_error != 0 && poll_error != EINTR) {
        compat::set_last_error_from_errno(poll_error);
        finished = true;
      }
      if (finished) drain = l.end_waiting_locked(this, result == ConnectResult::connected);
    }
    if (finished) {
      if (drain) l.drain();
      return result;
    }
    if (!client_waiting) continue;
    const int fd = ::accept4(l.listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;  // another thread took it
      const int err = errno;
      bool drain_now;
      {
        std::lock_guard lock(l.mutex());
        drain_now = l.end_waiting_locked(this, false);
      }
      if (drain_now) l.drain();
      compat::set_last_error_from_errno(err);
      return ConnectResult::failed;
    }
    int extra = -1;
    {
      std::lock_guard lock(l.mutex());
      drain = l.end_waiting_locked(this, true);
      if (conn_ >= 0 || closed_ || interrupted_) {
        extra = fd;  // given a client meanwhile, or stopping: the new one goes elsewhere
        result = conn_ >= 0 ? ConnectResult::connected : ConnectResult::interrupted;
      } else {
        l.take_locked(this, fd);
        result = ConnectResult::connected;
      }
    }
    if (extra >= 0) l.assign(extra);
    if (drain) l.drain();
    if (result == ConnectResult::interrupted) SetLastError(ERROR_OPERATION_ABORTED);
    return result;
  }
}

long ServerInstance::read(void *buffer, std::size_t size, const Deadline &deadline) {
  Operation operation(*this);
  if (!operation) return -1;
  int fd;
  bool answer;
  {
    std::lock_guard lock(listener_->mutex());
    fd = conn_;
    answer = answer_owed_;
  }
  if (fd < 0) {
    SetLastError(ERROR_PIPE_LISTENING);
    return -1;
  }
  if (answer) {
    // A client that writes without waiting for the answer (the packet exchange) gets it with the
    // reply, which saves it a wake-up. One that writes nothing for a moment may be waiting for the
    // answer (a raw client), so then it goes on its own.
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN) {
      Deadline moment = sync::Clock::now() + kAnswerGrace;
      if (deadline && *deadline < *moment) moment = deadline;
      if (wait_ready(fd, POLLIN, moment, true) < 0) return -1;
      const ssize_t early = ::recv(fd, buffer, size, MSG_DONTWAIT);
      if (early >= 0) return static_cast<long>(early);
      ::send(fd, &kConnected, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      std::lock_guard lock(listener_->mutex());
      answer_owed_ = false;
    }
  }
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, deadline ? MSG_DONTWAIT : 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !deadline) {
      compat::set_last_error_from_errno(errno);
      return -1;
    }
    const int ready = wait_ready(fd, POLLIN, deadline, true);
    if (ready == 0) SetLastError(ERROR_SEM_TIMEOUT);
    if (ready <= 0) return -1;
  }
}

long ServerInstance::send_data(int fd, const void *data, std::size_t size, const Deadline &deadline, bool answer) {
  const auto *p = static_cast<const unsigned char *>(data);
  std::size_t sent = 0;
  for (;;) {
    ssize_t n;
    if (answer) {
      char byte = kConnected;
      iovec parts[2] = {{&byte, 1}, {const_cast<unsigned char *>(p), size}};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = 2;
      n = ::sendmsg(fd, &message, MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
      if (n > 0) answer = false, --n;
    } else {
      n = ::send(fd, p + sent, size - sent, MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
    }
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      if (!deadline || (sent == size && !answer)) return static_cast<long>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !deadline) {
      // A client that went away: a broken pipe, never SIGPIPE.
      compat::set_last_error_from_errno(errno == ECONNRESET ? EPIPE : errno);
      return -1;
    }
    const int ready = wait_ready(fd, POLLOUT, deadline, false);
    if (ready == 0) SetLastError(ERROR_SEM_TIMEOUT);
    if (ready <= 0) return -1;
  }
}

long ServerInstance::write(const void *data, std::size_t size, const Deadline &deadline) {
  Operation operation(*this);
  if (!operation) return -1;
  int fd;
  bool answer;
  {
    std::lock_guard lock(listener_->mutex());
    fd = conn_;
    answer = std::exchange(answer_owed_, false);
  }
  if (fd < 0) {
    SetLastError(ERROR_PIPE_LISTENING);
    return -1;
  }
  return send_data(fd, data, size, deadline, answer);
}

bool ServerInstance::finish(const void *last, std::size_t size, const Deadline &deadline) {
  Operation operation(*this);
  if (!operation) return false;
  int fd;
  bool answer;
  {
    std::lock_guard lock(listener_->mutex());
    fd = std::exchange(conn_, -1);
    answer = std::exchange(answer_owed_, false);
    if (fd >= 0) listener_->freed_locked();
  }
  if (fd < 0) {
    SetLastError(ERROR_PIPE_LISTENING);
    return false;
  }
  // A reply that the client does not take in time is dropped.
  if (last != nullptr) send_data(fd, last, size, deadline, answer);
  ::close(fd);
  return true;
}

bool ServerInstance::disconnect() { return finish(nullptr, 0, std::nullopt); }

bool ServerInstance::pause(int milliseconds) {
  Operation operation(*this);
  if (!operation) return false;
  const Deadline deadline = sync::Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd p{wake_fd_, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - sync::Clock::now()).count();
    if (left <= 0) return true;
    if (::poll(&p, 1, static_cast<int>(left)) > 0) {
      std::lock_guard lock(listener_->mutex());
      if (closed_ || interrupted_) return false;
      std::uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
  }
}

void ServerInstance::interrupt() {
  std::lock_guard lock(listener_->mutex());
  interrupted_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void ServerInstance::close() {
  {
    std::lock_guard lock(listener_->mutex());
    if (closed_) return;
    if (!attached_) {  // never made it into the name (create_instance failed)
      closed_ = true;
      return;
    }
  }
  Registry &r = registry();
  std::lock_guard registry_lock(r.mutex);
  int fd;
  bool last;
  {
    std::unique_lock lock(listener_->mutex());
    if (closed_) return;
    closed_ = true;
    // Operations on other threads end: blocked reads and writes see the connection shut, waits see
    // the wake-up.
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    idle_.wait(lock, [this] { return operations_ == 0; });
    fd = std::exchange(conn_, -1);
    if (fd < 0) listener_->forget_free_locked();
    attached_ = false;
    last = listener_->detach_locked(this) == 0;
  }
  if (fd >= 0) ::close(fd);
  if (last) {
    // The last instance gives the name up before another instance can be made for it.
    listener_->stop();
    for (auto it = r.listeners.begin(); it != r.listeners.end(); ++it) {
      if (it->second == listener_) {
        r.listeners.erase(it);
        break;
      }
    }
  }
}

sync::Ref<ServerInstance> create_instance(const wchar_t *full_name, const ServerOptions &options) {
  if (full_name == nullptr) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  const std::optional<std::wstring> name = pipe_short_name(full_name);
  if (!name) return {};
  const std::string file = pipe_file_name(*name);
  std::string folder;
  if (file.empty() || !pipe_folder(folder)) return {};

  compat::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  compat::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!wake || !epoll) {
    compat::set_last_error_from_errno(errno);
    return {};
  }
  Registry &r = registry();
  std::lock_guard registry_lock(r.mutex);
  const std::string key = folder + "/" + file;
  auto it = r.listeners.find(key);
  if (it == r.listeners.end()) {
    ServedName files;
    if (!serve_name(folder, file, options.mode, options.default_timeout_ms, files)) {
      const DWORD error = GetLastError();
      release_name(files);
      SetLastError(error);
      return {};
    }
    auto listener = std::make_shared<Listener>(std::move(files));
    if (!listener->start()) return {};  // the listener gives the name up as it goes
    it = r.listeners.emplace(key, std::move(listener)).first;
  }
  auto instance = sync::Ref<ServerInstance>::adopt(new ServerInstance(it->second, wake.release(), epoll.release()));
  instance->answer_on_first_use_ = options.answer_on_first_use;
  if (!it->second->attach(instance.get())) return {};  // 255 instances: the name has others
  return instance;
}

}  // namespace hostkit::platform::pipe
