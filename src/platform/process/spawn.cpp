/*
 * Starts child programs with posix_spawn and follows each one through a pidfd until it is reaped.
 * spawn resolves the program, queues the child's stream, folder and signal setup, and hands the
 * pidfd and the read ends of captured pipes to a Child. There wait closes the pidfd after reaping
 * and detach passes it to the background reaper; once it is -1, neither waits nor signals reach
 * the process. run_and_capture builds on this, reading output under one deadline and killing a
 * child that outlasts it.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/process/reaper.h"

extern char **environ;

namespace hostkit::platform::process {
namespace {

using Clock = std::chrono::steady_clock;

int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool is_executable_file(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Starts from this process's environment and applies the request's entries in order, so the last
// one for a name wins; an entry without a value removes the variable.
std::vector<std::string> child_environment(const SpawnRequest &request) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto &[name, value] : request.env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string &item) { return item.compare(0, prefix.size(), prefix) == 0; });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// The result points into the strings of items, so items must stay alive and unchanged while it is
// in use. posix_spawn takes the closing null as the end of the list.
std::vector<char *> pointers(std::vector<std::string> &items) {
  std::vector<char *> out;
  out.reserve(items.size() + 1);
  for (auto &item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// Owns posix_spawn's two attribute objects for one call.
struct SpawnAttributes {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile; the copy
    // that dup2 makes in the child does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_both() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

// Sets up one of the child's standard output streams.
int route_output(SpawnAttributes &sa, int fd, SpawnRequest::Out mode, Pipe &pipe) {
  switch (mode) {
    case SpawnRequest::Out::inherit:
      return 0;
    case SpawnRequest::Out::null:
      return posix_spawn_file_actions_addopen(&sa.actions, fd, "/dev/null", O_WRONLY, 0);
    case SpawnRequest::Out::capture:
      if (!pipe.open()) return errno;
      return posix_spawn_file_actions_adddup2(&sa.actions, pipe.write, fd);
  }
  return EINVAL;
}

ExitStatus status_of(const siginfo_t &info) {
  ExitStatus s;
  if (info.si_code == CLD_EXITED) {
    s.exited = true;
    s.code = info.si_status;
  } else {
    s.signal = info.si_status;
  }
  return s;
}

// Milliseconds left until the deadline for poll(): -1 without one, never below 0.
int remaining_ms(const std::optional<Clock::time_point> &deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::optional<Clock::time_point> deadline_after(int timeout_ms) {
  if (timeout_ms < 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

std::string find_on_path(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::string path;
  if (const char *p = getenv("PATH")) {
    path = p;
  } else {
    const std::size_t n = confstr(_CS_PATH, nullptr, 0);
    path.resize(n);
    if (n > 0) confstr(_CS_PATH, path.data(), n);
    path.resize(path.empty() ? 0 : n - 1);
  }
  std::size_t start = 0;
  // For "/a::/b" the rounds cover 0 to 2, the empty entry at 3, and 4 to 6; start then becomes 7,
  // past the size, and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // Only absolute entries: an empty, "." or other relative entry would run whatever lies in
    // the current folder under that name.
    if (end > start && path[start] == '/') {
      std::string candidate = path.substr(start, end - start);
      candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// A configured path settles the matter: an absolute one is returned unchecked, a relative one
// gives an empty result with no search. Otherwise a bare name is looked up in fixed folders, so
// PATH has no influence.
std::string find_system_program(std::string_view name, std::string_view configured) {
  if (!configured.empty()) return configured.front() == '/' ? std::string(configured) : std::string();
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (const char *folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string candidate = folder;
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
  }
  return {};
}

Child::Child(Child &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child &Child::operator=(Child &&other) noexcept {
  if (this != &other) {
    reset();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { reset(); }

// detach still needs pid_, so that is cleared last. The process is not killed: if it was not
// reaped yet, it runs on and the reaper collects it.
void Child::reset() {
  close_streams();
  detach();
  status_.reset();
  pid_ = -1;
}

void Child::close_streams() {
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  out_fd_ = err_fd_ = -1;
}

// Empty when the time-out passes, poll fails or there is no child to wait for; after a time-out
// the child stays held and can be waited for again. Once it is reaped, the stored status is
// returned at once.
std::optional<ExitStatus> Child::wait(int timeout_ms) {
  if (status_ || pidfd_ < 0) return status_;
  const auto deadline = deadline_after(timeout_ms);
  pollfd p{pidfd_, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, remaining_ms(deadline));
    if (n > 0) break;
    if (n == 0) return std::nullopt;
    if (errno != EINTR) return std::nullopt;
  }
  siginfo_t info{};
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  // ECHILD: something else in the process reaped it (a SIGCHLD handler); its status is lost.
  status_ = rc == 0 ? status_of(info) : ExitStatus{};
  close(pidfd_);
  pidfd_ = -1;
  return status_;
}

// Signalling through the pidfd cannot hit another process that was given the same pid later.
bool Child::kill(int signal) {
  if (pidfd_ < 0) return false;
  return syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

void Child::detach() {
  if (pidfd_ >= 0) reap_in_background(pid_, pidfd_);
  pidfd_ = -1;
}

std::optional<Child> spawn(const SpawnRequest &request, int &error) {
  error = 0;
  std::string program = request.program;
  if (request.search_path) program = find_on_path(program);
  if (program.empty()) {
    error = ENOENT;
    return std::nullopt;
  }

  SpawnAttributes sa;
  Pipe out, err;
  auto fail = [&](int e) {
    out.close_both();
    err.close_both();
    error = e;
    return std::nullopt;
  };
  int rc = 0;
  if (request.in == SpawnRequest::In::null)
    rc = posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order added: stdout must be routed first, so that copying 1 to 2 sends
  // stderr to the new target and not to the old one.
  if (rc == 0) rc = route_output(sa, 1, request.out, out);
  if (rc == 0) {
    rc = request.err_to_out ? posix_spawn_file_actions_adddup2(&sa.actions, 1, 2) : route_output(sa, 2, request.err, err);
  }
  // The child keeps 0, 1 and 2 only, whatever the caller left inheritable.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
  // The folder changes before the program is executed, so a relative program path is resolved from
  // cwd.
  if (rc == 0 && !request.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&sa.actions, request.cwd.c_str());
  // Blocked and ignored signals would otherwise carry over into the new program; both settings
  // take effect only through the flags below.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&sa.attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&sa.attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.new_session) flags |= POSIX_SPAWN_SETSID;
  if (rc == 0) rc = posix_spawnattr_setflags(&sa.attributes, flags);
  if (rc != 0) return fail(rc);

  std::vector<std::string> argv_items;
  argv_items.push_back(request.argv0.value_or(request.program));
  argv_items.insert(argv_items.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_items = child_environment(request);
  auto argv = pointers(argv_items);
  auto envp = pointers(env_items);

  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), &sa.actions, &sa.attributes, argv.data(), envp.data());
  if (rc != 0) return fail(rc);

  Child child;
  child.pid_ = pid;
  child.pidfd_ = open_pidfd(pid);
  if (child.pidfd_ < 0) {
    // Without a pidfd the child cannot be watched: end it rather than lose track of it.
    const int e = errno;
    ::kill(pid, SIGKILL);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    child.pid_ = -1;
    return fail(e);
  }
  // While this process held a write end, reading the pipe would never reach end of stream.
  if (out.write >= 0) close(out.write);
  if (err.write >= 0) close(err.write);
  child.out_fd_ = out.read;
  child.err_fd_ = err.read;
  return child;
}

// Empty when the child could not be started. When it outlasts the deadline, the result still holds
// the output read so far, but no status.
std::optional<Captured> run_and_capture(SpawnRequest request, std::size_t max_bytes, int timeout_ms, int &error) {
  request.out = SpawnRequest::Out::capture;
  auto child = spawn(request, error);
  if (!child) return std::nullopt;

  Captured result;
  const auto deadline = deadline_after(timeout_ms);
  struct Stream {
    int fd;
    std::string *into;
  } streams[2] = {{child->out_fd(), &result.output}, {child->err_fd(), &result.errors}};
  // Without O_NONBLOCK, drain would block on an empty pipe instead of returning to poll.
  for (auto &s : streams)
    if (s.fd >= 0) fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);

  // Reads what is there now; false at end of stream.
  auto drain = [&](Stream &s) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = read(s.fd, buffer, sizeof buffer);
      if (n > 0) {
        // The limit applies to each stream by itself. With max_bytes 10, 8 bytes stored and 5
        // read, room is 2: two are kept and truncated is set. Reading goes on past the limit,
        // since a full pipe would stall the child.
        const std::size_t room = max_bytes - std::min(max_bytes, s.into->size());
        s.into->append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) > room) result.truncated = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  };

  bool open[2] = {streams[0].fd >= 0, streams[1].fd >= 0};
  bool ended = false, timed_out = false;
  // The pidfd is watched as well, because a process the child left behind can hold the pipes open
  // after the child itself has ended.
  while ((open[0] || open[1]) && !ended) {
    pollfd fds[3];
    int count = 0, index[3];
    for (int i = 0; i < 2; ++i)
      if (open[i]) fds[count] = {streams[i].fd, POLLIN, 0}, index[count++] = i;
    fds[count] = {child->pidfd(), POLLIN, 0};
    index[count++] = -1;
    const int n = poll(fds, static_cast<nfds_t>(count), remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timed_out = n == 0;
      break;
    }
    for (int k = 0; k < count; ++k) {
      if (!fds[k].revents) continue;
      if (index[k] < 0) {
        ended = true;  // the child is gone; what it left in the pipes is read below
      } else if (!drain(streams[index[k]])) {
        open[index[k]] = false;
      }
    }
  }
  if (ended) {
    // The streams are non-blocking, so this takes what is buffered and does not wait for other
    // holders of the pipe.
    for (int i = 0; i < 2; ++i)
      if (open[i]) drain(streams[i]);
  }
  // Both streams can close before the child ends, so what is left of the same deadline is spent
  // waiting here. After a time-out the wait is skipped and status stays empty.
  if (!timed_out) result.status = child->wait(remaining_ms(deadline));
  if (!result.status) {
    child->kill(SIGKILL);
    child->wait(-1);
  }
  return result;
}

}  // namespace hostkit::platform::process
