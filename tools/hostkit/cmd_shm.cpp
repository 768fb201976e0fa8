// hostkit shm: write a named shared-memory block and hold it, or read one.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/ipc.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// 1073741824 bytes. The limit is checked before the read buffer is allocated, so a mistyped LENGTH
// cannot ask for more memory than this.
constexpr unsigned long kMaxRead = 1ul << 30;

// Turns the last-error code of a failed SharedMemory call into words. Callers fetch the code while
// building the message's arguments, before fprintf runs and could disturb it.
const char *why(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "no living process holds a block of that name";
    case ERROR_ACCESS_DENIED: return "the block belongs to another account";
    case ERROR_INVALID_PARAMETER: return "the block is smaller than that";
    case ERROR_INVALID_NAME:
    case ERROR_PATH_NOT_FOUND: return "not a block name (an optional Global\\ or Local\\, then a name without \\)";
    default: return "the block cannot be used";
  }
}

// Holds until standard input reaches its end, or SIGINT or SIGTERM comes.
void hold() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // signalfd reports only signals that are blocked. Left unblocked, SIGINT or SIGTERM would end
  // the process by default action, and run_shm would never reach CloseSharedMemory.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  for (;;) {
    // Without a signal descriptor just standard input is polled, and wait[1].revents keeps its
    // initial 0.
    if (::poll(wait, signal_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (wait[1].revents != 0) return;
    // A hang-up or error also lands here, so read() decides: 0 bytes is the end, and input that
    // does arrive is thrown away. EINTR and EAGAIN lead back to poll.
    if (wait[0].revents != 0) {
      char buf[4096];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  }
}

int run_shm(Args &args) {
  // No options are taken first, so DATA that begins with "--" needs a "--" ahead of it: shm write
  // -- NAME --x.
  const std::vector<std::string> a = args.positional();
  if (a.empty() || (a[0] != "write" && a[0] != "read")) throw UsageError("say write NAME DATA or read NAME LENGTH");
  if (a.size() != 3) throw UsageError("shm " + a[0] + (a[0] == "write" ? " takes NAME and DATA" : " takes NAME and LENGTH"));
  const CString name = wide_arg(a[1]);

  if (a[0] == "write") {
    std::string data = a[2];
    if (data.empty()) throw UsageError("DATA is empty: a block needs at least one byte");
    if (!SharedMemory::WriteSharedMemory(data.data(), static_cast<unsigned long>(data.size()), name.GetString())) {
      std::fprintf(stderr, "hostkit shm: cannot write %s: %s\n", a[1].c_str(), why(GetLastError()));
      return kFailure;
    }
    std::printf("wrote %zu bytes to %s; holding it until standard input closes\n", data.size(), a[1].c_str());
    // Into a pipe stdout is fully buffered, so without the flush a program waiting for this line
    // would not see it until the hold is over.
    std::fflush(stdout);
    hold();
    SharedMemory::CloseSharedMemory(name.GetString());
    return kSuccess;
  }

  unsigned long length = 0;
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(a[2], &used, 10);
    // stoull stops at the first non-digit, so "12x" gives used 2 against a size of 3 and is
    // refused. It also accepts a minus sign and wraps: -18446744073709551615 would come back as 1.
    // The throw goes to the catch below, so these cases share one message with stoull's own errors
    // for empty or overflowing text.
    if (used != a[2].size() || a[2][0] == '-' || v > kMaxRead) throw std::out_of_range("length");
    length = static_cast<unsigned long>(v);
  } catch (const std::exception &) {
    throw UsageError("LENGTH is a number of bytes up to " + std::to_string(kMaxRead) + ": " + a[2]);
  }
  // LENGTH 0 is accepted: the buffer is empty, the block is still asked for, and nothing is
  // written.
  std::vector<unsigned char> bytes(length);
  if (!SharedMemory::ReadSharedMemory(bytes.data(), length, name.GetString())) {
    std::fprintf(stderr, "hostkit shm: cannot read %lu bytes of %s: %s\n", length, a[1].c_str(), why(GetLastError()));
    return kFailure;
  }
  if (length > 0 && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) return kFailure;
  // Bytes may still sit in the stdio buffer after fwrite succeeds, so a full disk can show up only
  // in this flush.
  return std::fflush(stdout) == 0 ? kSuccess : kFailure;
}

HOSTKIT_COMMAND("shm", "write a named shared-memory block and hold it, or read one",
                "  hostkit shm write NAME DATA     writes the bytes of DATA at the start of block NAME (made with\n"
                "                                  that size when no living process holds it) and holds the block\n"
                "                                  until standard input closes, or SIGINT or SIGTERM\n"
                "  hostkit shm read NAME LENGTH    writes the first LENGTH bytes of block NAME to standard output;\n"
                "                                  exit 1 when no living process holds it or it is smaller\n"
                "  NAME is the caller's own unless it starts with Global\\ (machine-wide); names are case-sensitive.",
                run_shm);

}  // namespace
}  // namespace hostkit::cli
