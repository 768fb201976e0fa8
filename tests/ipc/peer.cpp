/*
 * Starts the test program a second time as another process and gives the test control over it.
 * Peer launches the running executable with "--peer", a role and its arguments, and reads its
 * captured output line by line; run_peer is what that second process executes. The lines keep the
 * two in step: a role that holds a pipe or a memory block reports "ready" once it is set up, and a
 * test must read that line before relying on it. Such a role then waits until stop sends SIGTERM
 * and it can clean up, whereas crash kills it without that chance.
 */
#include "peer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <hostkit/compat/utf.h>
#include <hostkit/ipc.h>
#include <hostkit/sync.h>

namespace hostkit::test {

// --- the parent's side ---

namespace {

// readlink adds no terminating NUL, so the string is built from the returned length. A failure
// gives an empty path.
std::string self_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// The program's main strips its own name and "--peer", so the role arrives as argv[0] of run_peer.
// If the start fails, the test is marked as failed and child_ stays empty, which the other methods
// check before using it.
Peer::Peer(std::vector<std::string> role_and_args) {
  platform::process::SpawnRequest request;
  request.program = self_path();
  request.args = {"--peer"};
  request.args.insert(request.args.end(), role_and_args.begin(), role_and_args.end());
  request.out = platform::process::SpawnRequest::Out::capture;
  int error = 0;
  child_ = platform::process::spawn(request, error);
  EXPECT_TRUE(child_.has_value()) << "could not start the peer: " << std::strerror(error);
}

Peer::~Peer() {
  // wait(0) only asks whether the child has already ended. A test that returns early therefore
  // leaves no peer running.
  if (child_ && !child_->wait(0)) crash();
}

std::optional<std::string> Peer::line(std::chrono::milliseconds limit) {
  if (!child_) return std::nullopt;
  // The deadline is fixed once, so output arriving in small pieces cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The buffer is searched before polling because one read can bring several lines. With
    // "a\nb\n" buffered, the second call must return "b" at once and not wait for output that has
    // already come.
    if (const auto cut = buffered_.find('\n'); cut != std::string::npos) {
      std::string out = buffered_.substr(0, cut);
      buffered_.erase(0, cut + 1);
      return out;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{child_->out_fd(), POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the remaining time decides
    // whether to go on.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(child_->out_fd(), buf, sizeof buf);
    if (n <= 0) return std::nullopt;  // it ended without a full line
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

int Peer::stop() {
  if (!child_) return -1;
  child_->kill(SIGTERM);
  return wait();
}

void Peer::crash() {
  if (!child_) return;
  child_->kill(SIGKILL);
  // Collects the killed child so that it does not stay behind as a zombie.
  child_->wait(60000);
}

int Peer::wait(std::chrono::milliseconds limit) {
  if (!child_) return -1;
  const auto status = child_->wait(static_cast<int>(limit.count()));
  if (!status) {
    ADD_FAILURE() << "the peer did not end within " << limit.count() << " ms";
    crash();
    return -1;
  }
  // An end by signal gives -1, so it cannot be mistaken for one of the exit codes 0, 1 and 2.
  return status->exited ? status->code : -1;
}

// --- the peer's side ---

namespace {

std::wstring wide(const char *text) { return compat::from_utf8(text); }

void report(const std::string &line) {
  std::printf("%s\n", line.c_str());
  // Standard output is captured here and not a terminal, so it is fully buffered. Without the
  // flush the line would stay in this process while the parent waits for it.
  std::fflush(stdout);
}

// Waits until the parent sends SIGTERM.
void hold_until_stopped() {
  // sigwait works only because run_peer has blocked SIGTERM; unblocked, the signal would end the
  // process before any cleanup.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  int signal = 0;
  sigwait(&set, &signal);
}

int echo_handler(NamedPipePacket *request, NamedPipePacket *reply) {
  *reply = *request;
  return 1;
}

// Request id -> what the server answers, so that every reply can be matched to its request.
DWORD answer_for(DWORD id) { return id * 7u + 3u; }

// Runs many clients at once against a server that must answer Word2 with answer_for(Word1). The
// result is one line of counters and an exit code that is 0 only if every exchange was right.
int load(const std::wstring &name, int threads, int requests, int malformed_every) {
  std::atomic<int> ok{0}, failed{0}, mismatched{0}, malformed_sent{0}, malformed_answered{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    workers.emplace_back([&, t] {
      // Each thread steps by the number of threads, so every id is sent by exactly one of them:
      // with 4 threads and 10 requests, thread 1 takes 1, 5 and 9.
      for (int id = t; id < requests; id += threads) {
        NamedPipePacket request, reply;
        request.Word1 = static_cast<DWORD>(id);
        request.Word2 = static_cast<DWORD>(id) ^ 0x5A5A5A5Au;
        std::snprintf(reinterpret_cast<char *>(request.Data), sizeof request.Data, "request %d", id);
        // Busy answers are expected with 32 clients on one instance: try until it goes through.
        if (!NamedPipe_Clt::SendAndRecv(name.c_str(), &request, &reply, 1000000)) {
          ++failed;
          continue;
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "request %d", id);
        // For id 2 the reply must carry Word1 2, Word2 2 * 7 + 3 = 17 and the text "request 2". A
        // reply meant for another client, or a plain echo, counts as mismatched.
        if (reply.Word1 != request.Word1 || reply.Word2 != answer_for(request.Word1) ||
            std::strcmp(reinterpret_cast<char *>(reply.Data), expected) != 0)
          ++mismatched;
        else
          ++ok;
        if (malformed_every > 0 && id % malformed_every == 0) {
          // Short, over-long, or the right size with a wrong magic; none may get an answer.
          const int kind = (id / malformed_every) % 3;
          // The kinds rotate: with malformed_every 10, ids 0, 10 and 20 send 100, 8192 and 8188
          // bytes. The first two get the right magic below, so each request is wrong in just one
          // respect.
          std::vector<unsigned char> bad(kind == 0 ? 100 : kind == 1 ? 8192 : 8188, 0x41);
          if (kind != 2) std::memcpy(bad.data(), "$#@)!~(*", 8);
          // The raw client takes the name without its prefix. If there is no backslash, npos + 1
          // wraps to 0 and the whole name is kept.
          const std::wstring short_name = name.substr(name.rfind(L'\\') + 1);
          NamedPipeClient client;
          int opened = -1;
          for (int attempt = 0; attempt < 1000000 && opened == -1; ++attempt) {
            opened = client.Create(short_name.c_str());
            if (opened == -1) Sleep(1);
          }
          if (opened == -1) {
            ++failed;
            continue;
          }
          ++malformed_sent;
          client.Write(bad.data(), static_cast<int>(bad.size()));
          unsigned char answer[8192];
          if (client.Read(answer, sizeof answer) > 0) ++malformed_answered;
          client.Destroy();
        }
      }
    });
  }
  // All threads are joined before the counters are read, so the report is final.
  for (auto &w : workers) w.join();
  report("load ok=" + std::to_string(ok) + " failed=" + std::to_string(failed) + " mismatched=" +
         std::to_string(mismatched) + " malformed_sent=" + std::to_string(malformed_sent) +
         " malformed_answered=" + std::to_string(malformed_answered));
  // Comparing ok alone is not enough: failed also counts malformed requests that never got a
  // connection.
  return ok == requests && failed == 0 && mismatched == 0 && malformed_answered == 0 ? 0 : 1;
}

std::string hex(const unsigned char *p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace

int run_peer(int argc, char **argv) {
  // SIGTERM is taken by sigwait in the roles that hold something.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // The signal is blocked before any role starts a thread, because new threads inherit the mask
  // and one that did not block SIGTERM could take it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  const std::string role = argv[0];
  // A missing argument reads as an empty string, which atoi turns into 0.
  auto arg = [&](int i) { return i < argc ? argv[i] : ""; };

  if (role == "pipe-server") {  // NAME: a raw instance, held
    NamedPipeServer server;
    const int ok = server.Create(wide(arg(1)).c_str());
    // The line is sent even when Create failed, so the parent can check a refusal together with
    // its error code.
    report("ready " + std::to_string(ok) + " " + std::to_string(GetLastError()));
    hold_until_stopped();
    if (ok) server.Destroy();
    return 0;
  }
  if (role == "echo-server") {  // FULLNAME: a packet service that answers with the request
    NamedPipe_Srv server;
    const int ok = server.Create(wide(arg(1)).c_str(), reinterpret_cast<void *>(&echo_handler), 0, nullptr);
    report("ready " + std::to_string(ok));
    hold_until_stopped();
    server.Destroy();
    return 0;
  }
  if (role == "stall") {  // NAME BYTES: connects, writes BYTES bytes of a packet, then waits to be killed
    NamedPipeClient client;
    int opened = -1;
    for (int attempt = 0; attempt < 10000 && opened == -1; ++attempt)
      if ((opened = client.Create(wide(arg(1)).c_str())) == -1) Sleep(1);
    std::vector<unsigned char> part(static_cast<std::size_t>(std::atoi(arg(2))), 0);
    // With the magic in place the bytes look like the start of a genuine packet, so the server has
    // only the missing rest to object to.
    if (part.size() >= 8) std::memcpy(part.data(), "$#@)!~(*", 8);
    const int written = part.empty() ? 0 : client.Write(part.data(), static_cast<int>(part.size()));
    report("ready " + std::to_string(opened != -1 && written == static_cast<int>(part.size())));
    // The client stays open while waiting, so the server keeps facing a connected but silent peer.
    hold_until_stopped();
    return 0;
  }
  if (role == "load") {  // FULLNAME THREADS REQUESTS MALFORMED_EVERY
    return load(wide(arg(1)), std::atoi(arg(2)), std::atoi(arg(3)), std::atoi(arg(4)));
  }
  if (role == "shm-write") {  // NAME TEXT: writes the text's bytes, holds the block
    std::string text = arg(2);
    const int ok = SharedMemory::WriteSharedMemory(text.data(), static_cast<unsigned long>(text.size()),
                                                   wide(arg(1)).c_str());
    report("ready " + std::to_string(ok));
    hold_until_stopped();
    return 0;
  }
  if (role == "shm-read") {  // NAME LENGTH: the bytes in hexadecimal, or "absent"
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::atoi(arg(2))));
    if (SharedMemory::ReadSharedMemory(bytes.data(), static_cast<unsigned long>(bytes.size()), wide(arg(1)).c_str()))
      report(hex(bytes.data(), bytes.size()));
    else
      report("absent");
    return 0;
  }
  if (role == "share-write") {  // NAME TEXT INT: a CShareMemory that made the block writes, then goes
    {
      // The inner scope destroys the object before "ready 1" is reported. The parent then sees
      // what remains of the block while this process is still alive but no longer holds the
      // object.
      CShareMemory memory;
      if (!memory.CreateMemFile(CString(wide(arg(1)).c_str())) || !memory.WriteStr(CString(wide(arg(2)).c_str())) ||
          !memory.WriteInt(std::atoi(arg(3)))) {
        report("ready 0");
        return 1;
      }
    }
    report("ready 1");
    hold_until_stopped();
    return 0;
  }
  if (role == "share-read") {  // NAME: what a CShareMemory that opens the block reads
    CShareMemory memory(0);
    if (!memory.CreateMemFile(CString(wide(arg(1)).c_str()))) {
      // Being unable to open the block is a valid answer for the parent to check, so the exit code
      // stays 0.
      report("unbound");
      return 0;
    }
    // The fields are separated by bars in the order string, int, long, DWORD, all read from the
    // same block.
    report(compat::to_utf8(memory.GetStr().GetString()) + "|" + std::to_string(memory.GetInt()) + "|" +
           std::to_string(memory.GetLong()) + "|" + std::to_string(memory.GetDword()));
    return 0;
  }
  std::fprintf(stderr, "unknown peer role %s\n", role.c_str());
  // Differs from the 1 used for a failed role, so a mistyped role name can be told apart.
  return 2;
}

}  // namespace hostkit::test
