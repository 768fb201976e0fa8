// One packet service under load from another process: 32 client threads, 10,000 requests with
// distinct ids and malformed requests among them; every reply must match its request and no
// request may be lost or handled twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include <hostkit/ipc.h>

#include "peer.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRequests = 10000;
std::unique_ptr<std::atomic<int>[]> g_seen;
std::atomic<int> g_garbled{0};

int answer(NamedPipePacket *request, NamedPipePacket *reply) {
  const DWORD id = request->Word1;
  char expected[64];
  std::snprintf(expected, sizeof expected, "request %u", static_cast<unsigned>(id));
  if (id >= static_cast<DWORD>(kRequests) || request->Word2 != (id ^ 0x5A5A5A5Au) ||
      std::strcmp(reinterpret_cast<char *>(request->Data), expected) != 0) {
    ++g_garbled;
    return 0;
  }
  ++g_seen[id];
  reply->Word1 = id;
  reply->Word2 = id * 7u + 3u;
  std::memcpy(reply->Data, request->Data, sizeof reply->Data);
  return 1;
}

TEST(PipeLoad, ThirtyTwoClientThreadsInAnotherProcess) {
  hostkit::test::IsolatedState state;
  g_seen.reset(new std::atomic<int>[kRequests]());
  NamedPipe_Srv server;
  ASSERT_EQ(server.Create(L"\\\\.\\pipe\\load", reinterpret_cast<void *>(&answer), 0, nullptr), 1);

  hostkit::test::Peer clients({"load", "\\\\.\\pipe\\load", "32", std::to_string(kRequests), "50"});
  const auto summary = clients.line(std::chrono::seconds(240));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, "load ok=10000 failed=0 mismatched=0 malformed_sent=200 malformed_answered=0");
  EXPECT_EQ(clients.wait(), 0);
  server.Destroy();

  EXPECT_EQ(g_garbled.load(), 0);
  int missing = 0, repeated = 0;
  for (int id = 0; id < kRequests; ++id) {
    missing += g_seen[id] == 0;
    repeated += g_seen[id] > 1;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(repeated, 0);
}

}  // namespace
