#pragma once
// Holds a critical section for the life of a scope.
#include <hostkit/sync.h>

namespace hostkit::threads {

class SectionGuard {
 public:
  explicit SectionGuard(CRITICAL_SECTION &section) : section_(section) { EnterCriticalSection(&section_); }
  ~SectionGuard() { LeaveCriticalSection(&section_); }
  SectionGuard(const SectionGuard &) = delete;
  SectionGuard &operator=(const SectionGuard &) = delete;

 private:
  CRITICAL_SECTION &section_;
};

}  // namespace hostkit::threads
