#pragma once
// The one formatter of the library: printf-style formats with Microsoft semantics.
//
// - In a wide format %s is wide text and %S narrow (UTF-8) text; in a narrow format the reverse.
//   %c/%C likewise. %hs/%hc force narrow, %ls/%lc/%ws/%wc force wide.
// - Integers: %d %i %u %o %x %X with the size prefixes h, hh, l, ll, I, I32, I64, j, z, t.
//   "l" is 32 bits, as long is on Windows (a 64-bit Linux long passed for %ld prints its low 32
//   bits, which is what the Windows build printed); use ll or I64 for 64 bits.
// - Floating point: %e %E %f %F %g %G %a %A (L reads a long double), printed as the current
//   Microsoft runtime prints them: at least two exponent digits (1.5e+05; old runtimes printed
//   three), correctly rounded decimals. %p prints the pointer as 16 upper-case hex digits without
//   "0x", as Windows does.
// - Flags - + space # 0, width and precision, also '*' (a negative '*' width left-justifies).
// - A null string argument prints "(null)".
// - %n writes nothing (its pointer argument is consumed); a conversion the formatter does not know
//   is copied to the output as it stands and consumes no argument.
#include <cstdarg>
#include <cstddef>
#include <string>

#include <hostkit/compat/types.h>

namespace hostkit::compat {

HOSTKIT_API std::wstring vformat_w(const wchar_t *format, va_list args);
HOSTKIT_API std::string vformat_a(const char *format, va_list args);
HOSTKIT_API std::wstring format_w(const wchar_t *format, ...);
HOSTKIT_API std::string format_a(const char *format, ...);

// The wvsprintfW subset: integers, characters and strings, no floating point (%f and the like are
// copied through as text, consuming no argument). As in wvsprintfW, a precision of 0 for a number
// still prints one digit, and a zero character argument writes nothing. Writes at most capacity - 1 characters and a
// terminating NUL into out; returns the number of characters written (without the NUL).
HOSTKIT_API int wvsprintf_w(wchar_t *out, std::size_t capacity, const wchar_t *format, va_list args);

}  // namespace hostkit::compat

// The Win32 calls. Their output buffer is taken to hold 1024 characters, the most Windows ever
// writes: longer output is cut to 1023 characters and a NUL.
constexpr std::size_t HOSTKIT_WSPRINTF_MAX = 1024;
extern "C" HOSTKIT_API int wvsprintfW(LPWSTR out, LPCWSTR format, va_list args);
extern "C" HOSTKIT_API int wsprintfW(LPWSTR out, LPCWSTR format, ...);
