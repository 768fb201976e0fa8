// hostkit text: the splitting, version, identifier and date helpers from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/text.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// Prints one piece per line; an empty piece shows as an empty line, so positions can still be
// counted.
void print_pieces(const CStringArray &pieces) {
  for (int i = 0; i < static_cast<int>(pieces.GetSize()); ++i)
    std::printf("%s\n", narrow_text(pieces.GetAt(i)).c_str());
}

int run_text(Args &args) {
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which text operation?");
  const std::string &op = a[0];
  // n counts the arguments after the operation name, which is a[0] itself: need(2) wants a.size()
  // to be 3.
  auto need = [&](std::size_t n) {
    if (a.size() == n + 1) return;
    throw UsageError(n == 0 ? "text " + op + " takes no arguments"
                            : "text " + op + " takes " + std::to_string(n) + " arguments");
  };

  if (op == "split" || op == "tokens") {
    need(2);
    // An empty second argument passes need(2), since it is still an argument, so it is refused
    // here before either splitter sees it.
    if (a[2].empty()) throw UsageError(op == "split" ? "the delimiter is empty" : "the set of characters is empty");
    CStringArray pieces;
    if (op == "split") {
      CPubFuncString::SplitStrToArray(wide_arg(a[1]), pieces, wide_arg(a[2]));
    } else {
      CPubFuncString::BasicSplitStrToArray(wide_arg(a[1]), pieces, wide_arg(a[2]));
    }
    print_pieces(pieces);
    return kSuccess;
  }
  if (op == "version") {
    need(2);
    int outcome = 0;
    // Text that is not a version is a failure with exit 1, not a usage error, so the usage lines
    // are not shown. outcome is read only after success.
    if (!CPubFuncString::CompareVersionInfo(wide_arg(a[1]), wide_arg(a[2]), &outcome)) {
      std::fprintf(stderr, "hostkit text: a version is four dot-separated numbers, like 1.2.3.4\n");
      return kFailure;
    }
    // Only the sign of outcome matters, not its size.
    std::printf("%s\n", outcome < 0 ? "older" : (outcome > 0 ? "newer" : "equal"));
    return kSuccess;
  }
  if (op == "guid") {
    need(0);
    std::printf("%s\n", narrow_text(CPubFuncString::NewGuid()).c_str());
    return kSuccess;
  }
  // This operation accepts either no arguments or two, so it checks the count itself: need() can
  // express just one number.
  if (op == "date") {
    if (a.size() == 1) {
      std::printf("%s\n", narrow_text(CPubFuncString::NowString(L"-", L" ", L":")).c_str());
      return kSuccess;
    }
    if (a.size() != 3) throw UsageError("text date takes no arguments (now) or TEXT and SEPARATOR");
    // size() counts bytes, so a separator that takes several bytes in UTF-8 is refused. This also
    // keeps a[2][0] below in range.
    if (a[2].size() != 1) throw UsageError("the date separator is one character");
    const COleDateTime value = CPubFuncString::StringToDate(wide_arg(a[1]), a[2][0]);
    // Failure is carried in the value's status, so it must be checked before the date is
    // formatted.
    if (value.GetStatus() != COleDateTime::valid) {
      std::fprintf(stderr, "hostkit text: not a date: %s\n", a[1].c_str());
      return kFailure;
    }
    std::printf("%s\n", narrow_text(CPubFuncString::DateToString(value)).c_str());
    return kSuccess;
  }
  // Each branch above returns or throws, so only an unmatched name gets here.
  throw UsageError("unknown text operation " + op);
}

HOSTKIT_COMMAND("text", "split text, compare versions, make identifiers, read dates",
                "  hostkit text split TEXT DELIMITER      cut at every DELIMITER string\n"
                "  hostkit text tokens TEXT CHARACTERS    cut at any of CHARACTERS\n"
                "  hostkit text version A B               compare four-part versions (newer, older, equal)\n"
                "  hostkit text guid                      a new random identifier\n"
                "  hostkit text date [TEXT SEPARATOR]     now, or TEXT read as year, month, day",
                run_text);

}  // namespace
}  // namespace hostkit::cli
