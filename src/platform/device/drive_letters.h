#pragma once
// Drive letters of the machine: the folder each letter stands for.
#include <optional>
#include <string>

namespace hostkit::platform::device {

// The folder of a drive letter ('C' or 'c'), nullopt when the letter has no drive.
std::optional<std::string> drive_map_root(wchar_t letter);

}  // namespace hostkit::platform::device
