#pragma once
// Win32-like threads, events, semaphores, waits and critical sections, on pthreads and the C++
// standard library. Results are the Win32 ones: WAIT_OBJECT_0 + index, WAIT_TIMEOUT, WAIT_FAILED;
// BOOL functions return FALSE and set the last-error value on failure.
#include <pthread.h>

#include <cstddef>

#include <hostkit/compat/types.h>

struct SECURITY_ATTRIBUTES;  // accepted and ignored: access is the file system's business here
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

// Thread entry point as the Windows headers declare it (`DWORD WINAPI Proc(LPVOID)`): returns the
// thread's exit code.
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

// Threads are created running (CREATE_SUSPENDED is refused with ERROR_INVALID_PARAMETER). The
// handle is signalled when the thread has ended; GetExitCodeThread answers STILL_ACTIVE until then.
HOSTKIT_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                                LPVOID parameter, DWORD creation_flags, LPDWORD thread_id);
// The same for an entry declared `unsigned long Proc(void *)` (DWORD is unsigned long on Windows,
// while here unsigned long is 64 bits and DWORD 32); the exit code is its low 32 bits.
HOSTKIT_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, unsigned long (*start)(void *),
                                LPVOID parameter, DWORD creation_flags, LPDWORD thread_id);
// A null entry picks neither form; it fails with ERROR_INVALID_PARAMETER like any null entry.
inline HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, std::nullptr_t, LPVOID parameter,
                           DWORD creation_flags, LPDWORD thread_id) {
  return CreateThread(attributes, stack_size, LPTHREAD_START_ROUTINE{}, parameter, creation_flags, thread_id);
}
HOSTKIT_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
HOSTKIT_API DWORD GetCurrentThreadId();

// Events: manual-reset events stay set until ResetEvent; auto-reset events release one waiter.
// Names are not supported (unnamed objects only); a non-null name fails with ERROR_NOT_SUPPORTED.
HOSTKIT_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES a, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return CreateEventW(a, manual_reset, initial_state, name);
}
HOSTKIT_API BOOL SetEvent(HANDLE event);
HOSTKIT_API BOOL ResetEvent(HANDLE event);

// Counting semaphores: 0 <= initial <= maximum, maximum > 0. A release past the maximum fails
// with ERROR_TOO_MANY_POSTS and changes nothing.
HOSTKIT_API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                                    LPCWSTR name);
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES a, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  return CreateSemaphoreW(a, initial_count, maximum_count, name);
}
HOSTKIT_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// Waits on a thread, event or semaphore handle; time-outs in milliseconds or INFINITE.
HOSTKIT_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Up to MAXIMUM_WAIT_OBJECTS handles. Wait-for-any answers the lowest signalled index; wait-for-all
// takes every object at once, or none.
HOSTKIT_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL wait_all, DWORD milliseconds);
// Releases the handle; the object lives on while other handles or waiters use it, and a thread
// keeps running after its handle is closed.
HOSTKIT_API BOOL CloseHandle(HANDLE handle);

// Recursive critical sections. The struct is a plain value like its Windows counterpart; it must be
// initialised before use and deleted after.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;
HOSTKIT_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
HOSTKIT_API void EnterCriticalSection(LPCRITICAL_SECTION section);
HOSTKIT_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
HOSTKIT_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
HOSTKIT_API void DeleteCriticalSection(LPCRITICAL_SECTION section);

HOSTKIT_API void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start on a monotonic clock; the 32-bit count wraps after 49.7 days.
HOSTKIT_API DWORD GetTickCount();
HOSTKIT_API ULONGLONG GetTickCount64();
