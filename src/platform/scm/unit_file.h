#pragma once
// The unit file of an installed service, and where such files go.
#include <optional>
#include <string>
#include <vector>

namespace hostkit::platform::scm {

// Start types, with the values Windows gives them.
constexpr unsigned kStartAuto = 2;
constexpr unsigned kStartDemand = 3;
constexpr unsigned kStartDisabled = 4;

struct UnitRequest {
  std::string description;                // cut by the caller; empty: none
  std::vector<std::string> argv;          // program and arguments, program first
  std::vector<std::string> dependencies;  // unit names
  unsigned start_type = kStartDemand;
};

// The unit file's text; nullopt when a field holds a control character, the description ends in a
// backslash (it would continue into the next line), there is no program or the program begins
// with one of the manager's command marks ("-", "@", ":", "+", "!", "|").
std::optional<std::string> unit_file_text(const UnitRequest &request);

// The folder installed units go to: the setting `unit_dir`, else /usr/local/lib/systemd/system
// (a unit there can be masked, which needs its name in /etc/systemd/system free for the link).
std::string unit_dir();

// Writes `text` as `dir`/`name` (mode 0644) all at once, through a temporary file in the folder:
// the file appears whole or not at all. An existing file is replaced when `replace` is set, else
// kept (false with errno EEXIST, decided by link(), so no other writer slips in between).
// False with errno on failure.
bool write_whole_file(const std::string &dir, const std::string &name, const std::string &text, bool replace);

}  // namespace hostkit::platform::scm
