// Packet round trips per second: SendAndRecv through a NamedPipe_Srv in the same program, beside a
// bare loop that does what one exchange does at the socket level: connect, send 8188 bytes,
// receive 8188 bytes, close, against a thread that accepts, receives, sends and closes.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <hostkit/ipc.h>

namespace {

// Both benchmarks count a failed exchange instead of stopping on it, and subtract failures from
// the item count. folder() supplies the temporary directory: PipeHostkit needs it set up before
// its server starts, PipeBare keeps its socket there. PipeBare runs its peer on a thread that
// serves one connection at a time, so its loop and the peer alternate through send_all and
// recv_all.
constexpr std::size_t kPacket = 8188;

// A private runtime folder for the program, removed at the end.
struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-bench-pipe-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    ::setenv("HOSTKIT_RUNTIME_DIR", (path / "run").c_str(), 1);
  }
  ~BenchFolder() {
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
BenchFolder &folder() {
  static BenchFolder f;
  return f;
}

int echo(NamedPipePacket *request, NamedPipePacket *reply) {
  *reply = *request;
  return 1;
}

void PipeHostkit(benchmark::State &state) {
  // Called for its side effect: HOSTKIT_RUNTIME_DIR must be set before Create.
  folder();
  NamedPipe_Srv server;
  const wchar_t *name = L"\\\\.\\pipe\\bench";
  // The cast to void * hides echo's type from the compiler, so a changed signature would still
  // build.
  if (!server.Create(name, reinterpret_cast<void *>(&echo), 0, nullptr)) {
    state.SkipWithError("the packet service could not start");
    return;
  }
  NamedPipePacket request, reply;
  std::memset(request.Data, 'x', sizeof request.Data);
  long failures = 0;
  for (auto _ : state) {
    request.Word1++;
    if (!NamedPipe_Clt::SendAndRecv(name, &request, &reply)) ++failures;
    benchmark::DoNotOptimize(reply.Word1);
  }
  server.Destroy();
  state.counters["failed"] = static_cast<double>(failures);
  // Only exchanges that got their reply count as items.
  state.SetItemsProcessed(state.iterations() - failures);
}

// send may take only part of the buffer: if it accepts 5000 of 8188 bytes, p moves on by 5000 and
// 3188 remain. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
bool send_all(int fd, const char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r, n -= static_cast<std::size_t>(r);
  }
  return true;
}
bool recv_all(int fd, char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    // Zero means the peer closed before all n bytes came, which counts as failure here.
    if (r <= 0) return false;
    p += r, n -= static_cast<std::size_t>(r);
  }
  return true;
}

void PipeBare(benchmark::State &state) {
  const std::string path = (folder().path / "bare.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    state.SkipWithError("bind failed");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread server([&] {
    char buffer[8192];
    while (!stop.load()) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      if (recv_all(c, buffer, kPacket)) send_all(c, buffer, kPacket);
      ::close(c);
    }
  });
  char request[kPacket], reply[kPacket];
  std::memset(request, 'x', sizeof request);
  long failures = 0;
  for (auto _ : state) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                    send_all(s, request, kPacket) && recv_all(s, reply, kPacket);
    if (!ok) ++failures;
    ::close(s);
    benchmark::DoNotOptimize(reply[0]);
  }
  // Set before the wake-ups below, so the thread finds it true whenever it returns to the loop
  // test.
  stop.store(true);
  ::shutdown(listener, SHUT_RDWR);
  // A second way to wake a thread blocked in accept4. The result of connect is ignored, because
  // the listener may already refuse it.
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
  ::close(s);
  // Joined before the listener is closed, so the thread cannot call accept4 on a closed or reused
  // descriptor.
  server.join();
  ::close(listener);
  ::unlink(path.c_str());
  state.counters["failed"] = static_cast<double>(failures);
  state.SetItemsProcessed(state.iterations() - failures);
}

BENCHMARK(PipeHostkit)->Name("Pipe/hostkit")->UseRealTime();
BENCHMARK(PipeBare)->Name("Pipe/bare")->UseRealTime();

}  // namespace
