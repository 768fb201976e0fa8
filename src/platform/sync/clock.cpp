// Sleep and the tick counts.
#include <time.h>

#include <chrono>
#include <thread>

#include <hostkit/sync.h>

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() {
  // CLOCK_BOOTTIME is monotonic and, like the Windows tick count, counts from system start and
  // keeps counting while the machine is suspended.
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

// The low 32 bits: wraps to 0 after 2^32 ms (49.7 days), as callers that subtract ticks expect.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
