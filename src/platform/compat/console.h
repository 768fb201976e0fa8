#pragma once
// The one way the library prints to standard output.
//
// A C stream takes an orientation (byte or wide) at its first use, and glibc then silently drops
// output of the other kind: after one wprintf a host's printf prints nothing, and the other way
// round. Windows mixes both freely, and ported hosts do. So the library never orients stdout: it
// formats into UTF-8 and writes with what matches the stream as it is. A byte-oriented stream gets
// the bytes through its own buffer; an unoriented or wide one is flushed and the bytes go straight
// to its descriptor, which keeps the order of everything printed before.
#include <cstdio>
#include <string_view>

namespace hostkit::platform::compat {

// Writes UTF-8 text to `stream` (stdout when null) without changing its orientation. Output that
// cannot be written is dropped, as a failed printf's is.
void console_write(std::string_view utf8, std::FILE *stream = nullptr);

// Microsoft-semantics formats (see hostkit/compat/format.h), printed through console_write.
void console_printf(const char *format, ...);
void console_wprintf(const wchar_t *format, ...);

}  // namespace hostkit::platform::compat
