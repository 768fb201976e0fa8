/*
 * Checks the two sources of the MAC list against a RecordedBackend: the status of each adapter,
 * and the output of a command. Tests set up adapters or a command result, then compare the
 * returned text and often r.calls(), the ordered record of requests, because which requests are
 * sent matters as much as the answer. The last test joins both: GetMacList prefers adapter status
 * and turns to the command only when that gives nothing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/net.h>

#include "platform/net/recorded_backend.h"

using hostkit::platform::net::RecordedBackend;
using hostkit::platform::net::ScopedBackend;
using Calls = std::vector<std::string>;

namespace {

const hostkit::platform::net::Mac kMacA{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const hostkit::platform::net::Mac kMacB{0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

TEST(MacByAdapterStatus, AdaptersThatAnswerAreJoinedByOneComma) {
  RecordedBackend r;
  // Adapter 3 fails at the reset and adapter 7 at the status, so the gaps they leave in the middle
  // and at the end must not add a comma.
  r.adapters = {{2, kMacA}, {3, kMacB, /*resets=*/false}, {4, kMacB}, {7, kMacA, true, /*answers=*/false}};
  ScopedBackend use(r);
  EXPECT_EQ(CPubFuncNet::GetMacListByNetBios(), L"00-11-22-33-44-55,00-AA-BB-CC-DD-EE");
  // An adapter whose reset fails is not asked for its status.
  EXPECT_EQ(r.calls(), (Calls{"enum", "reset 2", "status 2", "reset 3", "reset 4", "status 4", "reset 7", "status 7"}));
}

TEST(MacByAdapterStatus, EnumerationFailureOrNoAdapterGivesEmpty) {
  RecordedBackend r;
  r.enumeration_fails = true;
  // An adapter is present, so the empty results come from the failed enumeration and not from a
  // lack of adapters.
  r.adapters = {{2, kMacA}};
  ScopedBackend use(r);
  EXPECT_EQ(CPubFuncNet::GetMacListByNetBios(), L"");
  EXPECT_EQ(CPubFuncNet::GetMac(0), L"");
  r.enumeration_fails = false;
  r.adapters.clear();
  EXPECT_EQ(CPubFuncNet::GetMacListByNetBios(), L"");
}

TEST(MacByAdapterStatus, GetMacAsksTheIndexedAdapterOnceAnyAdapterReset) {
  RecordedBackend r;
  r.adapters = {{3, kMacA, /*resets=*/false}, {5, kMacB}};
  ScopedBackend use(r);
  // The first adapter cannot be reset; the second can, and the status comes from the first.
  EXPECT_EQ(CPubFuncNet::GetMac(0), L"00-11-22-33-44-55");
  EXPECT_EQ(r.calls(), (Calls{"enum", "reset 3", "reset 5", "status 3"}));
  // The index is a position in the enumeration, not an adapter number: 1 picks adapter 5. With two
  // adapters, 2 is just past the end.
  EXPECT_EQ(CPubFuncNet::GetMac(1), L"00-AA-BB-CC-DD-EE");
  EXPECT_EQ(CPubFuncNet::GetMac(2), L"");
  EXPECT_EQ(CPubFuncNet::GetMac(-1), L"");
}

TEST(MacByAdapterStatus, GetMacWithoutAResetAsksNoStatus) {
  RecordedBackend r;
  r.adapters = {{3, kMacA, false}, {5, kMacB, false}};
  ScopedBackend use(r);
  EXPECT_EQ(CPubFuncNet::GetMac(0), L"");
  EXPECT_EQ(r.calls(), (Calls{"enum", "reset 3", "reset 5"}));

  RecordedBackend none;
  // Takes over from the first backend while that one is still in scope; the single "enum" recorded
  // below shows the call went here.
  ScopedBackend use_none(none);
  EXPECT_EQ(CPubFuncNet::GetMac(0), L"");
  EXPECT_EQ(none.calls(), (Calls{"enum"}));  // an empty enumeration sends no reset
}

TEST(MacByCommand, Results) {
  RecordedBackend r;
  ScopedBackend use(r);
  wchar_t out[260];

  // Started nothing: 1 and an empty text.
  std::wmemset(out, L'x', 260);
  r.command = {false, ""};
  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(out), 1);
  EXPECT_EQ(out[0], 0);
  // The buffer was filled with x, so a zero here shows that more than the first character was
  // cleared.
  EXPECT_EQ(out[1], 0);

  // Started, printed nothing: 0.
  r.command = {true, ""};
  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(out), 0);

  r.command = {true, "2: eth0: <UP> \\    link/ether 00:11:22:33:44:55 brd ff:ff:ff:ff:ff:ff\n"};
  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(out), 1);
  EXPECT_STREQ(out, L"00-11-22-33-44-55");
  EXPECT_EQ(r.calls().back(), "command 10000");  // the output is read with its 10,000-byte cap

  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(nullptr), 0);
}

TEST(MacByCommand, OnlyTheFirst10000BytesAreRead) {
  RecordedBackend r;
  ScopedBackend use(r);
  const std::string line = "link/ether 00:11:22:33:44:55\n";  // 29 bytes
  // 9,971 spaces and the 29-byte line make exactly 10,000 bytes, so the first MAC just fits and
  // the second line falls wholly outside.
  std::string output(10000 - line.size(), ' ');
  output += line;  // ends exactly at byte 10,000
  output += "link/ether 00:aa:bb:cc:dd:ee\n";
  r.command = {true, output};
  wchar_t out[260] = {};
  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(out), 1);
  EXPECT_STREQ(out, L"00-11-22-33-44-55");
}

TEST(MacList, FallsBackToTheCommandWhenAdapterStatusIsEmpty) {
  RecordedBackend r;
  // No adapters are set yet, so adapter status yields nothing and the command's MAC must be used.
  r.command = {true, "link/ether 00:aa:bb:cc:dd:ee\n"};
  ScopedBackend use(r);
  EXPECT_EQ(CPubFuncNet::GetMacList(), L"00-AA-BB-CC-DD-EE");

  r.adapters = {{2, kMacA}};
  EXPECT_EQ(CPubFuncNet::GetMacList(), L"00-11-22-33-44-55");
  EXPECT_EQ(r.calls().back(), "status 2");  // the command is not run when adapter status answers

  r.adapters.clear();
  r.command = {true, ""};
  EXPECT_EQ(CPubFuncNet::GetMacList(), L"");
}

}  // namespace
