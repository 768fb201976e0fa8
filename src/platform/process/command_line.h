#pragma once
// Windows command lines as lists of arguments.
//
// A Windows program receives its command line as one text and splits it itself; the C runtime's
// documented rules are what nearly every program applies, so they are the rules used here:
// - Arguments are separated by spaces and tabs outside quotes.
// - The first item (the program name) is special: quotes group (and are removed), a backslash is
//   an ordinary character, so "C:\Program Files\app.exe" stays whole.
// - In the arguments, 2n backslashes followed by a quote give n backslashes and the quote opens or
//   closes a quoted part; 2n+1 backslashes followed by a quote give n backslashes and a literal
//   quote; backslashes not followed by a quote are literal.
// - Inside a quoted part, two quotes in a row give one literal quote and the part stays open.
// - A quoted empty text ("") is an empty argument.
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::process {

// The program name followed by the arguments; empty for a text of only white space.
std::vector<std::wstring> split_command_line(std::wstring_view line);
// The arguments alone (every item follows the argument rules).
std::vector<std::wstring> split_arguments(std::wstring_view text);

// The inverse of split_arguments: one argument written so that the argument rules give it back
// (quoted when it holds white space or quotes or is empty, backslashes before quotes doubled).
std::wstring quote_argument(std::wstring_view argument);

}  // namespace hostkit::platform::process
