#pragma once
// The one formatter of the library: printf-style formats with Microsoft semantics.
//
// - In a wide format %s is wide text and %S narrow (UTF-8) text; in a narrow format the reverse.
//   %c/%C likewise. %hs/%hc force narrow, %ls/%lc/%ws/%wc force wide.
// - Integers: %d %i %u %o %x %X with the size prefixes h, hh, l, ll, I, I32, I64, j, z, t.
//   "l" is 32 bits, as long is on Windows; ll and I64 are 64 bits. Through the C "..." and
//   va_list entries the argument is read as the conversion says. Through the variadic templates
//   (CString::Format, wsprintfW and the log with arguments) the formatter knows each argument's
//   real type and prints an integer at its real width: LONG and DWORD stay 32 bits, a Linux long
//   (64 bits) prints whole for %ld, and an argument narrower than its conversion is widened as C
//   converts it (an int -1 for %llu is 18446744073709551615); h and hh still narrow. There a
//   conversion that finds no argument left reads zero (or a null string) instead of stray memory.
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
#include <cstdint>
#include <string>
#include <type_traits>

#include <hostkit/compat/types.h>

namespace hostkit::compat {

// The real type of an argument after C's default promotions, as the variadic templates pass it.
enum class ArgKind : std::uint8_t { i32, u32, i64, u64, f64, f80, ptr };
struct ArgKinds {
  const ArgKind *kinds = nullptr;  // null: unknown, read as the conversions say
  std::size_t count = 0;
};

template <class T>
constexpr ArgKind arg_kind_of() {
  using U = std::remove_cv_t<std::decay_t<T>>;
  if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    return ArgKind::ptr;
  } else if constexpr (std::is_floating_point_v<U>) {
    return std::is_same_v<U, long double> ? ArgKind::f80 : ArgKind::f64;
  } else if constexpr (std::is_enum_v<U>) {
    return arg_kind_of<std::underlying_type_t<U>>();
  } else if constexpr (std::is_integral_v<U>) {
    static_assert(sizeof(U) <= 8, "128-bit integers cannot be formatted");
    if constexpr (sizeof(U) < sizeof(int)) return ArgKind::i32;  // promoted to int
    else if constexpr (sizeof(U) == 4) return std::is_signed_v<U> ? ArgKind::i32 : ArgKind::u32;
    else return std::is_signed_v<U> ? ArgKind::i64 : ArgKind::u64;
  } else {
    static_assert(std::is_pointer_v<U>, "a formatting argument must be a number, a pointer or a string object");
    return ArgKind::ptr;
  }
}

template <class... A>
inline constexpr ArgKind kArgKindsOf[] = {arg_kind_of<A>()..., ArgKind::ptr};  // one more: never empty
template <class... A>
constexpr ArgKinds arg_kinds() {
  return ArgKinds{kArgKindsOf<A...>, sizeof...(A)};
}

// The entries with known argument types (what the variadic templates call).
HOSTKIT_API std::wstring vformat_w(ArgKinds kinds, const wchar_t *format, va_list args);
HOSTKIT_API std::string vformat_a(ArgKinds kinds, const char *format, va_list args);
HOSTKIT_API std::wstring format_w(ArgKinds kinds, const wchar_t *format, ...);
HOSTKIT_API std::string format_a(ArgKinds kinds, const char *format, ...);
HOSTKIT_API int wvsprintf_w(wchar_t *out, std::size_t capacity, ArgKinds kinds, const wchar_t *format,
                            va_list args);
// wsprintfW (1024-character output) with known argument types.
HOSTKIT_API int wsprintf_w(wchar_t *out, ArgKinds kinds, const wchar_t *format, ...);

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
