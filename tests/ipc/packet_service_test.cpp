// NamedPipe_Srv and NamedPipe_Clt: the packet on the wire, what the server drops, the handler's
// answers, starting and stopping, and clients that misbehave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/ipc.h>
#include <hostkit/settings.h>
#include <hostkit/sync.h>

#include "ipc/packet_wire.h"
#include "ipc_test_util.h"
#include "peer.h"
#include "platform/pipe/pipe_name.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using hostkit::test::Background;

// The full form of the name. The raw client and server classes take only the last part, "packets",
// and reach the same pipe.
constexpr const wchar_t *kName = L"\\\\.\\pipe\\packets";

// Handlers see their calls through these; the listening thread writes, the test reads.
std::atomic<int> g_calls{0};
// The handler's return value: 1 sends the reply, 0 sends none. Here the test writes and the
// listening thread reads.
std::atomic<int> g_answer{1};

// Word1 comes back one higher, so a test can tell a handled reply from a returned request. The
// call is counted before the answer is chosen, so calls answered with 0 count too.
int echo_and_mark(NamedPipePacket *request, NamedPipePacket *reply) {
  ++g_calls;
  reply->Word1 = request->Word1 + 1;
  std::memcpy(reply->Data, request->Data, 16);
  return g_answer.load();
}

// Leaves the reply exactly as the server prepared it, which shows what a handler starts from.
int touch_nothing(NamedPipePacket *, NamedPipePacket *) {
  ++g_calls;
  return 1;
}

std::string hex(const unsigned char *p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string{digits[p[i] >> 4], digits[p[i] & 15]};
  return out;
}

class PacketService : public testing::Test {
 protected:
  // The globals outlive each test, so they are reset before the test body starts a server whose
  // thread could touch them.
  void SetUp() override {
    g_calls = 0;
    g_answer = 1;
  }
  // A raw client's exchange: what it reads back after writing `bytes` (empty when nothing came).
  static std::string raw_exchange(const std::vector<unsigned char> &bytes) {
    // Create returns -1 while no connection can be had, for instance when another client holds the
    // instance, so only that value is retried, up to 1000 times with 1 ms sleeps. Other values
    // mean that the client is connected.
    NamedPipeClient client;
    int opened = -1;
    for (int i = 0; i < 1000 && opened == -1; ++i)
      if ((opened = client.Create(L"packets")) == -1) Sleep(1);
    EXPECT_NE(opened, -1);
    client.Write(const_cast<unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    // Larger than a packet's 8188 bytes, so an over-long answer would show in the returned size.
    unsigned char answer[9000];
    const int n = client.Read(answer, sizeof answer);
    return n > 0 ? std::string(reinterpret_cast<char *>(answer), static_cast<std::size_t>(n)) : std::string();
  }
  hostkit::test::IsolatedState state_;
  // A short exchange time-out in milliseconds, set before the test body creates a server. Without
  // it, tests with silent or half-finished clients would wait much longer.
  hostkit::test::ScopedEnv timeout_{"HOSTKIT_PIPE_EXCHANGE_TIMEOUT", "300"};
};

// Pins the wire format byte by byte, because both ends of a pipe may be different programs.
TEST(PacketWire, LayoutIsFixed) {
  NamedPipePacket packet;
  packet.Word1 = 0x01020304;
  packet.Word2 = 0xA0B0C0D0;
  std::memcpy(packet.Data, "abc", 3);
  packet.Data[8167] = 0x7F;
  unsigned char bytes[8188];
  hostkit::ipc::packet_to_wire(packet, bytes);
  // Eight magic characters and a NUL take bytes 0 to 8, three zero bytes follow, then Word1 at 12
  // and Word2 at 16 with the low byte first: 0x01020304 is sent as 04 03 02 01. Data starts at 20.
  EXPECT_EQ(hex(bytes, 23), "2423402921" "7e282a00" "000000" "04030201" "d0c0b0a0" "616263");
  // Data[8167] lands at 20 + 8167 = 8187, the last byte of the packet.
  EXPECT_EQ(bytes[8187], 0x7F);
  for (std::size_t i = 23; i < 8187; ++i) ASSERT_EQ(bytes[i], 0) << i;

  NamedPipePacket back;
  // A value that decoding has to overwrite.
  back.Word1 = 99;
  hostkit::ipc::packet_from_wire(bytes, back);
  EXPECT_EQ(back.Word1, 0x01020304u);
  EXPECT_EQ(back.Word2, 0xA0B0C0D0u);
  // Compares the whole struct, including the bytes no test line set, so a field lost in either
  // direction would show.
  EXPECT_EQ(std::memcmp(&back, &packet, sizeof packet), 0);
}

TEST(PacketWire, WhatCountsAsAPacket) {
  // The 0xEE filler shows that only the size and the first eight bytes decide; the header words
  // and the data may hold anything.
  std::vector<unsigned char> good(8188, 0xEE);
  std::memcpy(good.data(), "$#@)!~(*", 8);  // the NUL after the magic is not looked at
  struct Case {
    std::size_t size;
    bool magic;
    bool packet;
  };
  // Only exactly 8188 bytes with the right magic pass: one byte fewer, four more, none at all, or
  // a wrong magic are refused.
  const Case cases[] = {{8188, true, true}, {8187, true, false}, {8192, true, false}, {0, true, false}, {8188, false, false}};
  for (const Case &c : cases) {
    std::vector<unsigned char> bytes = good;
    // Keeps bytes[7] valid even for size 0. The size under test is the c.size passed to is_packet,
    // not the vector's own.
    bytes.resize(std::max<std::size_t>(c.size, 8));
    // Changes the last magic character, so a comparison that stops early would be caught.
    if (!c.magic) bytes[7] = '+';
    EXPECT_EQ(hostkit::ipc::is_packet(bytes.data(), c.size), c.packet) << c.size << " " << c.magic;
  }
}

TEST_F(PacketService, AnExchange) {
  NamedPipe_Srv server;
  // The handler travels as a void pointer, so the compiler cannot check its signature. It must
  // take two packet pointers and return int, as the handlers above do.
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  NamedPipePacket request, reply;
  request.Word1 = 41;
  std::memcpy(request.Data, "0123456789abcdef", 16);
  ASSERT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply), 1);
  EXPECT_EQ(reply.Word1, 42u);
  EXPECT_EQ(std::memcmp(reply.Data, "0123456789abcdef", 16), 0);
  // The other forms reach the same service.
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L".", L"packets", &request, &reply), 1);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L".", L"packets", &request, &reply, 3), 1);
  EXPECT_EQ(g_calls.load(), 3);
}

TEST_F(PacketService, AReplyTheHandlerLeftAloneIsANewPacket) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&touch_nothing), 0, nullptr), 1);
  // The request is full of 0x55, so a reply built from the request's buffer would not pass the
  // zero checks below.
  std::vector<unsigned char> request(8188, 0x55);
  std::memcpy(request.data(), "$#@)!~(*", 8);
  const std::string reply = raw_exchange(request);  // as the wire carries it
  ASSERT_EQ(reply.size(), 8188u);
  // The explicit length keeps the NULs: 8 magic characters, 4 zero bytes and two zero words make
  // 20.
  const std::string expected_head("$#@)!~(*\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  EXPECT_EQ(reply.substr(0, 20), expected_head);
  EXPECT_EQ(reply.find_first_not_of('\0', 20), std::string::npos);
}

TEST_F(PacketService, WrongRequestsGetNoReplyAndDoNotHurtTheNext) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  // One flaw per request: the right size with a wrong last magic character, then the right magic
  // with too few and with too many bytes.
  std::vector<unsigned char> wrong_magic(8188, 0);
  std::memcpy(wrong_magic.data(), "$#@)!~(+", 8);
  std::vector<unsigned char> short_request(100, 0), long_request(8192, 0);
  std::memcpy(short_request.data(), "$#@)!~(*", 8);
  std::memcpy(long_request.data(), "$#@)!~(*", 8);
  for (const auto *bad : {&wrong_magic, &short_request, &long_request}) EXPECT_EQ(raw_exchange(*bad), "") << bad->size();
  // The packet check comes before the handler, so a handler can rely on getting a whole packet
  // with the right magic.
  EXPECT_EQ(g_calls.load(), 0);

  NamedPipePacket request, reply;
  NamedPipePacket wrong;
  wrong.Magic[0] = 'X';  // the client sends what it is given, without mending the magic
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &wrong, &reply), 0);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply), 1);
  // Only the last request was counted. The client's own bad packet reached no handler either,
  // although it came through SendAndRecv.
  EXPECT_EQ(g_calls.load(), 1);
}

// Every attempt runs the handler again, so one SendAndRecv can have its request handled several
// times. Handlers with side effects must allow for that.
TEST_F(PacketService, AHandlerThatAnswersNothingFailsEveryAttempt) {
  g_answer = 0;
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  NamedPipePacket request, reply;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L".", L"packets", &request, &reply), 0);  // 10 attempts
  EXPECT_EQ(g_calls.load(), 10);
  g_calls = 0;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply, 0), 0);  // 0 attempts make one
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(PacketService, ANullReplyFailsAlthoughTheServerAnswered) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  NamedPipePacket request;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, nullptr), 0);
  // A return of 0 does not mean that the request went unhandled: the handler ran once, and the
  // missing reply buffer caused no second attempt.
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, nullptr, &request), 0);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(nullptr, &request, &request), 0);
}

TEST_F(PacketService, StartAndStop) {
  NamedPipe_Srv server;
  EXPECT_EQ(server.IsThreadRuning(), 0);
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  // The thread may need a moment after Create before it reports itself as running, so the state is
  // polled.
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return server.IsThreadRuning() == 1; }));
  // A second start keeps the running service, its name and its handler.
  EXPECT_EQ(server.Create(L"\\\\.\\pipe\\other", reinterpret_cast<void *>(&touch_nothing), 0, nullptr), 1);
  NamedPipePacket request, reply;
  request.Word1 = 1;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply), 1);
  EXPECT_EQ(reply.Word1, 2u);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L"\\\\.\\pipe\\other", &request, &reply), 0);

  server.StopListen();  // idle: returns once the thread has ended
  EXPECT_EQ(server.IsThreadRuning(), 0);
  EXPECT_EQ(g_calls.load(), 1);  // the stop reached no handler
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply), 0);

  // Started again, under another name and handler.
  ASSERT_EQ(server.Create(L"\\\\.\\pipe\\other", reinterpret_cast<void *>(&touch_nothing), 0, nullptr), 1);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L"\\\\.\\pipe\\other", &request, &reply), 1);
  server.Destroy();
  EXPECT_EQ(server.IsThreadRuning(), 0);
  server.Destroy();  // twice is harmless
}

TEST_F(PacketService, StopsPromptlyWhateverTheThreadIsDoing) {
  // Stops right after the start, while the thread is still on its way to its first wait; and
  // while a client holds the instance without ever writing.
  for (int i = 0; i < 50; ++i) {
    NamedPipe_Srv server;
    ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
    // Yielding in every second round lets the stop land at different points of the thread's start.
    if (i % 2) std::this_thread::yield();
    // The stop runs on another thread so that a hang ends the program with a message after 5
    // seconds instead of blocking the test run.
    Background stop([&] {
      server.StopListen();
      return true;
    });
    EXPECT_TRUE(stop.get(5s));
  }
  // Ten minutes, overriding the fixture's 300 ms. The time-out therefore cannot be what frees the
  // thread, and only Destroy can end the wait within 5 seconds.
  hostkit::test::ScopedEnv long_exchange("HOSTKIT_PIPE_EXCHANGE_TIMEOUT", "600000");
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  NamedPipeClient silent;
  // The client is connected now and keeps the instance busy by sending nothing.
  ASSERT_EQ(silent.Create(L"packets"), -2);
  Background stop([&] {
    server.Destroy();
    return true;
  });
  EXPECT_TRUE(stop.get(5s));
}

TEST_F(PacketService, AClientThatNeverWritesCannotHoldTheService) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  NamedPipeClient silent;
  ASSERT_EQ(silent.Create(L"packets"), -2);
  // Busy until the 300 ms exchange time-out drops the silent client, then served.
  NamedPipePacket request, reply;
  // The many attempts bridge the busy period; the default number could run out before the silent
  // client is dropped.
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply, 100000), 1);
  unsigned char b;
  // The server closed this connection, so the read fails instead of waiting for data.
  EXPECT_EQ(silent.Read(&b, 1), -1);
}

TEST_F(PacketService, AClientThatDiesMidExchangeLeavesTheServiceServing) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  // The peer sends 4000 of 8188 bytes. Waiting for its ready line guarantees that they were
  // written before the kill, so the server really is in the middle of a packet.
  hostkit::test::Peer peer({"stall", "packets", "4000"});  // half a packet, then it is killed
  ASSERT_EQ(peer.line(), "ready 1");
  peer.crash();
  NamedPipePacket request, reply;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply, 100000), 1);
  // The half packet was discarded without reaching the handler.
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(PacketService, ClientsOfOtherAccountsMayUseIt) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  struct stat st{};
  const std::string socket =
      hostkit::settings::runtime_dir() + "/pipe/" + hostkit::platform::pipe::pipe_file_name(L"packets");
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  // The mask removes the file type and keeps the permission bits. Connecting to a Unix socket
  // needs write permission, which 0666 gives to other accounts whatever the umask was.
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(PacketService, ServesAnotherProcess) {
  hostkit::test::Peer peer({"echo-server", "\\\\.\\pipe\\remote-echo"});
  ASSERT_EQ(peer.line(), "ready 1");
  NamedPipePacket request, reply;
  request.Word1 = 7;
  request.Word2 = 0xFFFFFFFF;
  std::strcpy(reinterpret_cast<char *>(request.Data), "from the test");
  ASSERT_EQ(NamedPipe_Clt::SendAndRecv(L".", L"remote-echo", &request, &reply), 1);
  // The peer's handler copies the whole packet and changes nothing, so here, unlike with
  // echo_and_mark, request and reply can be compared as a whole.
  EXPECT_EQ(std::memcmp(&request, &reply, sizeof request), 0);
  // Zero means that the peer took SIGTERM, destroyed its server and returned normally.
  EXPECT_EQ(peer.stop(), 0);
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L".", L"remote-echo", &request, &reply), 0);
}

TEST_F(PacketService, TheClientAlsoTalksToARawServer) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"raw-packets"), 1);
  // The server's steps block, so they run on another thread while the test thread acts as the
  // client.
  Background serve([&] {
    if (server.Connect(0) != 1) return false;
    unsigned char bytes[8192];
    // The pipe keeps message boundaries: one read returns the 8188 bytes of one packet even though
    // the buffer has room for 8192.
    if (server.Read(bytes, sizeof bytes) != 8188) return false;
    // Word1 starts at byte 12 with its low byte, so 0x100 becomes 0x1FF.
    bytes[12] ^= 0xFF;  // the low byte of the first header word
    return server.Write(bytes, 8188) == 8188 && server.Disconnect() == 1;
  });
  NamedPipePacket request, reply;
  request.Word1 = 0x100;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(L"\\\\.\\pipe\\raw-packets", &request, &reply), 1);
  EXPECT_TRUE(serve.get());
  EXPECT_EQ(reply.Word1, 0x1FFu);
}

TEST_F(PacketService, ACopyOwnsNoService) {
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  {
    // A copy starts without a thread. If it shared the running one, its destructor at the end of
    // this block would stop the service that the last exchange needs.
    NamedPipe_Srv copy(server);
    EXPECT_EQ(copy.IsThreadRuning(), 0);
    NamedPipe_Srv assigned;
    assigned = server;
    EXPECT_EQ(assigned.IsThreadRuning(), 0);
  }  // both copies destroyed
  NamedPipePacket request, reply;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply), 1);
}

TEST_F(PacketService, NothingIsLeftAfterStartsAndStops) {
  auto cycle = [] {
    NamedPipe_Srv server;
    ASSERT_EQ(server.Create(kName, reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
    NamedPipePacket request, reply;
    ASSERT_EQ(NamedPipe_Clt::SendAndRecv(kName, &request, &reply), 1);
    server.Destroy();
  };
  // One cycle before the counting puts everything the process creates once and keeps into the
  // baseline, so only growth per cycle can show.
  cycle();
  const std::size_t fds = hostkit::test::open_descriptors().size();
  const std::size_t threads = hostkit::test::thread_count();
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(hostkit::test::open_descriptors().size(), fds);
  // The listening thread and the name's gate are gone once Destroy returns.
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return hostkit::test::thread_count() <= threads; }));
}

TEST_F(PacketService, ANameTooLongIsRefused) {
  NamedPipe_Srv server;
  // The prefix has 9 characters, so 9 + 251 = 260 is refused and 9 + 250 = 259, used below, is the
  // longest name accepted.
  const std::wstring too_long = L"\\\\.\\pipe\\" + std::wstring(251, L'x');  // 260 characters
  EXPECT_EQ(server.Create(too_long.c_str(), reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 0);
  EXPECT_EQ(server.IsThreadRuning(), 0);
  // A name on another machine is refused as well; the server part has to be a dot.
  EXPECT_EQ(server.Create(L"\\\\remote-box\\pipe\\x", reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 0);
  const std::wstring longest = L"\\\\.\\pipe\\" + std::wstring(250, L'x');
  EXPECT_EQ(server.Create(longest.c_str(), reinterpret_cast<void *>(&echo_and_mark), 0, nullptr), 1);
  NamedPipePacket request, reply;
  EXPECT_EQ(NamedPipe_Clt::SendAndRecv(longest.c_str(), &request, &reply), 1);
}

}  // namespace
