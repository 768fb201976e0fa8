// hostkit pipe: an echo packet service, and one packet exchange with a service.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/ipc.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// NAME or a full pipe name ("\\.\pipe\NAME", "\\HOST\pipe\NAME").
std::wstring full_pipe_name(const std::string &name) {
  // Refused here, since the prefix added below would otherwise turn an empty name into a bare
  // "\\.\pipe\".
  if (name.empty()) throw UsageError("the pipe name is empty");
  // Two leading slashes of either kind mark a full name, which is passed on unchanged. A plain
  // "echo" becomes "\\.\pipe\echo". The text after the slashes is not checked here.
  const bool full = name.size() > 2 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/');
  return compat::from_utf8(full ? name : "\\\\.\\pipe\\" + name);
}

// A number option from 0 to `max` (decimal, or hexadecimal with 0x); `fallback` when absent.
unsigned long long number(const std::optional<std::string> &text, const char *option, unsigned long long max,
                          unsigned long long fallback) {
  if (!text) return fallback;
  try {
    // Base 0 lets the prefix choose the number system: 0x10 is 16, and a leading zero means octal,
    // so 010 is 8.
    std::size_t used = 0;
    const unsigned long long v = std::stoull(*text, &used, 0);
    // stoull stops quietly at the first character it cannot use, so "5x" is caught by comparing
    // used with the length. It also accepts a minus sign and wraps the value: -1 would become the
    // largest number and pass the test against a max of that size, hence the look at the first
    // character.
    if (used != text->size() || (*text)[0] == '-' || v > max) throw std::out_of_range("range");
    return v;
  } catch (const std::exception &) {
    // The range error thrown above and stoull's own exceptions all end here, so the user sees one
    // message whatever was wrong with the number.
    throw UsageError(std::string(option) + " takes a number from 0 to " + std::to_string(max) + ": " + *text);
  }
}

// The data field as text: its bytes up to the first NUL.
std::string data_text(const NamedPipePacket &packet) {
  const auto *p = reinterpret_cast<const char *>(packet.Data);
  // strnlen stops at the end of the field, so data that fills it completely, with no NUL, is still
  // read within bounds.
  return std::string(p, strnlen(p, sizeof packet.Data));
}

// Raised by echo and read by serve for the closing line. It is atomic because the server calls
// echo while the thread in serve is waiting.
std::atomic<unsigned long long> g_served{0};
unsigned long long g_limit = 0;  // 0: no limit
// The event descriptor through which echo tells serve that the count is reached; serve opens it
// before the server starts.
int g_done_fd = -1;

// The handler given to the server: it fills the reply from the request, and its return value says
// whether that reply is sent.
int echo(NamedPipePacket *request, NamedPipePacket *reply) {
  reply->Word1 = request->Word1;
  reply->Word2 = request->Word2;
  // Copies the whole field and not just the text up to a NUL, so binary data comes back complete,
  // although the log line shows only its text part.
  std::memcpy(reply->Data, request->Data, sizeof reply->Data);
  // The new count is kept in n, so the printed number and the limit test below speak of the same
  // request even if g_served moves on.
  const unsigned long long n = ++g_served;
  std::printf("request %llu: word1 %u word2 %u data %s\n", n, static_cast<unsigned>(request->Word1),
              static_cast<unsigned>(request->Word2), data_text(*request).c_str());
  std::fflush(stdout);
  // With a limit of 3, requests 1 and 2 skip this block, request 3 raises the event and is still
  // answered, and request 4 raises it again but returns 0.
  if (g_limit != 0 && n >= g_limit) {
    // An eventfd takes an eight-byte integer; adding 1 makes the descriptor readable, which ends
    // the poll in serve.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(g_done_fd, &one, sizeof one);
    return n == g_limit;  // requests past the count (before the stop takes effect) get no reply
  }
  return 1;
}

int serve(const std::wstring &name, unsigned long long count) {
  // Signals are taken through a descriptor, so the service stops cleanly on SIGINT and SIGTERM.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the listening thread starts: it inherits it
  // With the two signals blocked, their default action no longer ends the process; they stay
  // pending and make this descriptor readable.
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  g_done_fd = ::eventfd(0, EFD_CLOEXEC);
  // Set before Create, because echo may be called as soon as the server exists and reads both the
  // limit and the descriptor.
  g_limit = count;
  if (signal_fd < 0 || g_done_fd < 0) {
    std::fprintf(stderr, "hostkit pipe: %s\n", std::strerror(errno));
    return kFailure;
  }
  NamedPipe_Srv server;
  // The handler passes through a void pointer, so the compiler cannot compare its signature with
  // the one the server calls. A change to echo's parameters or return type has to be matched by
  // hand.
  if (!server.Create(name.c_str(), reinterpret_cast<void *>(&echo), 0, nullptr)) {
    // Taken before any other call can replace the stored error code.
    const DWORD error = GetLastError();
    std::fprintf(stderr, "hostkit pipe: cannot serve %s: %s\n", narrow_text(name.c_str()).c_str(),
                 error == ERROR_PIPE_BUSY       ? "another process serves that name"
                 : error == ERROR_ACCESS_DENIED ? "the name belongs to another account"
                 : error == ERROR_BAD_NETPATH   ? "a pipe of another machine cannot be served here"
                 : error == ERROR_INVALID_NAME  ? "not a pipe name"
                                                : ("error " + std::to_string(error)).c_str());
    return kFailure;
  }
  std::printf("serving %s\n", narrow_text(name.c_str()).c_str());
  // Without the flush the line would stay in the buffer when output goes to a pipe, and a script
  // waiting for it would not learn that the service is up.
  std::fflush(stdout);
  // Neither descriptor is read afterwards: that one of them became readable is all serve needs to
  // know before it shuts down.
  pollfd wait[2] = {{signal_fd, POLLIN, 0}, {g_done_fd, POLLIN, 0}};
  // A poll interrupted by some other signal starts again; any other outcome ends the wait.
  while (::poll(wait, 2, -1) < 0 && errno == EINTR) {
  }
  server.Destroy();
  std::printf("served %llu request(s)\n", g_served.load());
  return kSuccess;
}

int run_pipe(Args &args) {
  const std::optional<std::string> count_text = args.option("--count");
  const std::optional<std::string> word1 = args.option("--word1"), word2 = args.option("--word2"),
                                   attempts_text = args.option("--attempts");
  const std::vector<std::string> a = args.positional();
  if (a.empty() || (a[0] != "serve" && a[0] != "send")) throw UsageError("say serve NAME or send NAME");
  if (a.size() < 2) throw UsageError("pipe " + a[0] + " needs a NAME");
  const std::wstring name = full_pipe_name(a[1]);

  if (a[0] == "serve") {
    if (a.size() != 2) throw UsageError("pipe serve takes NAME only");
    if (word1 || word2 || attempts_text) throw UsageError("--word1, --word2 and --attempts go with send");
    const unsigned long long count = number(count_text, "--count", ~0ull, 0);
    // An explicit 0 has to be refused, because 0 is also the fallback and means no limit in echo.
    if (count_text && count == 0) throw UsageError("--count takes a number of requests from 1");
    return serve(name, count);
  }
  if (count_text) throw UsageError("--count goes with serve");
  if (a.size() > 3) throw UsageError("pipe send takes NAME and at most one DATA");
  NamedPipePacket request, reply;
  request.Word1 = static_cast<DWORD>(number(word1, "--word1", 0xFFFFFFFFull, 0));
  request.Word2 = static_cast<DWORD>(number(word2, "--word2", 0xFFFFFFFFull, 0));
  if (a.size() == 3) {
    // A text that fills the field exactly is allowed. It then has no NUL after it, a case
    // data_text handles.
    if (a[2].size() > sizeof request.Data) throw UsageError("DATA holds at most 8168 bytes");
    std::memcpy(request.Data, a[2].data(), a[2].size());
  }
  // The fallback 1 is not passed on: without --attempts the call below leaves the number of tries
  // to the library.
  const unsigned long attempts = static_cast<unsigned long>(number(attempts_text, "--attempts", 0xFFFFFFFFull, 1));
  const int ok = attempts_text ? NamedPipe_Clt::SendAndRecv(name.c_str(), &request, &reply, attempts)
                               : NamedPipe_Clt::SendAndRecv(name.c_str(), &request, &reply);
  if (!ok) {
    std::fprintf(stderr, "hostkit pipe: no reply from %s (no server, busy, or the request was refused)\n",
                 narrow_text(name.c_str()).c_str());
    return kFailure;
  }
  std::printf("word1 %u\nword2 %u\ndata %s\n", static_cast<unsigned>(reply.Word1), static_cast<unsigned>(reply.Word2),
              data_text(reply).c_str());
  return kSuccess;
}

HOSTKIT_COMMAND("pipe", "serve packets on a named pipe (an echo service), or send one",
                "  hostkit pipe serve NAME [--count N]\n"
                "      an echo service on \\\\.\\pipe\\NAME: each reply carries the request's header words and\n"
                "      data; ends after N requests, or on SIGINT or SIGTERM\n"
                "  hostkit pipe send NAME [--word1 N] [--word2 N] [--attempts N] [DATA]\n"
                "      one request (with --attempts, up to N tries 1 ms apart); prints the reply's header words\n"
                "      and data; exit 1 when no reply came\n"
                "  NAME is a short name or a full one (\\\\.\\pipe\\NAME). Every local account may send to the service.",
                run_pipe);

}  // namespace
}  // namespace hostkit::cli
