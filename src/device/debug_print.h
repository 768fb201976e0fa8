#pragma once
// The disk readers' debug messages on standard output.
namespace hostkit::device {

// Formats with the library's narrow formatter and writes the text to standard output.
void debug_print(const char *format, ...);

}  // namespace hostkit::device
