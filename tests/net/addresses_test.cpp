/*
 * Checks the address functions of CPubFuncNet with a RecordedBackend in place of the machine's
 * network. A test fills in local addresses, host names or an error, ScopedBackend puts that data
 * in use, and return values, arrays, standard output and recorded calls are compared. Data changed
 * later is seen by the next call, so one backend can serve several situations. CheckIP and the
 * start-up count are tested without a backend. The count outlives a single test, so a test either
 * compares it with an earlier reading or first drains it to zero.
 */
#include <string>

#include <gtest/gtest.h>
#include <hostkit/net.h>
#include <hostkit/system.h>

#include "platform/net/recorded_backend.h"
#include "platform/net/sockets_startup.h"

using hostkit::platform::net::RecordedBackend;
using hostkit::platform::net::ScopedBackend;
using hostkit::platform::net::sockets_started;

namespace {

using IpArray = CArray<IPAddressData *, IPAddressData *>;

TEST(LocalAddresses, JoinedByCommasWithNoneAtTheEnd) {
  RecordedBackend r;
  ScopedBackend use(r);
  r.locals = std::vector<std::string>{"192.0.2.7"};
  EXPECT_EQ(CPubFuncNet::GetIpList(), L"192.0.2.7");
  EXPECT_EQ(CPubFuncNet::GetLocalIP(), L"192.0.2.7");

  r.locals = std::vector<std::string>{"192.0.2.7", "10.1.2.3"};
  EXPECT_EQ(CPubFuncNet::GetIpList(), L"192.0.2.7,10.1.2.3");
  EXPECT_EQ(CPubFuncNet::GetLocalIP(), L"192.0.2.7");

  r.locals = std::vector<std::string>{};
  EXPECT_EQ(CPubFuncNet::GetIpList(), L"");
  EXPECT_EQ(CPubFuncNet::GetLocalIP(), L"");
}

TEST(LocalAddresses, ArraysAreAppendedToAndAnswerTheirSize) {
  RecordedBackend r;
  r.locals = std::vector<std::string>{"192.0.2.7", "10.1.2.3"};
  ScopedBackend use(r);
  CStringArray a;
  a.Add(L"kept");
  // The answer is the array's whole size, not the number added: one kept entry plus two addresses
  // make 3, and the second call's two more make 5.
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(a), 3);
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(a, CString()), 5);  // an empty host is the local one
  EXPECT_EQ(a[0], L"kept");
  EXPECT_EQ(a[4], L"10.1.2.3");
}

TEST(LocalAddresses, UnreadableListReportsTheErrorOnStdout) {
  RecordedBackend r;
  // nullopt stands for a list that could not be read, unlike the empty vector above, which gives
  // empty texts without an error.
  r.locals = std::nullopt;
  r.locals_error = 10050;
  ScopedBackend use(r);
  CStringArray a;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(a), 0);
  EXPECT_EQ(CPubFuncNet::GetIpList(), L"");
  // One line from each of the two calls: GetIpList reports the failure too, although its empty
  // result looks the same as having no address.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 10050\nError: 10050\n");
  EXPECT_EQ(GetLastError(), 10050u);
}

TEST(NamedHost, ResolvedInTheResolversOrderOrReported) {
  RecordedBackend r;
  r.hosts["db.example"] = {"192.0.2.20", "192.0.2.10"};
  ScopedBackend use(r);
  // Compared with the reading at the end instead of with zero, so the test does not depend on what
  // ran before it.
  const int started = sockets_started();

  CStringArray a;
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(a, L"db.example"), 2);
  EXPECT_EQ(a[0], L"192.0.2.20");
  EXPECT_EQ(a[1], L"192.0.2.10");

  testing::internal::CaptureStdout();
  // A failed lookup answers 0 even though the array still holds two entries, so 0 here does not
  // mean an empty array.
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(a, L"nowhere.example"), 0);
  IpArray records;
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(&records, L"nowhere.example"), 0);
  // A name longer than the 259-byte buffer is not sent to the resolver.
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(a, CString(std::wstring(260, L'a'))), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 11001\nError: 11001\nError: 11001\n");
  EXPECT_EQ(a.GetSize(), 2);
  // The last request recorded is the one for the record array, which shows that the 260-character
  // name never reached the backend.
  EXPECT_EQ(r.calls().back(), "resolve nowhere.example");

  EXPECT_EQ(sockets_started(), started);  // each call stopped what it started, on every path
}

TEST(NamedHost, RecordsAreAllocatedAndFreed) {
  RecordedBackend r;
  r.hosts["db.example"] = {"192.0.2.20", "192.0.2.10"};
  r.locals = std::vector<std::string>{"10.1.2.3"};
  ScopedBackend use(r);
  IpArray records;
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(&records, L"db.example"), 2);
  // An empty host and a null host both mean the local machine. Each adds its single address to the
  // two already there, giving 3 and then 4.
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(&records, L""), 3);
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(&records, nullptr), 4);
  EXPECT_STREQ(records[0]->Address, L"192.0.2.20");
  EXPECT_STREQ(records[3]->Address, L"10.1.2.3");
  // Index 259 is the last element of a 260-character buffer; it must be zero so that the text
  // stays terminated.
  EXPECT_EQ(records[0]->Address[259], 0);
  EXPECT_EQ(CPubFuncNet::EnumAdapterIpAddrList(nullptr, L"db.example"), 0);
  CPubFuncNet::FreeIpDataArray(&records);  // the leak checker sees a record left behind
  // Freeing also empties the array, so no pointer to a freed record is left in it. The array
  // object itself stays the caller's.
  EXPECT_EQ(records.GetSize(), 0);
  CPubFuncNet::FreeIpDataArray(nullptr);
}

TEST(CheckIP, Table) {
  const struct {
    const wchar_t *text;
    int want;
  } cases[] = {
      {L"192.168.1.10", 1},
      {L"0.0.0.0", 1},
      {L"255.255.255.254", 1},
      {L"192.168.1", 0},                // two dots
      {L"", 0},
      {L"localhost", 0},                // no dot
      {L"1.2.3.4.5", 0},                // inet_addr takes at most four parts
      {L"255.255.255.255", 0},          // reads as INADDR_NONE
      {L"256.1.1.1", 0},
      {L"0x7f.0.0.1", 1},               // inet_addr's hexadecimal and octal parts
      {L"010.0.0.1", 1},
      {L"09.0.0.1", 0},                 // 9 is not an octal digit
      {L"1.2.3.x", 0},
      {L"192.168.001.0000000010", 0},   // 22 characters, longer than 21
      {L"192.168.001.000000010", 1},    // 21 characters
      {L"1..2.3", 0},
      {L"\u00b9.2.3.4", 0},             // a superscript one is no digit
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + std::wcslen(c.text)));
    EXPECT_EQ(CPubFuncNet::CheckIP(c.text), c.want);
  }
  // Kept out of the table because the trace message there calls wcslen on the text, which needs a
  // real string.
  EXPECT_EQ(CPubFuncNet::CheckIP(nullptr), 0);
}

TEST(DnsSettings, AlwaysZeroAndUntouched) {
  CStringArray a;
  a.Add(L"x");
  EXPECT_EQ(CPubFuncNet::EnumDNSSettingList(a), 0);
  EXPECT_EQ(a.GetSize(), 1);
}

TEST(SocketsStartUp, CountedAndNeverBelowZero) {
  while (sockets_started() > 0) CPubFuncInit::ExitNet();
  CPubFuncInit::ExitNet();  // an unmatched exit leaves the count at zero
  EXPECT_EQ(sockets_started(), 0);
  // Making the object starts nothing: the count reaches exactly 2 after the two explicit starts,
  // one through each class.
  CPubFuncNet net;
  EXPECT_EQ(CPubFuncInit::InitNet(), 1);
  EXPECT_EQ(net.IntNet(), 1);
  EXPECT_EQ(sockets_started(), 2);
  EXPECT_EQ(net.UnIntNet(), 1);
  CPubFuncInit::ExitNet();
  // The count is already zero here, after two starts and two stops; the extra stop still answers 1
  // and leaves it there.
  EXPECT_EQ(net.UnIntNet(), 1);
  EXPECT_EQ(sockets_started(), 0);
  EXPECT_EQ(CPubFuncInit::InitNet(), 1);  // and a later start counts from zero
  EXPECT_EQ(sockets_started(), 1);
  // Matches the start above, so the count is back at zero when the test ends.
  CPubFuncInit::ExitNet();
}

}  // namespace
