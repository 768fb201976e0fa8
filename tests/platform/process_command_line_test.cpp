/*
 * Checks how Windows-style command lines are split into arguments and how quoting reverses that.
 * split_command_line reads the program name by simpler rules and treats the rest as
 * split_arguments does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/command_line.h"

using hostkit::platform::process::quote_argument;
using hostkit::platform::process::split_arguments;
using hostkit::platform::process::split_command_line;
using Items = std::vector<std::wstring>;

TEST(CommandLine, ArgumentsFollowTheRuntimeRules) {
  // Backslashes matter only in front of a quote. An even run is halved and the quote groups; an
  // odd run is halved and the quote becomes text, so three give one backslash and a quote. Two
  // quotes inside a quoted part give one quote and the quoting goes on.
  struct Case {
    const wchar_t *text;
    Items items;
  } cases[] = {
      // The runtime's own documented examples.
      {LR"("abc" d e)", {L"abc", L"d", L"e"}},
      {LR"(a\\b d"e f"g h)", {LR"(a\\b)", L"de fg", L"h"}},
      {LR"(a\\\"b c d)", {LR"(a\"b)", L"c", L"d"}},
      {LR"(a\\\\"b c" d e)", {LR"(a\\b c)", L"d", L"e"}},
      {LR"(a"b"" c d)", {LR"(ab" c d)"}},
      // Blanks, empty arguments, trailing backslashes.
      {L"", {}},
      {L" \t ", {}},
      {L"  a\t\tb  ", {L"a", L"b"}},
      {LR"("")", {L""}},
      {LR"(a "" b)", {L"a", L"", L"b"}},
      {LR"(a\)", {LR"(a\)"}},
      {LR"("a\\" b)", {LR"(a\)", L"b"}},
      {LR"("unterminated quote)", {L"unterminated quote"}},
      {LR"(C:\dir\file.txt)", {LR"(C:\dir\file.txt)"}},
  };
  for (const auto &c : cases) EXPECT_EQ(split_arguments(c.text), c.items) << c.text;
}

TEST(CommandLine, TheProgramNameKeepsBackslashesAndGroupsQuotes) {
  // In the program name a quote only switches grouping on or off, whereas in the argument a\\"b
  // the two backslashes still become one.
  struct Case {
    const wchar_t *line;
    Items items;
  } cases[] = {
      {LR"("C:\Program Files\app.exe" -x "y z")", {LR"(C:\Program Files\app.exe)", L"-x", L"y z"}},
      {LR"(C:\tools\a.exe a\\"b)", {LR"(C:\tools\a.exe)", LR"(a\b)"}},
      {LR"(/opt/My" "Tools/run arg)", {L"/opt/My Tools/run", L"arg"}},
      {LR"(prog\" x)", {LR"(prog\ x)"}},  // the backslash does not escape: the quote opens
      {L"  prog", {L"prog"}},
      {L"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(split_command_line(c.line), c.items) << c.line;
}

TEST(CommandLine, QuotedArgumentsSplitBackToThemselves) {
  const Items arguments = {L"", L"plain", L"two words", LR"(trailing\)", LR"(in "quotes")", LR"(\\"mixed\" \)",
                           L"tab\there", LR"(\\server\share\)", L"\"", L"\\"};
  std::wstring line;
  // Without quotes the empty first argument would vanish between the blanks, and the list would
  // come back one short.
  for (const auto &a : arguments) line += quote_argument(a) + L" ";
  EXPECT_EQ(split_arguments(line), arguments) << line;
}
