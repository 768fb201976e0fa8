// hostkit run: start a program from a Windows-style command line, as RunExeFile does.
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/system.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// The program item of a command line (quotes group, no escapes) and the text after it.
void cut_program(const std::wstring &line, std::wstring &program, std::wstring &arguments) {
  // Leading blanks are skipped here; if nothing else is left, both outputs stay empty and run_run
  // reports that no program is named.
  std::size_t i = line.find_first_not_of(L" \t");
  if (i == std::wstring::npos) return;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c == L'"') {
      // A quote only switches the state and is dropped, so blanks between quotes stay in the
      // program: "C:\my dir"\a.exe becomes C:\my dir\a.exe.
      quoted = !quoted;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      break;
    } else {
      program += c;
    }
  }
  // i stands on the blank that ended the program, and just that one is skipped; quotes in the rest
  // are kept for RunExeFile. When the program runs to the end of the line, arguments stays empty.
  if (i < line.size()) arguments = line.substr(i + 1);
}

int run_run(Args &args) {
  // Taken before positional(), which would refuse a --wait still in the list.
  const bool wait = args.flag("--wait");
  const std::vector<std::string> a = args.positional();
  if (a.size() != 1) throw UsageError("run takes one COMMANDLINE (quote it)");
  std::wstring program, arguments;
  cut_program(static_cast<const wchar_t *>(wide_arg(a[0])), program, arguments);
  if (program.empty()) throw UsageError("the command line names no program");
  if (CPubFuncSys::RunExeFile(program.c_str(), arguments.c_str(), wait ? 1 : 0, 1) == 0) {
    std::fprintf(stderr, "hostkit run: could not start %s\n", narrow_text(program.c_str()).c_str());
    return kFailure;
  }
  return kSuccess;
}

HOSTKIT_COMMAND("run", "start a program from a Windows-style command line (no shell)",
                "  hostkit run COMMANDLINE [--wait]   the first item is the program, the rest is split by the\n"
                "                                     Windows rules; --wait waits for the program to end",
                run_run);

}  // namespace
}  // namespace hostkit::cli
