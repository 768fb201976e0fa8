#pragma once
// Starting programs: posix_spawn, never a shell.
//
// The child gets standard input, output and error as requested and no other descriptor of the
// caller (every descriptor above 2 is closed in the child, whatever its close-on-exec mark), the
// default signal dispositions and an empty signal mask. Each child is watched through a pidfd, and
// every child is reaped: one that its owner stops caring about is reaped by a background thread
// when it ends, so none is left as a zombie.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process/command_line.h"

namespace hostkit::platform::process {

// The full path of a program as a search of PATH finds it (the first executable regular file),
// "" when there is none. A name holding "/" is returned as it is. Only absolute PATH entries are
// searched: empty, "." and other relative ones (which mean the current folder) are skipped, so a
// program planted there never runs in place of the one asked for. Without PATH the system's
// default path is searched.
std::string find_on_path(std::string_view name);

// A helper program the library starts on its own account: the configured absolute path when one
// is given (a relative one gives ""), else the first executable NAME in the system folders
// /usr/sbin, /usr/bin, /sbin and /bin. Never a PATH search, so a program planted in a writable
// PATH folder (or ".") is never run in the caller's name. "" when there is none.
std::string find_system_program(std::string_view name, std::string_view configured = {});

struct ExitStatus {
  bool exited = false;  // ended by exit(): code holds the status; otherwise signal holds the signal
  int code = 0;
  int signal = 0;
};

struct SpawnRequest {
  std::string program;               // a path; with search_path a bare name is looked up on PATH
  std::vector<std::string> args;     // argv[1..]
  std::optional<std::string> argv0;  // argv[0]; the program when not set
  bool search_path = false;
  // Changes to the caller's environment: set NAME to a value, or unset it (nullopt).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  enum class In { inherit, null } in = In::null;
  enum class Out { inherit, null, capture } out = Out::inherit, err = Out::inherit;
  bool err_to_out = false;           // standard error joins standard output (captured or not)
  std::string cwd;                   // empty: the caller's
  bool new_session = false;          // setsid(): detached from the caller's terminal
};

// A started child. Move-only; a child neither waited for to its end nor detached is detached by
// the destructor.
class Child {
 public:
  Child() = default;
  Child(Child &&other) noexcept;
  Child &operator=(Child &&other) noexcept;
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; -1 after it was reaped or detached.
  int pidfd() const { return pidfd_; }
  // Read ends of the capture pipes (close-on-exec), -1 when not captured. They stay open until the
  // object goes; close_streams() closes them earlier.
  int out_fd() const { return out_fd_; }
  int err_fd() const { return err_fd_; }
  void close_streams();

  // Waits up to timeout_ms (-1: without limit) for the child to end and reaps it. The status, or
  // nullopt while it still runs. After the first status every later call returns it again.
  std::optional<ExitStatus> wait(int timeout_ms);
  // Sends a signal to a child that has not been reaped; false otherwise.
  bool kill(int signal);
  // Hands the child to the background reaper; the object then no longer refers to it.
  void detach();

 private:
  friend std::optional<Child> spawn(const SpawnRequest &request, int &error);
  void reset();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<ExitStatus> status_;
};

// Starts the program; nullopt with error set to the errno of the failure (ENOENT for a program
// that does not exist or is not found on PATH, EACCES, ...).
std::optional<Child> spawn(const SpawnRequest &request, int &error);

struct Captured {
  std::string output;  // standard output (with standard error when err_to_out), at most max_bytes
  std::string errors;  // standard error when request.err is capture, at most max_bytes
  bool truncated = false;             // more than max_bytes came; the rest was read and dropped
  std::optional<ExitStatus> status;   // nullopt: still running at the time-out, then killed
};

// Runs the program to its end and collects what it writes (out is set to capture). Standard input
// is /dev/null unless the request says otherwise. After timeout_ms (-1: no limit) the child is
// killed (SIGKILL) and reaped. nullopt with error set when it could not be started.
std::optional<Captured> run_and_capture(SpawnRequest request, std::size_t max_bytes, int timeout_ms, int &error);

}  // namespace hostkit::platform::process
