#pragma once
// The generic-text (TCHAR) names of the Windows C runtime, for the Unicode build that the library's
// interface is written in: TCHAR is wchar_t and every _tcs name is its wcs function.
//
// The formatting names (_stprintf, _sntprintf, _stprintf_s, _tprintf, ...) follow Microsoft
// semantics through the library's one formatter: in a wide format %s is wide text and %S narrow
// (see hostkit/compat/format.h); glibc's wide functions read %s as narrow text, so they are not
// used. String objects (CString) may be passed as arguments. _tprintf and _ftprintf print UTF-8 and
// never change the stream's orientation, so a host's printf and wprintf keep working beside them.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <type_traits>

#include <hostkit/compat/crt.h>
#include <hostkit/compat/format.h>
#include <hostkit/compat/string.h>
#include <hostkit/compat/types.h>

using _TCHAR = wchar_t;
using _TSCHAR = wchar_t;
using _TUCHAR = wchar_t;
#define _TEOF WEOF

#define _tcslen wcslen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcsncat wcsncat
#define _tcscmp wcscmp
#define _tcsncmp wcsncmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _tcsspn wcsspn
#define _tcscspn wcscspn
#define _tcspbrk wcspbrk
#define _tcsdup wcsdup
#define _tcstol wcstol
#define _tcstoul wcstoul
#define _tcstoi64 wcstoll
#define _tcstoui64 wcstoull
#define _tcstod wcstod
#define _tcsftime wcsftime
#define _istdigit iswdigit
#define _istxdigit iswxdigit
#define _istspace iswspace
#define _istalpha iswalpha
#define _istalnum iswalnum
#define _istupper iswupper
#define _istlower iswlower
#define _istprint iswprint
#define _totupper towupper
#define _totlower towlower
#define _tcsupr _wcsupr
#define _tcslwr _wcslwr
#define _tcscpy_s wcscpy_s
#define _tcscat_s wcscat_s
#define _tcsncpy_s wcsncpy_s
#define _stprintf _swprintf
#define _sntprintf _snwprintf
#define _stprintf_s swprintf_s
#define _vstprintf _vswprintf
#define _tprintf hostkit_tprintf
#define _ftprintf hostkit_ftprintf

using errno_t = int;

// In-place case changes of the Microsoft runtime; they return the text.
inline wchar_t *_wcsupr(wchar_t *text) {
  for (wchar_t *p = text; p != nullptr && *p != L'\0'; ++p) *p = static_cast<wchar_t>(std::towupper(*p));
  return text;
}
inline wchar_t *_wcslwr(wchar_t *text) {
  for (wchar_t *p = text; p != nullptr && *p != L'\0'; ++p) *p = static_cast<wchar_t>(std::towlower(*p));
  return text;
}

// The bounded copies: 0, or EINVAL/ERANGE with the target emptied when the text does not fit.
inline errno_t wcscpy_s(wchar_t *target, std::size_t size, const wchar_t *source) {
  if (target == nullptr || size == 0) return EINVAL;
  if (source == nullptr) {
    target[0] = L'\0';
    return EINVAL;
  }
  const std::size_t length = std::wcslen(source);
  if (length >= size) {
    target[0] = L'\0';
    return ERANGE;
  }
  std::wmemcpy(target, source, length + 1);
  return 0;
}
inline errno_t wcscat_s(wchar_t *target, std::size_t size, const wchar_t *source) {
  if (target == nullptr || size == 0) return EINVAL;
  const std::size_t used = std::wcslen(target);
  if (used >= size) return EINVAL;
  return wcscpy_s(target + used, size - used, source) == 0 ? 0 : (target[0] = L'\0', ERANGE);
}
inline errno_t wcsncpy_s(wchar_t *target, std::size_t size, const wchar_t *source, std::size_t count) {
  if (target == nullptr || size == 0) return EINVAL;
  if (source == nullptr) {
    target[0] = L'\0';
    return EINVAL;
  }
  std::size_t length = 0;
  while (length < count && source[length] != L'\0') ++length;
  if (length >= size) {
    target[0] = L'\0';
    return ERANGE;
  }
  std::wmemcpy(target, source, length);
  target[length] = L'\0';
  return 0;
}
template <std::size_t N>
errno_t wcscpy_s(wchar_t (&target)[N], const wchar_t *source) { return wcscpy_s(target, N, source); }
template <std::size_t N>
errno_t wcscat_s(wchar_t (&target)[N], const wchar_t *source) { return wcscat_s(target, N, source); }

namespace hostkit::compat::detail {

// Copies text into out as _snwprintf does: up to count characters; the NUL only when it fits.
// The length, or -1 when the text was longer than count.
inline int copy_counted(wchar_t *out, std::size_t count, const std::wstring &text) {
  const std::size_t n = text.size() < count ? text.size() : count;
  std::wmemcpy(out, text.data(), n);
  if (text.size() < count) out[text.size()] = L'\0';
  return text.size() <= count ? static_cast<int>(text.size()) : -1;
}

HOSTKIT_API int print_utf8(std::FILE *stream, const std::wstring &text);

}  // namespace hostkit::compat::detail

// _swprintf (the _stprintf of the Unicode build): into an array the output is bounded by the array
// (cut with a NUL, result -1, when it does not fit); into a pointer it is written whole, as
// Windows writes it, so the caller must have made room.
template <class Out, class... A>
int _swprintf(Out &&out, const wchar_t *format, const A &...args) {
  const std::wstring text = hostkit::compat::format_w(format, hostkit::compat::format_arg(args)...);
  if constexpr (std::is_array_v<std::remove_reference_t<Out>>) {
    constexpr std::size_t n = std::extent_v<std::remove_reference_t<Out>>;
    static_assert(n > 0);
    const int written = hostkit::compat::detail::copy_counted(out, n - 1, text);
    out[n - 1] = L'\0';
    return written;
  } else {
    wchar_t *target = out;
    std::wmemcpy(target, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
  }
}

inline int _vswprintf(wchar_t *out, const wchar_t *format, va_list args) {
  const std::wstring text = hostkit::compat::vformat_w(format, args);
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// At most count characters; the NUL only when the text is shorter; -1 when it is longer.
template <class... A>
int _snwprintf(wchar_t *out, std::size_t count, const wchar_t *format, const A &...args) {
  return hostkit::compat::detail::copy_counted(
      out, count, hostkit::compat::format_w(format, hostkit::compat::format_arg(args)...));
}

// Bounded by size (NUL included): the length, or -1 with the buffer emptied when it does not fit.
template <class... A>
int swprintf_s(wchar_t *out, std::size_t size, const wchar_t *format, const A &...args) {
  if (out == nullptr || size == 0) return -1;
  const std::wstring text = hostkit::compat::format_w(format, hostkit::compat::format_arg(args)...);
  if (text.size() >= size) {
    out[0] = L'\0';
    return -1;
  }
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}
template <std::size_t N, class... A>
int swprintf_s(wchar_t (&out)[N], const wchar_t *format, const A &...args) {
  return swprintf_s(static_cast<wchar_t *>(out), N, format, args...);
}

template <class... A>
int hostkit_tprintf(const wchar_t *format, const A &...args) {
  return hostkit::compat::detail::print_utf8(
      nullptr, hostkit::compat::format_w(format, hostkit::compat::format_arg(args)...));
}
template <class... A>
int hostkit_ftprintf(std::FILE *stream, const wchar_t *format, const A &...args) {
  return hostkit::compat::detail::print_utf8(
      stream, hostkit::compat::format_w(format, hostkit::compat::format_arg(args)...));
}
