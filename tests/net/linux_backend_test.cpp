// The running machine's answers, checked against what iproute2's `ip` reports. Read-only; the
// only name resolved is localhost.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <hostkit/net.h>

#include <filesystem>
#include <fstream>

#include "platform/net/backend.h"
#include "support/temp_dir.h"

namespace {

// Runs the first executable ip among the fixed paths and returns what it printed on standard
// output. An empty string means that no program was found, that it could not be started or that it
// printed nothing; the callers skip their test on it.
std::string ip_output(const char *arguments) {
  for (const char *ip : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(ip, X_OK) != 0) continue;
    // popen passes the command to a shell, so the leading assignment sets the locale for this one
    // run and keeps the output in the form the patterns expect.
    const std::string command = std::string("LC_ALL=C ") + ip + " " + arguments;
    // pclose runs on each way out of the block, closing the pipe and waiting for the child to end.
    std::unique_ptr<FILE, int (*)(FILE *)> p(::popen(command.c_str(), "r"), ::pclose);
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
  }
  return {};
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Turns ip's form into the form of the product's lists, for example 3c:7c to 3C-7C. The cast to
// unsigned char is needed because toupper is undefined for negative values. Widening byte by byte
// is enough for ASCII text.
std::wstring upper_hyphens(std::string mac) {
  for (char &c : mac) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::wstring(mac.begin(), mac.end());
}

// Checks one direction only: each MAC that passes the filters below must be in the list, while
// extra entries in the list are not noticed.
TEST(LinuxNet, MacListHoldsEveryUpEthernetInterface) {
  const std::string links = ip_output("-o link show");
  if (links.empty()) GTEST_SKIP() << "no ip program";
  const std::wstring list(CPubFuncNet::GetMacList().GetString());
  const std::regex ether(R"(<([^>]*)>.*link/ether ([0-9a-f:]{17}))");
  int checked = 0;
  for (const std::string &line : lines(links)) {
    std::smatch m;
    if (!std::regex_search(line, m, ether)) continue;
    // Commas at both ends let a flag be matched as a whole word: ",UP," is not found in
    // ",BROADCAST,LOWER_UP,".
    const std::string flags = "," + m[1].str() + ",";
    const std::string mac = m[2].str();
    if (flags.find(",UP,") == std::string::npos || flags.find(",LOOPBACK,") != std::string::npos) continue;
    if (mac == "00:00:00:00:00:00") continue;
    EXPECT_NE(list.find(upper_hyphens(mac)), std::wstring::npos) << line;
    ++checked;
  }
  // Without a single comparison the test would pass while proving nothing, so it is reported as
  // skipped.
  if (checked == 0) GTEST_SKIP() << "no up ethernet interface";
}

TEST(LinuxNet, LocalAddressIsOneOfTheInterfacesAddresses) {
  const std::string addrs = ip_output("-o -4 addr show");
  if (addrs.empty()) GTEST_SKIP() << "no ip program";
  const std::regex inet(R"(^\d+: (\S+)\s+inet (\d+\.\d+\.\d+\.\d+)/)");
  std::vector<std::wstring> known;
  for (const std::string &line : lines(addrs)) {
    std::smatch m;
    if (!std::regex_search(line, m, inet) || m[1].str() == "lo") continue;
    const std::string address = m[2].str();
    known.emplace_back(address.begin(), address.end());
  }
  const std::wstring local(CPubFuncNet::GetLocalIP().GetString());
  // Addresses of lo were left out above, so a machine with nothing but loopback must answer with
  // an empty text.
  if (known.empty()) {
    EXPECT_EQ(local, L"");
    return;
  }
  EXPECT_NE(std::find(known.begin(), known.end(), local), known.end()) << std::string(local.begin(), local.end());
  // rfind with position 0 looks only at the start of the text, so a result of 0 means that it
  // begins with "127.".
  EXPECT_NE(local.rfind(L"127.", 0), 0u);  // never the loopback answer for the host name
}

TEST(LinuxNet, LocalhostResolves) {
  CStringArray a;
  ASSERT_GE(CPubFuncNet::EnumAdapterIpAddrList(a, L"localhost"), 1);
  EXPECT_EQ(a[0], L"127.0.0.1");
  // Once, although Debian's hosts file names localhost on two lines (IPv4 and IPv6).
  int loopback = 0;
  for (INT_PTR i = 0; i < a.GetSize(); ++i) loopback += a[i] == L"127.0.0.1";
  EXPECT_EQ(loopback, 1);
}

// A stand-in `ip` (the setting ip_program) shows how the command is started and read.
class FakeIpProgram : public testing::Test {
 protected:
  // Writes body as an executable shell script and points the setting at it. The stream is closed
  // at the end of its statement, so the script is complete before anything runs it.
  void install(const std::string &body) {
    const auto path = dir_ / "ip";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    program_.emplace("HOSTKIT_IP_PROGRAM", path.string());
  }
  hostkit::test::TempDir dir_;
  // Optional because the path is known only once install runs. Being declared after dir_, it is
  // destroyed first, so the setting's scope ends before the folder does.
  std::optional<hostkit::test::ScopedEnv> program_;
};

TEST_F(FakeIpProgram, RunsWithItsArgumentsInTheCLocaleAndReadsToTheEnd) {
  // 200 KB after the first line: more than a pipe holds, so a reader that stopped at the cap
  // would leave the program blocked on its write.
  install(
      "echo \"args=$* LC_ALL=$LC_ALL\"\n"
      "echo '2: eth0: <UP> \\    link/ether 00:11:22:33:44:55 brd ff:ff:ff:ff:ff:ff'\n"
      "echo 'to stderr' >&2\n"
      "head -c 200000 /dev/zero | tr '\\0' x\n"
      "echo; echo '3: eth1: <UP> \\    link/ether 00:aa:bb:cc:dd:ee brd ff:ff:ff:ff:ff:ff'\n");
  const auto out = hostkit::platform::net::linux_backend().link_command_output(10000);
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.bytes.size(), 10000u);
  EXPECT_EQ(out.bytes.rfind("args=-o link show LC_ALL=C\n", 0), 0u) << out.bytes.substr(0, 80);
  // Error output is collected together with standard output, so messages of the program use up
  // part of the cap.
  EXPECT_NE(out.bytes.find("to stderr"), std::string::npos);

  wchar_t list[260] = {};
  // Only eth0 is found: the line for eth1 comes after the 200,000 filler bytes, beyond the part
  // that is kept.
  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(list), 1);
  EXPECT_STREQ(list, L"00-11-22-33-44-55");
}

TEST_F(FakeIpProgram, ProgramThatCannotStartGivesOneAndNothing) {
  // One absolute path with no file behind it and one relative path; neither may count as started.
  for (const std::string &program : {(dir_ / "missing").string(), std::string("relative/ip")}) {
    hostkit::test::ScopedEnv use("HOSTKIT_IP_PROGRAM", program);
    EXPECT_FALSE(hostkit::platform::net::linux_backend().link_command_output(10000).started) << program;
    // Filled beforehand so that a call which left the buffer alone would show up as "xyz".
    wchar_t list[260] = {L'x', L'y', L'z', 0};
    EXPECT_EQ(CPubFuncNet::GetMacListByCmd(list), 1);
    EXPECT_STREQ(list, L"");
  }
}

TEST_F(FakeIpProgram, SilentProgramGivesZero) {
  install("exit 0\n");
  wchar_t list[260] = {};
  // Started but silent answers 0, whereas a program that cannot start answers 1 with an empty
  // list.
  EXPECT_EQ(CPubFuncNet::GetMacListByCmd(list), 0);
}

TEST(LinuxNet, CommandListHoldsTheEthernetMacsThatIpShows) {
  const std::string links = ip_output("-o link show");
  if (links.empty()) GTEST_SKIP() << "no ip program";
  wchar_t list[260] = {};
  ASSERT_EQ(CPubFuncNet::GetMacListByCmd(list), 1);
  const std::regex ether(R"(link/ether ([0-9a-f:]{17}))");
  // No flags are looked at here, unlike in the GetMacList test: the MAC of an interface that is
  // down is expected too. Loopback drops out because its label is link/loopback.
  for (const std::string &line : lines(links)) {
    std::smatch m;
    if (!std::regex_search(line, m, ether)) continue;
    EXPECT_NE(std::wstring(list).find(upper_hyphens(m[1].str())), std::wstring::npos) << line;
  }
}

}  // namespace
