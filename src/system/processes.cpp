// Starting programs: RunExeFile, RunChildExe, RegisterService. Never through a shell: the program
// path is the program, and only the argument text is split, by the Windows rules.
#include <hostkit/files.h>
#include <hostkit/system.h>

#include <poll.h>


#include "platform/compat/utf.h"
#include "platform/process/command_line.h"
#include "platform/process/spawn.h"
#include "platform/ui/message_queue.h"
#include "system/programs.h"

namespace hostkit::system {

std::optional<platform::process::Child> start_program(const std::wstring &path, const std::wstring &arguments,
                                                      bool no_command_line) {
  namespace process = platform::process;
  if (path.empty()) return std::nullopt;
  // In a command line a path with spaces comes quoted, as Windows callers write it: the quotes
  // only keep it together.
  std::wstring program = path;
  if (!no_command_line && program.size() >= 2 && program.front() == L'"' && program.find(L'"', 1) == program.size() - 1)
    program = program.substr(1, program.size() - 2);
  process::SpawnRequest request;
  request.program = compat::to_native_path(program.c_str());
  // A command line is searched for on PATH as CreateProcess searches (PATH only: never the current
  // or the program's folder); an application name without a command line is taken as it is.
  request.search_path = !no_command_line && request.program.find('/') == std::string::npos;
  if (!no_command_line)
    for (const std::wstring &a : process::split_arguments(arguments)) request.args.push_back(compat::to_utf8(a));
  request.in = process::SpawnRequest::In::null;
  int error = 0;
  return process::spawn(request, error);
}

}  // namespace hostkit::system

namespace {

namespace ui = hostkit::platform::ui;

// Handles the calling thread's messages while the child runs, one per look, sleeping on the
// child's pidfd and the queue together between looks.
void wait_dispatching(hostkit::platform::process::Child &child) {
  while (!child.wait(0)) {
    ui::Message message{};
    if (ui::peek_message(message, true)) {
      ui::translate_message(message);
      ui::dispatch_message(message);
      continue;
    }
    pollfd ended{child.pidfd(), POLLIN, 0};
    ui::wait_message_or_descriptors(std::span<pollfd>(&ended, 1), INFINITE);
  }
}

}  // namespace

int CPubFuncSys::RunExeFile(CString path, CString arguments, int wait, int show) {
  (void)show;  // a program's windows are its own to place; console programs have none
  auto child = hostkit::system::start_program(path.GetString(), arguments.GetString(), arguments == L"NULL");
  if (!child) return 0;
  if (wait != 0) wait_dispatching(*child);
  return 1;  // a child not waited for is reaped in the background when it ends
}

int CPubFuncSys::RegisterService(LPCWSTR path, LPCWSTR arguments, UINT) {
  const std::wstring p = path != nullptr ? path : L"";
  const std::wstring a = arguments != nullptr ? arguments : L"";
  // The command was built in a 260-character buffer: a longer one is refused, not cut.
  if (p.size() + 1 + a.size() > 259) return 0;
  return hostkit::system::start_program(p, a, false) ? 1 : 0;
}

int CPubFuncSys::RunChildExe(CString path, CString arguments) {
  // A program file that does not exist is not tried at all.
  if (path.IsEmpty() || CPubFuncFile::FindFile(path) != 1) return 0;
  return hostkit::system::start_program(path.GetString(), arguments.GetString(), false) ? 1 : 0;
}
