#pragma once
// The one formatter of the library: printf-style formats with Microsoft semantics.
// In a wide format %s is wide text and %S narrow (UTF-8) text; in a narrow format the reverse.
// %c/%C likewise; %hs/%ls force narrow/wide; %d %i %u %x %X %o with h, l, ll, I32, I64 and I
// size prefixes; %e %f %g %E %G %a; %p; %%; flags - + space # 0, width and precision, also '*'.
// A null string argument prints "(null)".
#include <cstdarg>
#include <cstddef>
#include <string>

#include <hostkit/export.h>

namespace hostkit::compat {

HOSTKIT_API std::wstring vformat_w(const wchar_t *format, va_list args);
HOSTKIT_API std::string vformat_a(const char *format, va_list args);
HOSTKIT_API std::wstring format_w(const wchar_t *format, ...);
HOSTKIT_API std::string format_a(const char *format, ...);

// The wvsprintfW subset: integers, characters and strings, no floating point (%f and the like are
// copied through as text, consuming no argument). Writes at most capacity - 1 characters and a
// terminating NUL into out; returns the number of characters written (without the NUL).
HOSTKIT_API int wvsprintf_w(wchar_t *out, std::size_t capacity, const wchar_t *format, va_list args);

}  // namespace hostkit::compat
