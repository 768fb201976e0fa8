/*
 * Scans command output for a fixed label and turns the 17 characters after each one into a
 * normalised MAC, joined with commas. macs_from_link_output does the searching and the length
 * checks; mac_form validates and rewrites one slice and relies on getting all 17 characters.
 * Repeated addresses are kept.
 */
#include "net/link_macs.h"

namespace hostkit::net {
namespace {

constexpr std::string_view kLabel = "link/ether ";
constexpr std::size_t kMacChars = 17;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "aa:bb:cc:dd:ee:ff" (or with "-") as "AA-BB-CC-DD-EE-FF"; empty when the field is not one.
std::string mac_form(std::string_view field) {
  std::string mac(field);
  for (std::size_t i = 0; i < kMacChars; ++i) {
    char &c = mac[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return {};
      c = '-';
    } else {
      if (!is_hex(c)) return {};
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return mac;
}

}  // namespace

std::string macs_from_link_output(std::string_view output) {
  std::string list;
  std::size_t pos = 0;
  while (pos < output.size()) {
    const std::size_t label = output.find(kLabel, pos);
    if (label == std::string_view::npos) break;
    const std::size_t start = label + kLabel.size();
    std::size_t line_end = output.find('\n', start);
    if (line_end == std::string_view::npos) line_end = output.size();
    pos = line_end + 1;
    if (line_end - start < kMacChars) continue;
    const std::string mac = mac_form(output.substr(start, kMacChars));
    if (mac.empty()) continue;
    const std::size_t added = (list.empty() ? 0 : 1) + mac.size();
    // Each MAC is 17 characters and each comma adds one, so 14 of them take 251 characters and a
    // fifteenth would make 269. As they all have the same length, no later one could fit either.
    if (list.size() + added > kMaxMacListChars) break;
    if (!list.empty()) list += ',';
    list += mac;
  }
  return list;
}

}  // namespace hostkit::net
