// Tour step: a packet exchange and a shared block between this process and another one (the tool
// itself, started as `hostkit pipe send` and `hostkit shm read`).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/ipc.h>

#include "command.h"
#include "text_io.h"

// Shows two ways of passing data between processes by starting this same program as the partner.
// run_self launches it with other arguments and collects its standard output; tour_ipc first
// serves a packet request from it, then lets it read a shared block. In both halves the resource
// must exist before the child starts and be released after the child has ended. The collected text
// and exit status decide the result. The declaration here supplies the environment handed to the
// child.
extern char **environ;

namespace hostkit::cli {
namespace {

// Runs this program with `args` and returns what it writes to standard output; gives up (and ends
// the child) after 10 seconds.
bool run_self(const std::vector<std::string> &args, std::string &output, int &status) {
  int out[2];
  // Close-on-exec keeps both original pipe ends out of the new program. The copy that dup2 places
  // on its standard output does not carry the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char *> argv;
  // The argument vector needs writable char pointers, so the name lives in a string that outlasts
  // the spawn call.
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  // args is const, hence the copies. The pointers taken below lead into these strings, so copies
  // must not change until the child has been spawned.
  std::vector<std::string> copies = args;
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, with 0 for success.
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return false;
  }
  // One deadline covers the whole run, not each read: after 3 seconds of output, about 7000 ms are
  // left for the next poll.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool in_time = true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    // A poll that times out or fails is treated as out of time. When the child closes its end,
    // poll returns at once and the read below sees the end of the stream.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      in_time = false;
      break;
    }
    char buf[1024];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // Zero means that no writer is left. That can only happen because this process closed its own
    // write end after the spawn.
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // Without the kill, waitpid could block for as long as a stuck child keeps running.
  if (!in_time) ::kill(pid, SIGKILL);
  // Reaps the child, so no zombie remains, and fills in status; a wait interrupted by a signal is
  // repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // True says just that the output ended in time. Whether the child succeeded is for the caller to
  // read from status.
  return in_time;
}

void print_indented(const std::string &text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further line feed, end is npos and substr stops at the end of the text. "a\nb" and
    // "a\nb\n" both print two lines.
    std::printf("      | %s\n", text.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Answers one packet on behalf of the server: word1 21 gives word2 42. Copying stops at a zero
// byte or at the end of Data, so a full buffer without a terminator is not overrun. The bytes
// after the copied text are left as the server supplied them.
int shout(NamedPipePacket *request, NamedPipePacket *reply) {
  reply->Word1 = request->Word1;
  reply->Word2 = request->Word1 * 2;
  for (std::size_t i = 0; i < sizeof reply->Data && request->Data[i] != 0; ++i)
    reply->Data[i] = static_cast<unsigned char>(std::toupper(request->Data[i]));
  return 1;
}

bool tour_ipc() {
  bool ok = true;
  // The process id keeps the pipe and block names of tours running at the same time apart.
  const std::string tag = "hostkit-tour-" + std::to_string(::getpid());

  // A packet service in this process; the other process sends one request.
  const std::string pipe = "\\\\.\\pipe\\" + tag;
  NamedPipe_Srv server;
  // The cast to void * removes type checking: if the signature of shout changes, the compiler will
  // not report a mismatch with what the server calls.
  if (!server.Create(wide_arg(pipe).GetString(), reinterpret_cast<void *>(&shout), 0, nullptr)) {
    std::printf("   could not start a packet service on %s (error %u)\n", pipe.c_str(), GetLastError());
    return false;
  }
  std::printf("   packet service on %s: replies with the data in capitals and word2 = 2 * word1\n", pipe.c_str());
  std::printf("   another process runs: hostkit pipe send %s --word1 21 'hello from another process'\n", pipe.c_str());
  std::string output;
  int status = 0;
  ok = run_self({"pipe", "send", pipe, "--word1", "21", "hello from another process"}, output, status) && ok;
  print_indented(output);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("word2 42") != std::string::npos &&
       output.find("HELLO FROM ANOTHER PROCESS") != std::string::npos && ok;
  server.Destroy();

  // A block written and held here, read by the other process.
  const std::string block = tag;
  const std::string text = "written by process " + std::to_string(::getpid());
  // The size leaves out the terminating zero, so the reader has to be told the length on its
  // command line.
  if (!SharedMemory::WriteSharedMemory(const_cast<char *>(text.data()), static_cast<unsigned long>(text.size()),
                                       wide_arg(block).GetString())) {
    std::printf("   could not write the shared block %s (error %u)\n", block.c_str(), GetLastError());
    return false;
  }
  std::printf("   shared block %s holds \"%s\"; another process runs: hostkit shm read %s %zu\n", block.c_str(),
              text.c_str(), block.c_str(), text.size());
  // run_self appends to output, so the packet reply left there would break the exact comparison
  // below.
  output.clear();
  ok = run_self({"shm", "read", block, std::to_string(text.size())}, output, status) && ok;
  print_indented(output);
  // Full equality: even an extra line feed from the child would fail the step.
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output == text && ok;
  // The block has to be held until the child has read it, so this comes after run_self.
  SharedMemory::CloseSharedMemory(wide_arg(block).GetString());
  std::printf("   after CloseSharedMemory no process holds it, and it is gone\n");
  return ok;
}

HOSTKIT_TOUR_STEP(70, "Pipes and shared memory between processes", tour_ipc);

}  // namespace
}  // namespace hostkit::cli
