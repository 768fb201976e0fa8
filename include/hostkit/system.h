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
  // 32 upper-case hexadecimal digits: EDX and EAX of identification leaf 1, then EDX and ECX of
  // leaf 3 (zeros on most processors). Empty on a processor without the instruction.
  static CString GetCpuSn(void);
  // Free bytes of the volume (blocks reserved for the administrator included) and its size, for a
  // root named by its drive letter ("C:\") or by a path that starts with "/". Non-zero on
  // success; nothing is stored on failure.
  static int GetDiskSpace(CString root, unsigned long long *freeBytes, unsigned long long *totalBytes);
  static int GetDiskSpace(CString root, ULONGLONG *freeBytes, ULONGLONG *totalBytes) {
    unsigned long long f = 0, t = 0;
    const int ok = GetDiskSpace(root, &f, &t);
    if (ok && freeBytes != nullptr) *freeBytes = f;
    if (ok && totalBytes != nullptr) *totalBytes = t;
    return ok;
  }
  // The volume serial number of a root (FAT and NTFS ids as Windows shows them, else the first 32
  // bits of the file system's UUID), or 0.
  static ULONG GetDriverSerialNb(CString root);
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
