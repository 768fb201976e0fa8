#pragma once
// Number conversions of the Microsoft C runtime that the interface relies on.
//
// _wtoi, _wtol and _wtoi64: optional leading white space, an optional sign, then decimal digits up
// to the first other character; no digits give 0. On overflow the result clamps to the type's
// limit (INT_MAX/INT_MIN; for _wtol the 32-bit range of a Windows long, although long is 64 bits
// here) and errno is set to ERANGE, as the Microsoft runtime does. A null text gives 0 with errno
// EINVAL. _wtof follows wcstod (leading white space, sign, decimal or hex forms, "inf", "nan").
#include <hostkit/compat/types.h>

extern "C" {
HOSTKIT_API int _wtoi(const wchar_t *text);
HOSTKIT_API long _wtol(const wchar_t *text);
HOSTKIT_API long long _wtoi64(const wchar_t *text);
HOSTKIT_API double _wtof(const wchar_t *text);
HOSTKIT_API long long _atoi64(const char *text);
}

#define _ttoi _wtoi
#define _ttol _wtol
#define _ttoi64 _wtoi64
#define _tstoi _wtoi
#define _ttof _wtof
#define _tstof _wtof
