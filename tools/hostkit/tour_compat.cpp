// Tour step: the Windows-style strings, formats, arrays and dates that the interface is written in.
#include <cstdio>

#include <hostkit/compat.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// Runs the Windows-style types through one fixed case apiece and prints what came out. The text
// goes through narrow_text on its way to printf, as the strings are wide. The returned bool covers
// the token count, the caught exception, the two date cases and the UTF-16 round trip; the
// formatted line and the negative date are printed for the reader to judge.
bool tour_compat() {
  CString line;
  // Expected text: "/dev/sda has 512110190592 bytes, flags 0A, 37.50% used". %I64d is Microsoft's
  // spelling of a 64-bit integer.
  line.Format(L"%s has %I64d bytes, flags %02X, %0.2f%% used", CString(L"/dev/sda"), 512110190592LL, 0x0A, 37.5);
  std::printf("   Microsoft-style format: %s\n", narrow_text(line).c_str());

  CString text(L";;alpha;beta;;gamma;");
  int start = 0;
  int tokens = 0;
  std::printf("   tokens of \"%s\":", narrow_text(text).c_str());
  // Tokenize moves start past the token it returns and sets it to -1 once none is left, so start
  // ends the loop, not an empty token. Runs of ';' yield nothing: the tokens are alpha, beta and
  // gamma, hence the 3 checked below.
  for (CString t = text.Tokenize(L";", start); start != -1; t = text.Tokenize(L";", start), ++tokens)
    std::printf(" [%s]", narrow_text(t).c_str());
  std::printf("\n");

  CStringArray names;
  names.Add(L"first");
  bool caught = false;
  try {
    names.GetAt(5);
  } catch (CInvalidArgException *e) {
    // The exception is thrown as a pointer, so the handler has to release it with Delete().
    caught = true;
    e->Delete();
  }
  std::printf("   CStringArray index 5 of 1: %s\n", caught ? "invalid-argument exception" : "no exception");

  COleDateTime day(2024, 2, 29, 18, 30, 0);
  COleDateTime impossible(2023, 2, 29, 0, 0, 0);
  // In a negative DATE the fraction still counts forward from midnight: -1.25 is day -1
  // (1899-12-29) at 06:00.
  COleDateTime before(-1.25);
  std::printf("   %s + 1 day = %s; 2023-02-29 is %s; DATE -1.25 is %s\n", narrow_text(day.Format()).c_str(),
              narrow_text((day + 1.0).Format()).c_str(),
              impossible.GetStatus() == COleDateTime::invalid ? "invalid" : "valid",
              narrow_text(before.Format()).c_str());

  // U+1F600 lies above U+FFFF, so UTF-16 needs a surrogate pair: two units, D83D DE00.
  std::wstring back = hostkit::compat::from_utf16(hostkit::compat::to_utf16(L"\U0001F600"));
  std::printf("   U+1F600 as UTF-16: %zu units, round trip %s\n", hostkit::compat::to_utf16(L"\U0001F600").size(),
              back == L"\U0001F600" ? "exact" : "broken");

  return tokens == 3 && caught && impossible.GetStatus() == COleDateTime::invalid &&
         (day + 1.0).GetMonth() == 3 && back == L"\U0001F600";
}

HOSTKIT_TOUR_STEP(5, "Windows types: strings, formats, arrays, dates", tour_compat);

}  // namespace
}  // namespace hostkit::cli
