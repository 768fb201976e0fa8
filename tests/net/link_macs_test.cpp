/*
 * Gives macs_from_link_output fixed text and checks the list it returns: MACs in upper case with
 * hyphens, joined by commas in the order of the output. The first table joins whole interface
 * lines into listings, the second uses short lines to pin down how the field after the label is
 * cut and checked, and the last test fills the list to its limit. No program is run, so the
 * results do not depend on the machine.
 */
#include <string>

#include <gtest/gtest.h>

#include "net/link_macs.h"

using hostkit::net::macs_from_link_output;

namespace {

// Lines as `ip -o link show` prints them (iproute2, LC_ALL=C).
constexpr const char *kLoopback =
    "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN mode DEFAULT group default qlen 1000\\"
    "    link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00\n";
// The doubled backslash is a single one in the text. With -o, ip prints it where its normal output
// would break the line, which keeps an interface on one line.
constexpr const char *kEthernet =
    "2: enp3s0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP mode DEFAULT group default qlen 1000\\"
    "    link/ether 3c:7c:3f:1e:a2:0b brd ff:ff:ff:ff:ff:ff\n";
constexpr const char *kTunnel =
    "3: tun0: <POINTOPOINT,MULTICAST,NOARP,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UNKNOWN mode DEFAULT group default qlen 500\\"
    "    link/none \n";
// Dotted addresses follow this label instead of a MAC, so only the exact label link/ether may
// start a field.
constexpr const char *kIpip =
    "4: tunl0@NONE: <NOARP> mtu 1480 qdisc noop state DOWN mode DEFAULT group default qlen 1000\\    link/ipip 0.0.0.0 brd 0.0.0.0\n";
// This interface is DOWN with NO-CARRIER, yet its MAC is expected in the list: the parser does not
// filter by state.
constexpr const char *kBridge =
    "5: docker0: <NO-CARRIER,BROADCAST,MULTICAST,UP> mtu 1500 qdisc noqueue state DOWN mode DEFAULT group default \\"
    "    link/ether 02:42:9d:5f:c1:7e brd ff:ff:ff:ff:ff:ff\n";
constexpr const char *kVeth =
    "6: veth1a2b3c@if5: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue master docker0 state UP mode DEFAULT group default \\"
    "    link/ether ae:11:d0:3b:44:9f brd ff:ff:ff:ff:ff:ff link-netnsid 0\n";

TEST(LinkOutput, RecordedListingsGiveTheEthernetMacsInOrder) {
  const struct {
    const char *name;
    std::string output;
    std::string want;
  } cases[] = {
      {"loopback only", kLoopback, ""},
      {"ethernet", kEthernet, "3C-7C-3F-1E-A2-0B"},
      {"tunnels have no MAC", std::string(kTunnel) + kIpip, ""},
      {"machine with a bridge and a veth",
       std::string(kLoopback) + kEthernet + kTunnel + kIpip + kBridge + kVeth,
       "3C-7C-3F-1E-A2-0B,02-42-9D-5F-C1-7E,AE-11-D0-3B-44-9F"},
      {"last line without a line feed", "2: e: <UP> \\    link/ether 00:11:22:33:44:55", "00-11-22-33-44-55"},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(macs_from_link_output(c.output), c.want);
  }
}

TEST(LinkOutput, FieldAfterTheLabel) {
  const struct {
    const char *name;
    std::string output;
    std::string want;
  } cases[] = {
      // A longer field gives its first 17 characters.
      {"23 characters", "link/ether 00-00-00-00-00-00-00-E0\nlink/ether 00:aa:bb:cc:dd:ee\n", "00-00-00-00-00-00,00-AA-BB-CC-DD-EE"},
      // Fewer than 17 before the line feed: skipped, even when the next line would complete it.
      {"short", "link/ether 00:11:22:33\n44:55:66 x\nlink/ether 00:aa:bb:cc:dd:ee\n", "00-AA-BB-CC-DD-EE"},
      {"exactly 17", "link/ether 0a:0b:0c:0d:0e:0f\n", "0A-0B-0C-0D-0E-0F"},
      {"not hexadecimal", "link/ether zz:11:22:33:44:55\nlink/ether 00:11:22:33:44:5\n", ""},
      {"wrong separator", "link/ether 00.11.22.33.44.55\n", ""},
      // One label per line: the search goes on after the line's end.
      {"second label on a line", "link/ether 00:11:22:33:44:55 alias link/ether 66:77:88:99:aa:bb\n", "00-11-22-33-44-55"},
      {"label without its space", "link/ether00:11:22:33:44:55\n", ""},
  };
  // In the first case the 23-character field is cut to 00-00-00-00-00-00, which shows that hyphens
  // are accepted as separators and that an all-zero MAC is kept. The second field of the "not
  // hexadecimal" case has only 16 characters, one short of a MAC.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(macs_from_link_output(c.output), c.want);
  }
}

TEST(LinkOutput, ListStopsBeforeItWouldPass259Characters) {
  std::string output, want14;
  for (int i = 0; i < 16; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%d: e%d: <UP> \\    link/ether 00:00:00:00:00:%02x brd ff\n", i, i, i);
    output += line;
    // Only the first 14 of the 16 lines are expected: 14 MACs of 17 characters and 13 commas make
    // 251.
    if (i < 14) {
      char mac[32];
      std::snprintf(mac, sizeof mac, "%s00-00-00-00-00-%02X", i == 0 ? "" : ",", i);
      want14 += mac;
    }
  }
  const std::string list = macs_from_link_output(output);
  EXPECT_EQ(list, want14);  // 14 MACs are 251 characters; a 15th would make 269
  EXPECT_LE(list.size(), hostkit::net::kMaxMacListChars);
}

}  // namespace
