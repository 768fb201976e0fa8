#pragma once
// System utilities: CPubFuncSys (pauses, message pumping, processes, hardware) and CPubFuncWin
// (system event log, OS identity, logon settings).
#include <hostkit/compat.h>

class HOSTKIT_API CPubFuncSys {
 public:
  CPubFuncSys() {}
  ~CPubFuncSys() {}

  // --- pauses and message pumping ---
  // Handles one window message waiting for the calling thread (translate, dispatch) and what the
  // thread's toolkit loop (GTK) has ready; never waits.
  static void DoEvents();
  // Handles the calling thread's window messages as they arrive for `milliseconds` (and up to one
  // tick more), and the toolkit's events with them. Between messages it sleeps until the next
  // message, toolkit event or the end, so it keeps no processor busy.
  static void Delay(UINT milliseconds);

  // --- service control ---

  // --- processes, shutdown and session ---

  // --- processor, drives and disk space ---
};

class HOSTKIT_API CPubFuncWin {
 public:
  CPubFuncWin() {}
  ~CPubFuncWin() {}

  // --- system event log ---
  // Reports one message to the system log under the event source `source` (the program name of
  // the syslog record). `type` is one of the EVENTLOG_* types (hostkit/compat/types.h). Reports nothing;
  // when no system log is listening, no event is written.
  static void AddToSystemLog(const wchar_t *source, const wchar_t *message, unsigned short type);

  // --- OS identity and logon settings ---
};

// Start-up of the sockets layer and of COM for hosts that use them on their own threads. Every
// successful start is matched by one exit call; the counts never drop below zero, so an unmatched
// exit does nothing.
class HOSTKIT_API CPubFuncInit {
 public:
  CPubFuncInit() {}
  ~CPubFuncInit() {}
  CPubFuncInit &operator=(const CPubFuncInit &) { return *this; }

  // Starts the sockets layer (counted per process); always 1.
  static int InitNet();
  // Undoes one InitNet.
  static void ExitNet();
};
