#pragma once
// The MAC list read from the link listing's output.
#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit::net {

// At most this many bytes of the command's output are looked at.
constexpr std::size_t kMaxCommandBytes = 10000;
// The list holds at most this many characters (a 260-character buffer and its NUL).
constexpr std::size_t kMaxMacListChars = 259;

// For each "link/ether " label: the 17 characters after it, when at least 17 stand before the end
// of its line and they are six two-digit hexadecimal numbers separated by ":" or "-", written in
// upper case with hyphens; others are skipped. The search goes on after the line's end. The texts
// are joined by ","; a MAC that would take the list past kMaxMacListChars is left out.
std::string macs_from_link_output(std::string_view output);

}  // namespace hostkit::net
