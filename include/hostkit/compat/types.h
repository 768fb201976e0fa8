#pragma once
// Scalar, handle and constant types of the Windows interface, with the sizes that the library's
// file and wire formats expect (DWORD and ULONG are 32 bits, as on Windows).
#include <cstddef>
#include <cstdint>

#include <hostkit/export.h>

using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;

// 64-bit values that Windows structures carry as two 32-bit halves (little-endian order).
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

using CHAR = char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using LPSTR = char *;
using LPCSTR = const char *;
using LPWSTR = wchar_t *;
using LPCWSTR = const wchar_t *;
using LPTSTR = wchar_t *;
using LPCTSTR = const wchar_t *;
using LPVOID = void *;
using LPCVOID = const void *;
using PVOID = void *;
using LPBYTE = BYTE *;
using PBYTE = BYTE *;
using LPDWORD = DWORD *;
using PDWORD = DWORD *;
using LPLONG = LONG *;
using LPBOOL = BOOL *;

// "__int64" of the Microsoft compilers, also in "unsigned __int64".
#ifndef __int64
#define __int64 long long
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using HANDLE = void *;
using LPHANDLE = HANDLE *;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Opaque handle types, declared the way the Windows headers declare them so that overloads and
// forward declarations in host code keep working.
struct HWND__ { int unused; };
using HWND = HWND__ *;
struct HICON__ { int unused; };
using HICON = HICON__ *;
struct HINSTANCE__ { int unused; };
using HINSTANCE = HINSTANCE__ *;
using HMODULE = HINSTANCE;
struct HKEY__ { int unused; };
using HKEY = HKEY__ *;
using PHKEY = HKEY *;
struct _TREEITEM;
using HTREEITEM = _TREEITEM *;

// Predefined registry roots: their Windows values, sign-extended as on 64-bit Windows.
#define HOSTKIT_PREDEFINED_KEY(v) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(v))))
#define HKEY_CLASSES_ROOT HOSTKIT_PREDEFINED_KEY(0x80000000)
#define HKEY_CURRENT_USER HOSTKIT_PREDEFINED_KEY(0x80000001)
#define HKEY_LOCAL_MACHINE HOSTKIT_PREDEFINED_KEY(0x80000002)
#define HKEY_USERS HOSTKIT_PREDEFINED_KEY(0x80000003)
#define HKEY_PERFORMANCE_DATA HOSTKIT_PREDEFINED_KEY(0x80000004)
#define HKEY_CURRENT_CONFIG HOSTKIT_PREDEFINED_KEY(0x80000005)

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// 100-nanosecond intervals since 1 January 1601 (UTC), in two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME *;
using LPFILETIME = FILETIME *;

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Calling-convention marks of Win32 declarations ("DWORD WINAPI Proc(LPVOID)", "__cdecl",
// "__stdcall"): there is one calling convention here, so they mark nothing.
#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef __cdecl
#define __cdecl
#endif
#ifndef __stdcall
#define __stdcall
#endif
#ifndef __fastcall
#define __fastcall
#endif

// Event types of the system event log (CPubFuncWin::AddToSystemLog), with their Windows values.
constexpr unsigned short EVENTLOG_SUCCESS = 0x0000;
constexpr unsigned short EVENTLOG_ERROR_TYPE = 0x0001;
constexpr unsigned short EVENTLOG_WARNING_TYPE = 0x0002;
constexpr unsigned short EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr unsigned short EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr unsigned short EVENTLOG_AUDIT_FAILURE = 0x0010;

// Waits.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 258u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64u;
constexpr DWORD STILL_ACTIVE = 259u;

// The per-thread last-error value of the calling thread.
extern "C" HOSTKIT_API DWORD GetLastError();
extern "C" HOSTKIT_API void SetLastError(DWORD code);
