// Tour step: splitting, a version comparison, an identifier and date text.
#include <cstdio>
#include <vector>

#include <hostkit/text.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

bool tour_text() {
  // Cut at each comma this gives six fields, three of them empty (first, third and last). The step
  // expects a count of 3, so empty fields must be dropped.
  const wchar_t *list = L",alpha,,beta,gamma,";
  CStringArray pieces;
  const int count = CPubFuncString::SplitStrToArray(list, pieces, L",");
  std::printf("   split \"%s\" at \",\": %d pieces:", narrow_text(list).c_str(), count);
  for (int i = 0; i < count; ++i) std::printf(" [%s]", narrow_text(pieces.GetAt(i)).c_str());
  std::printf("\n");

  CStringArray tokens;
  // Here the last argument is a set of separators: comma, space and semicolon each end a token,
  // and runs of them leave a, b and c.
  const int added = CPubFuncString::BasicSplitStrToArray(L"a, b;;c", tokens, L", ;");
  std::printf("   tokens of \"a, b;;c\" at any of \", ;\": %d\n", added);

  int outcome = 0;
  // The return value tells whether both versions could be compared, and the order comes back in
  // outcome. The third parts decide: 10 is above 9 as a number, though "10" sorts before "9" as
  // text.
  const bool valid = CPubFuncString::CompareVersionInfo(L"1.2.10.0", L"1.2.9.0", &outcome) == 1;
  std::printf("   version 1.2.10.0 against 1.2.9.0: %s (numeric, not textual)\n",
              outcome > 0 ? "newer" : (outcome < 0 ? "older" : "equal"));

  const std::string guid = narrow_text(CPubFuncString::NewGuid());
  std::printf("   new identifier: %s\n", guid.c_str());

  std::printf("   1/3 and 1e-5 as text: %s and %s; \"42\" padded to 6: %s\n",
              narrow_text(CPubFuncString::DoubleToString(1.0 / 3)).c_str(),
              narrow_text(CPubFuncString::DoubleToString(1e-5)).c_str(),
              narrow_text(CPubFuncString::GetNumStr(L"42", 6, L"0", 1)).c_str());

  const COleDateTime date = CPubFuncString::StringToDate(L"2024/5/7", '/');
  std::printf("   \"2024/5/7\" read as a date: %s %s\n", narrow_text(CPubFuncString::DateToString(date)).c_str(),
              narrow_text(CPubFuncString::TimeToString(date)).c_str());
  // February 2024 has 29 days, so the text has the right form but names no day. The result must
  // carry a status other than valid.
  const COleDateTime impossible = CPubFuncString::StringToDate(L"2024-02-30", '-');
  std::printf("   \"2024-02-30\" is not a date: DateToString writes each missing part as -1: %s\n", narrow_text(CPubFuncString::DateToString(impossible)).c_str());
  std::printf("   now: %s\n", narrow_text(CPubFuncString::NowString(L"-", L" ", L":")).c_str());

  // An identifier of 36 characters is 32 hex digits and four hyphens, without braces. The number
  // formatting and the current time are printed but not checked.
  return count == 3 && added == 3 && valid && outcome == 1 && guid.size() == 36 &&
         date.GetStatus() == COleDateTime::valid && impossible.GetStatus() != COleDateTime::valid;
}

HOSTKIT_TOUR_STEP(30, "Text, numbers and dates", tour_text);

}  // namespace
}  // namespace hostkit::cli
