#pragma once
// Pipe names and the files that stand for them in the pipe folder.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::pipe {

// The NAME of a full pipe name "\\.\pipe\NAME" or "\\HOST\pipe\NAME" where HOST is this machine
// ("/" may stand for "\", as Windows paths allow; "pipe" in any case). nullopt with the last error
// ERROR_INVALID_NAME for a text that is not a pipe name or has an empty NAME, ERROR_BAD_NETPATH
// for a pipe of another machine (which cannot be reached from here).
std::optional<std::wstring> pipe_short_name(std::wstring_view full_name);

// Whether `host` names this machine: "." or its host name (the whole name or its first label),
// without regard to case.
bool is_this_machine(std::wstring_view host);

// Escaped names up to this many bytes are used as they are; longer ones become a digest. The
// bound keeps "<runtime>/pipe/<file>~new" inside a socket address for the default runtime folder
// and does not depend on how a process spells its folder, so every process picks the same file.
constexpr std::size_t kMaxPlainFileName = 80;

// The file that stands for pipe NAME: NAME with "/" as "\", folded (pipe names ignore case; the
// fold does not depend on the locale) with ASCII letters in lower case, in UTF-8 with every byte outside
// [a-z0-9._-] escaped, or a digest of that folded name when the escaped form is too long. Two
// names give the same file exactly when they differ only in case. Empty if no digest could be made.
std::string pipe_file_name(std::wstring_view short_name);

}  // namespace hostkit::platform::pipe
