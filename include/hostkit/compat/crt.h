#pragma once
// Number conversions of the Microsoft C runtime that the interface relies on.
//
// _wtoi, _wtol and _wtoi64: optional leading white space, an optional sign, then decimal digits up
// to the first other character; no digits give 0. On overflow the result clamps to the type's
// limit (INT_MAX/INT_MIN; for _wtol the 32-bit range of a Windows long, although long is 64 bits
// here) and errno is set to ERANGE, as the Microsoft runtime does. A null text gives 0 with errno
// EINVAL. _wtof follows wcstod (leading white space, sign, decimal or hex forms, "inf", "nan").
#include <cstddef>

#include <hostkit/compat/types.h>

extern "C" {
HOSTKIT_API int _wtoi(const wchar_t *text);
HOSTKIT_API long _wtol(const wchar_t *text);
HOSTKIT_API long long _wtoi64(const wchar_t *text);
HOSTKIT_API double _wtof(const wchar_t *text);
HOSTKIT_API long long _atoi64(const char *text);

// Case-insensitive comparisons: -1, 0 or 1 (towlower for wide text, ASCII letters only for
// narrow text, which is UTF-8). A null text compares as the empty text.
HOSTKIT_API int _wcsicmp(const wchar_t *a, const wchar_t *b);
HOSTKIT_API int _wcsnicmp(const wchar_t *a, const wchar_t *b, std::size_t count);
HOSTKIT_API int _stricmp(const char *a, const char *b);
HOSTKIT_API int _strnicmp(const char *a, const char *b, std::size_t count);
}

// Text macros of the Windows headers (TCHAR is wchar_t).
#ifndef _T
#define _T(x) L##x
#endif
#ifndef TEXT
#define TEXT(x) L##x
#endif
#ifndef _countof
#define _countof(array) (sizeof(array) / sizeof((array)[0]))
#endif
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp

#define _ttoi _wtoi
#define _ttol _wtol
#define _ttoi64 _wtoi64
#define _tstoi _wtoi
#define _ttof _wtof
#define _tstof _wtof
