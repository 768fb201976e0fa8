#pragma once
// The text the autostart value stores, made from the process's command line.
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::system {

// This process's arguments (argv[1..]), from /proc/self/cmdline.
std::vector<std::string> process_arguments();

// The command line as Windows gives it to a program started by its path: the executable quoted,
// then the arguments, each written so that the Windows rules give it back.
std::wstring process_command_line();

// The stored text: trailing spaces dropped, and a line of one quoted path becomes the bare path.
// Arguments after the path stay, and so do the quotes around the path then.
std::wstring autostart_text(std::wstring_view command_line);

}  // namespace hostkit::system
