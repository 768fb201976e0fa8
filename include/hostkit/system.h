#pragma once
// System utilities: CPubFuncSys (pauses, message pumping, processes, hardware) and CPubFuncWin
// (system event log, OS identity, logon settings).
#include <hostkit/compat.h>

class HOSTKIT_API CPubFuncSys {
 public:
  CPubFuncSys() {}
  ~CPubFuncSys() {}

  // --- pauses and message pumping ---

  // --- processes, shutdown and session ---

  // --- processor, drives and disk space ---
};

class HOSTKIT_API CPubFuncWin {
 public:
  CPubFuncWin() {}
  ~CPubFuncWin() {}

  // --- system event log ---

  // --- OS identity and logon settings ---
};
