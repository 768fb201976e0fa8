// hostkit ini: read and write INI files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/ini.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// No value can hold a line feed, so this default tells a missing key from any stored value.
constexpr const wchar_t *kMissing = L"\n";

// Prints one name a line to standard output. An empty array prints nothing, so a listing without
// names has no output and still ends in success.
void print_names(const CStringArray &names) {
  for (INT_PTR i = 0; i < names.GetSize(); ++i) std::printf("%s\n", narrow_text(names[i]).c_str());
}

// Must run straight after the library call that failed, because errno is the only clue it gets and
// another call could change it. EINVAL is taken as a refused name or value, any other code as
// trouble with the file. It returns the exit code, so that a caller can use it as the second half
// of a conditional.
int write_failed(const std::string &file) {
  if (errno == EINVAL)
    std::fprintf(stderr,
                 "hostkit ini: refused: names and values hold no line breaks, a key no '=' (and does not start "
                 "with '[', ';' or '#'), a section no ']'\n");
  else
    std::fprintf(stderr, "hostkit ini: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
  return kFailure;
}

int run_ini(Args &args) {
  const std::optional<std::string> fallback = args.option("--default");
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which ini operation?");
  const std::string &op = a[0];
  // The count n leaves out the operation word itself: get calls need(3), so a must hold four
  // entries, get, FILE, SECTION and KEY.
  auto need = [&](std::size_t n) {
    if (a.size() != n + 1) throw UsageError("ini " + op + " takes " + std::to_string(n) + " arguments");
  };
  if (fallback && op != "get") throw UsageError("--default goes with get");
  // Guards the a[1] below. The exact count is left to each branch, as the operations take from one
  // to four arguments.
  if (a.size() < 2) throw UsageError("ini " + op + " needs a FILE");
  const std::string &file = a[1];
  CIniFile ini(wide_arg(file));

  if (op == "get") {
    need(3);
    // Tests whether --default was given, not whether it has text, so an empty default is printed
    // as an empty line instead of being reported as missing.
    const CString value = ini.ReadString(wide_arg(a[2]), wide_arg(a[3]), fallback ? wide_arg(*fallback) : CString(kMissing));
    if (value == kMissing) {
      std::fprintf(stderr, "hostkit ini: no key %s in section [%s] of %s\n", a[3].c_str(), a[2].c_str(), file.c_str());
      return kFailure;
    }
    std::printf("%s\n", narrow_text(value).c_str());
    return kSuccess;
  }
  if (op == "set") {
    need(4);
    // write_failed is evaluated only after WriteString has returned false, while errno still
    // belongs to that call.
    return ini.WriteString(wide_arg(a[2]), wide_arg(a[3]), wide_arg(a[4])) ? kSuccess : write_failed(file);
  }
  if (op == "keys") {
    need(2);
    CStringArray names;
    // The call's result is not looked at; what ends up in names decides the output.
    ini.ReadSection(wide_arg(a[2]), names);
    print_names(names);
    return kSuccess;
  }
  if (op == "sections") {
    need(1);
    CStringArray names;
    ini.ReadSections(names);
    print_names(names);
    return kSuccess;
  }
  if (op == "erase") {
    need(2);
    return ini.EraseSection(wide_arg(a[2])) ? kSuccess : write_failed(file);
  }
  throw UsageError("unknown ini operation: " + op);
}

HOSTKIT_COMMAND("ini", "read and write INI files",
                "  hostkit ini get FILE SECTION KEY [--default TEXT]   print a value (exit 1 when missing, unless --default)\n"
                "  hostkit ini set FILE SECTION KEY VALUE              write a value (file and section made as needed)\n"
                "  hostkit ini keys FILE SECTION                       the key names of a section, in file order\n"
                "  hostkit ini sections FILE                           the section names, in file order\n"
                "  hostkit ini erase FILE SECTION                      remove a section with its keys\n",
                run_ini);

}  // namespace
}  // namespace hostkit::cli
