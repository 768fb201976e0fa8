// NamedPipeServer and NamedPipeClient: connecting, byte-stream reads and writes, the busy answer,
// the handles, and the files and processes behind a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <hostkit/ipc.h>
#include <hostkit/settings.h>
#include <hostkit/sync.h>

#include "ipc_test_util.h"
#include "peer.h"
#include "platform/pipe/pipe_name.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using hostkit::test::Background;

class PipeEndpoints : public testing::Test {
 protected:
  hostkit::test::IsolatedState state_;

  // The socket that stands for a short pipe name.
  std::string socket_of(const wchar_t *name) {
    return hostkit::settings::runtime_dir() + "/pipe/" + hostkit::platform::pipe::pipe_file_name(name);
  }
};

std::string text_of(const unsigned char *p, int n) { return std::string(reinterpret_cast<const char *>(p), n); }

TEST_F(PipeEndpoints, OpeningANameNoServerHasFails) {
  NamedPipeClient client;
  SetLastError(0);
  EXPECT_EQ(client.Create(L"nobody"), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(client.Wait(L"nobody", -1), 0);  // at once, although the wait has no limit
  EXPECT_EQ(client.Read(nullptr, 0), -1);    // never opened
}

TEST_F(PipeEndpoints, AClientThatComesFirstCountsAsConnected) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"early"), 1);
  NamedPipeClient client;
  ASSERT_EQ(client.Create(L"early"), -2);  // an open that succeeded
  SetLastError(0);
  EXPECT_EQ(server.Connect(0), 1);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
  unsigned char hello[] = "hi";
  EXPECT_EQ(client.Write(hello, 2), 2);
  unsigned char buf[8];
  EXPECT_EQ(server.Read(buf, sizeof buf), 2);
}

TEST_F(PipeEndpoints, ConnectWaitsForTheClient) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"later"), 1);
  Background connect([&] { return server.Connect(0); });
  NamedPipeClient client;
  EXPECT_EQ(client.Create(L"later"), -2);
  EXPECT_EQ(connect.get(), 1);
}

TEST_F(PipeEndpoints, TheStreamKeepsWhatAShortReadLeaves) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"stream"), 1);
  NamedPipeClient client;
  ASSERT_EQ(client.Create(L"stream"), -2);
  ASSERT_EQ(server.Connect(0), 1);

  unsigned char message[] = "hello world";
  ASSERT_EQ(client.Write(message, 11), 11);
  unsigned char buf[64];
  ASSERT_EQ(server.Read(buf, 4), 4);
  EXPECT_EQ(text_of(buf, 4), "hell");
  ASSERT_EQ(server.Read(buf, sizeof buf), 7);
  EXPECT_EQ(text_of(buf, 7), "o world");

  // Larger than one read: nothing is lost between the reads.
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Background write([&] { return server.Write(reinterpret_cast<unsigned char *>(big.data()), static_cast<int>(big.size())); });
  std::string got;
  unsigned char chunk[4096];
  while (got.size() < big.size()) {
    const int n = client.Read(chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    got.append(reinterpret_cast<char *>(chunk), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(write.get(), static_cast<int>(big.size()));
  EXPECT_EQ(got, big);
}

TEST_F(PipeEndpoints, ReadResults) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"reads"), 1);
  unsigned char buf[16];
  EXPECT_EQ(server.Read(buf, sizeof buf), -1);  // no client yet
  {
    NamedPipeClient client;
    ASSERT_EQ(client.Create(L"reads"), -2);
    ASSERT_EQ(server.Connect(0), 1);
    EXPECT_EQ(client.Read(buf, 0), 0);  // an empty read succeeds on the client
    EXPECT_EQ(server.Read(buf, 0), -1);  // and counts as nothing read on the server
    EXPECT_EQ(client.Destroy(), 1);
  }
  // The client wrote nothing and closed: a failure, never an empty read that a loop would repeat.
  EXPECT_EQ(server.Read(buf, sizeof buf), -1);
  EXPECT_EQ(server.Disconnect(), 1);
  EXPECT_EQ(server.Disconnect(), 0);  // nobody connected any more
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);

  NamedPipeClient second;
  ASSERT_EQ(second.Create(L"reads"), -2);
  ASSERT_EQ(server.Connect(0), 1);
  ASSERT_EQ(server.Disconnect(), 1);
  EXPECT_EQ(second.Read(buf, sizeof buf), -1);  // the server went: a broken pipe
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(PipeEndpoints, WritingToAPeerThatLeftFailsWithoutSignal) {
  // SIGPIPE keeps its default (ending the process) here: a write that raised it would end the test.
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"gone"), 1);
  NamedPipeClient client;
  ASSERT_EQ(client.Create(L"gone"), -2);
  ASSERT_EQ(server.Connect(0), 1);
  ASSERT_EQ(client.Destroy(), 1);
  std::string data(300000, 'x');  // more than the socket buffers take, so the write meets the close
  EXPECT_EQ(server.Write(reinterpret_cast<unsigned char *>(data.data()), static_cast<int>(data.size())), -1);

  NamedPipeClient other;
  ASSERT_EQ(server.Disconnect(), 1);
  ASSERT_EQ(other.Create(L"gone"), -2);
  ASSERT_EQ(server.Connect(0), 1);
  ASSERT_EQ(server.Destroy(), 1);
  EXPECT_EQ(other.Write(reinterpret_cast<unsigned char *>(data.data()), static_cast<int>(data.size())), -1);
}

TEST_F(PipeEndpoints, AnInstanceServingAClientIsBusyForOthers) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"single"), 1);
  NamedPipeClient first, second;
  ASSERT_EQ(first.Create(L"single"), -2);
  ASSERT_EQ(server.Connect(0), 1);

  SetLastError(0);
  EXPECT_EQ(second.Create(L"single"), -1);  // at once, not queued
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  EXPECT_EQ(second.Wait(L"single", 30), 0);
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);

  Background wait([&] { return second.Wait(L"single", -1); });
  ASSERT_EQ(server.Disconnect(), 1);
  EXPECT_EQ(wait.get(), 1);
  EXPECT_EQ(second.Create(L"single"), -2);
  EXPECT_EQ(server.Connect(0), 1);
}

TEST_F(PipeEndpoints, SeveralInstancesOfOneNameShareItsClients) {
  NamedPipeServer a, b;
  ASSERT_EQ(a.Create(L"multi"), 1);
  ASSERT_EQ(b.Create(L"multi"), 1);
  NamedPipeClient c1, c2, c3;
  EXPECT_EQ(c1.Create(L"multi"), -2);
  EXPECT_EQ(c2.Create(L"multi"), -2);
  EXPECT_EQ(c3.Create(L"multi"), -1);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  EXPECT_EQ(a.Connect(0), 1);
  EXPECT_EQ(b.Connect(0), 1);

  // Each instance talks to its own client.
  unsigned char one[] = "1", two[] = "2";
  ASSERT_EQ(a.Write(one, 1), 1);
  ASSERT_EQ(b.Write(two, 1), 1);
  unsigned char x = 0, y = 0;
  ASSERT_EQ(c1.Read(&x, 1), 1);
  ASSERT_EQ(c2.Read(&y, 1), 1);
  EXPECT_NE(x, y);
  EXPECT_TRUE((x == '1' || x == '2') && (y == '1' || y == '2'));

  // The name stays while one instance is left.
  ASSERT_EQ(a.Destroy(), 1);
  ASSERT_EQ(b.Disconnect(), 1);
  EXPECT_EQ(c3.Create(L"multi"), -2);
}

TEST_F(PipeEndpoints, HandlesAreRefusedOnceClosed) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"handles"), 1);
  NamedPipeServer copy = server;
  EXPECT_EQ(server.Destroy(), 1);
  EXPECT_EQ(copy.Destroy(), 0);  // the same handle: closed once only
  EXPECT_EQ(server.Destroy(), 0);
  EXPECT_EQ(server.Connect(0), 0);

  // The name is free again, and the old handle stays refused with new objects around.
  NamedPipeServer again;
  ASSERT_EQ(again.Create(L"handles"), 1);
  NamedPipeClient client;
  ASSERT_EQ(client.Create(L"handles"), -2);
  NamedPipeClient client_copy = client;
  EXPECT_EQ(copy.Destroy(), 0);
  EXPECT_EQ(client.Destroy(), 1);
  EXPECT_EQ(client_copy.Destroy(), 0);
  unsigned char b = 0;
  EXPECT_EQ(client_copy.Write(&b, 1), -1);
  EXPECT_EQ(again.Destroy(), 1);
}

TEST_F(PipeEndpoints, NamesIgnoreCaseAndHaveALimit) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"CaseName"), 1);
  NamedPipeClient client;
  EXPECT_EQ(client.Create(L"casename"), -2);

  // "\\.\pipe\" and the name are built in 256 characters.
  const std::wstring longest(246, L'n'), too_long(247, L'n');
  NamedPipeServer big;
  EXPECT_EQ(big.Create(longest.c_str()), 1);
  NamedPipeClient big_client;
  EXPECT_EQ(big_client.Create(longest.c_str()), -2);
  NamedPipeServer refused;
  EXPECT_EQ(refused.Create(too_long.c_str()), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(big_client.Create(too_long.c_str()), -1);
  EXPECT_EQ(refused.Create(nullptr), 0);
  EXPECT_EQ(refused.Create(L""), 0);
}

TEST_F(PipeEndpoints, OnlyTheCreatingAccountMayOpenARawPipe) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"private"), 1);
  struct stat st{};
  ASSERT_EQ(::lstat(socket_of(L"private").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat((hostkit::settings::runtime_dir() + "/pipe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST_F(PipeEndpoints, APipeFolderThatIsNotTrustedIsRefused) {
  const std::string folder = hostkit::settings::runtime_dir() + "/pipe";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // no sticky bit: anyone could swap the sockets
  NamedPipeServer server;
  EXPECT_EQ(server.Create(L"x"), 0);
  NamedPipeClient client;
  EXPECT_EQ(client.Create(L"x"), -1);
}

TEST_F(PipeEndpoints, AFolderTooLongForASocketAddressStillWorks) {
  std::string deep = state_.root().str() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  hostkit::test::ScopedEnv runtime("HOSTKIT_RUNTIME_DIR", deep);
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"deep"), 1);
  NamedPipeClient client;
  ASSERT_EQ(client.Create(L"deep"), -2);
  EXPECT_EQ(server.Connect(0), 1);
}

TEST_F(PipeEndpoints, AnotherProcessCannotTakeALiveName) {
  hostkit::test::Peer peer({"pipe-server", "taken"});
  ASSERT_EQ(peer.line(), "ready 1 0");
  NamedPipeServer server;
  SetLastError(0);
  EXPECT_EQ(server.Create(L"taken"), 0);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  // Its server is untouched: a client still reaches it.
  NamedPipeClient client;
  EXPECT_EQ(client.Create(L"taken"), -2);
  EXPECT_EQ(peer.stop(), 0);
}

TEST_F(PipeEndpoints, WhatACrashedServerLeftIsReplaced) {
  hostkit::test::Peer peer({"pipe-server", "crashed"});
  ASSERT_EQ(peer.line(), "ready 1 0");
  peer.crash();
  struct stat st{};
  ASSERT_EQ(::lstat(socket_of(L"crashed").c_str(), &st), 0);  // left behind
  NamedPipeClient client;
  EXPECT_EQ(client.Create(L"crashed"), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(client.Wait(L"crashed", 1000), 0);
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"crashed"), 1);
  EXPECT_EQ(client.Create(L"crashed"), -2);
}

TEST_F(PipeEndpoints, DestroyFromAnotherThreadEndsAWaitingConnect) {
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"stopping"), 1);
  Background connect([&] { return server.Connect(0); });
  std::this_thread::sleep_for(20ms);  // let the call begin to wait; either order must end it
  NamedPipeServer other = server;
  EXPECT_EQ(other.Destroy(), 1);
  EXPECT_EQ(connect.get(), 0);
}

TEST_F(PipeEndpoints, DescriptorsAreClosedOnExec) {
  const std::set<int> before = hostkit::test::open_descriptors();
  NamedPipeServer server;
  ASSERT_EQ(server.Create(L"cloexec"), 1);
  NamedPipeClient client;
  ASSERT_EQ(client.Create(L"cloexec"), -2);
  ASSERT_EQ(server.Connect(0), 1);
  int checked = 0;
  for (int fd : hostkit::test::open_descriptors()) {
    if (before.count(fd)) continue;
    ++checked;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  EXPECT_GE(checked, 3);  // at least the listening socket and both ends of the connection
}

TEST_F(PipeEndpoints, NothingIsLeftAfterCreateAndDestroy) {
  auto cycle = [] {
    NamedPipeServer server;
    ASSERT_EQ(server.Create(L"cycle"), 1);
    NamedPipeClient client;
    ASSERT_EQ(client.Create(L"cycle"), -2);
    ASSERT_EQ(server.Connect(0), 1);
    ASSERT_EQ(client.Destroy(), 1);
    ASSERT_EQ(server.Destroy(), 1);
  };
  cycle();  // whatever is made once per process is made now
  const std::size_t fds = hostkit::test::open_descriptors().size();
  const std::size_t threads = hostkit::test::thread_count();
  for (int i = 0; i < 30; ++i) cycle();
  EXPECT_EQ(hostkit::test::open_descriptors().size(), fds);
  // The gate thread of the name is joined when its last instance goes.
  EXPECT_TRUE(hostkit::test::WaitUntil([&] { return hostkit::test::thread_count() <= threads; }));
  struct stat st{};
  EXPECT_NE(::lstat(socket_of(L"cycle").c_str(), &st), 0);  // and the name's files are gone
  EXPECT_NE(::lstat((socket_of(L"cycle") + "~lock").c_str(), &st), 0);
}

}  // namespace
