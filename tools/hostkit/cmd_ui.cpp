// hostkit ui: message boxes, choosers and the clipboard from the command line.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <hostkit/system.h>
#include <hostkit/ui.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

int parse_int(const std::string &text, const char *what) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used, 0);
    if (used == text.size()) return value;
  } catch (const std::exception &) {
  }
  throw UsageError(std::string(what) + " must be a number: " + text);
}

// Prints a chooser's answer; "NULL" (cancelled, or no display) fails.
int print_choice(const CString &chosen) {
  std::printf("%s\n", narrow_text(chosen).c_str());
  return chosen == L"NULL" ? kFailure : kSuccess;
}

// With a display the clipboard is a selection that its owner hands to the programs that paste, so
// text placed by a process that ends at once would be gone. Like other clipboard tools, `set`
// leaves a process of its own that serves the text until another program's text replaces it; the
// command answers once the text is on the clipboard. Without a display the text only lives in the
// process (there is nothing to serve).
int clipboard_set(const CString &text) {
  int report[2];
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::pipe2(report, O_CLOEXEC) == 0 ? ::fork() : -1;
  if (child < 0) return CClipboard::SetText(text) == 1 ? kSuccess : kFailure;
  if (child == 0) {
    // No UI was used before the fork, so the server starts its own; it keeps none of the
    // caller's descriptors but the report, so nobody waits on it for an end of file.
    ::close(report[0]);
    if (report[1] != 3 && ::dup3(report[1], 3, O_CLOEXEC) == 3) ::close(report[1]);
    ::close_range(4, UINT_MAX, 0);
    ::setsid();
    const bool placed = CClipboard::SetText(text) == 1;
    const bool served = placed && ui::ClipboardServedByThisProcess();
    const char status = !placed ? 'f' : served ? 's' : 'p';
    while (::write(3, &status, 1) < 0 && errno == EINTR) {
    }
    ::close(3);
    if (!served) ::_exit(placed ? 0 : 1);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd) ::dup2(null, fd);
    while (ui::ClipboardServedByThisProcess()) CPubFuncSys::Delay(250);
    ::_exit(0);
  }
  ::close(report[1]);
  char status = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &status, 1)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n != 1 || status != 's') {
    int ignored = 0;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  if (n == 1 && status != 'f') return kSuccess;
  std::fprintf(stderr, "hostkit ui: the clipboard could not be set\n");
  return kFailure;
}

int run_ui(Args &args) {
  const auto caption = args.option("--caption");
  const auto kind = args.option("--kind");
  const auto filter = args.option("--filter");
  const auto folder = args.option("--folder");
  const auto title = args.option("--title");
  const auto name = args.option("--name");
  const bool multiple = args.flag("--multiple");
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which ui operation?");
  const std::string &op = a[0];
  auto text_or_null = [](const std::optional<std::string> &v) { return v ? wide_arg(*v) : CString(L"NULL"); };

  if (op == "msgbox") {
    if (a.size() != 2) throw UsageError("ui msgbox takes the text");
    const int k = kind ? parse_int(*kind, "--kind") : 0;
    const int answer = CPubFuncWinDlg::MsgBox(wide_arg(a[1]), caption ? wide_arg(*caption) : CString(L"系统提示"), k, nullptr);
    std::printf("%d\n", answer);
    return answer == 0 ? kFailure : kSuccess;  // 0: no box could be shown
  }
  if (op == "open-file" || op == "save-file") {
    if (a.size() != 1) throw UsageError("ui " + op + " takes options only");
    const CString f = filter ? wide_arg(*filter) : CString(L"所有文件(*.*)|*.*||");
    return print_choice(CPubFuncWinDlg::DlgFile(op == "open-file", L"NULL", f, text_or_null(folder), text_or_null(title),
                                                text_or_null(name), multiple ? 1 : 0));
  }
  if (op == "folder") {
    if (a.size() != 1) throw UsageError("ui folder takes options only");
    CString chosen;
    if (!CPubFuncWinDlg::SelectFolderDlg(&chosen, folder ? wide_arg(*folder) : CString(), 1)) return print_choice(L"NULL");
    return print_choice(chosen);
  }
  if (op == "clipboard") {
    if (a.size() == 3 && a[1] == "set") return clipboard_set(wide_arg(a[2]));
    if (a.size() == 2 && a[1] == "get") {
      std::printf("%s\n", narrow_text(CClipboard::GetText()).c_str());
      return kSuccess;
    }
    throw UsageError("ui clipboard set TEXT, or ui clipboard get");
  }
  throw UsageError("unknown ui operation: " + op);
}

HOSTKIT_COMMAND("ui", "message boxes, file and folder choosers, clipboard text",
                "  hostkit ui msgbox TEXT [--caption C] [--kind N]\n"
                "  hostkit ui open-file|save-file [--filter F] [--folder D] [--title T] [--name N] [--multiple]\n"
                "  hostkit ui folder [--folder D]\n"
                "  hostkit ui clipboard set TEXT|get\n"
                "  (with a display, set leaves a process that serves the text until other text replaces it)",
                run_ui);

}  // namespace
}  // namespace hostkit::cli
