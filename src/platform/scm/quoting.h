#pragma once
// Writing caller text into systemd unit files and XDG desktop entries so that it says exactly
// what the caller asked and nothing more: no added lines, no specifier or variable expansion, the
// argument boundaries kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::scm {

// True when the text holds a control character (line breaks included), which no field may hold.
bool has_control(std::string_view text);

// systemd unit files.
// A value in which systemd expands specifiers ("%n", "%h"): "%" becomes "%%".
std::string unit_value(std::string_view text);
// One ExecStart= word: double-quoted with "\" and '"' escaped, "%" as "%%" and "$" as "$$" (no
// variable expansion); a lone ";" (systemd's command separator) is written "\;". The program
// word keeps its "$": the manager expands no variables in the program, so "$$" would stay "$$".
std::string exec_word(std::string_view argument, bool program = false);
// The ExecStart= value for a program and its arguments.
std::string exec_line(const std::vector<std::string> &argv);

// The unit name of a service name: "NAME.service", with characters that unit names do not allow
// written as "\xNN" (as systemd-escape writes them). nullopt for an empty name, one holding "/" or
// "..", or one whose unit name would pass systemd's 255 characters.
std::optional<std::string> unit_name(std::string_view service);

// XDG desktop entries.
// A string value: "\" as "\\" (the entry's own escape rule).
std::string desktop_value(std::string_view text);
// One Exec= argument: quoted when it holds a reserved character (or is empty), with '"', "`", "$"
// and "\" escaped inside the quotes; "%" as "%%" (no field codes). The result is a desktop_value.
std::string desktop_exec_word(std::string_view argument);
std::string desktop_exec_line(const std::vector<std::string> &argv);

}  // namespace hostkit::platform::scm
