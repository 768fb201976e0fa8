#pragma once
// System utilities: CPubFuncSys (pauses, message pumping, processes, hardware) and CPubFuncWin
// (system event log, OS identity, logon settings).
#include <hostkit/compat.h>

// The status of a service: seven 32-bit fields, as the service control manager reports them.
struct _SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using SERVICE_STATUS = _SERVICE_STATUS;
using LPSERVICE_STATUS = _SERVICE_STATUS *;
static_assert(sizeof(_SERVICE_STATUS) == 28, "seven 32-bit fields");

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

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
  // A service is the systemd unit NAME.service (characters a unit name cannot hold are written
  // \xNN); a name holding "/" or ".." is refused. The machine is null, empty or this machine's
  // name for this machine; another machine's manager is reached through ssh ("[user@]host",
  // key-based login; see docs/ARCHITECTURE.md). A service that cannot be reached or does not exist
  // gives 0 (or the default status).
  //
  // Writes the unit file (Description= from the description cut to 259 characters, else from the
  // display name; ExecStart= from the Windows command line; After=/Wants= from the double-NUL
  // dependency list) and reloads the manager. Start type 2 (auto) is enabled for
  // multi-user.target, 3 (demand) is left as it is, 4 (disabled) is masked; other types give 0. 0
  // also when the service exists, a field holds a line break or control character, or the machine
  // is another one.
  static int InstallService(LPCWSTR machine, LPCWSTR service, LPCWSTR command, LPCWSTR display_name,
                            ULONG start_type, LPCWSTR dependencies, LPCWSTR description);
  // Starts `path` with `arguments` (split by the Windows rules), hidden and not waited for; 1 when
  // it started. `unused` is not looked at.
  static int RegisterService(LPCWSTR path, LPCWSTR arguments, UINT unused);
  // Ask for the start (stop) and wait for the running (stopped) state: pauses of at most 1000 ms
  // until `timeout` ms are used up, the state queried after each. 0 at once when the service is
  // already running (already stopped).
  static int StartMyService(LPCWSTR machine, LPCWSTR service, ULONG timeout);
  static int StopMyService(LPCWSTR machine, LPCWSTR service, ULONG timeout);
  // Stops the service and waits for it as StopMyService does (a slow stop does not prevent the
  // removal), then disables and unmasks it, removes its unit file and reloads the manager. 1 when
  // the unit file was removed; 0 for a unit this library did not install.
  static int RemoveService(LPCWSTR machine, LPCWSTR service, ULONG timeout);
  static int IsExistMyService(LPCWSTR machine, LPCWSTR service);
  // The current state (stopped 1, start pending 2, stop pending 3, running 4); a missing service
  // answers stopped with every other field 0.
  static SERVICE_STATUS GetServiceStatus(LPCWSTR machine, LPCWSTR service);
  static int IsServiceRuning(LPCWSTR machine, LPCWSTR service);

  // --- processes, shutdown and session ---
  // Starts `path` (never split at its spaces, quotes around it dropped; a name without a folder is
  // looked up on PATH) with `arguments` split by the Windows rules; no shell. "NULL" arguments
  // give the program no arguments at all (and take `path` as it is), and so do empty ones (the
  // path and a space). With `wait`, dispatches the calling thread's messages until the program
  // ends, sleeping in between. Non-zero when the program started.
  static int RunExeFile(CString path, CString arguments, int wait, int show);
  // Starts `path` with `arguments` when the file exists; not waited for. 1 when it started.
  static int RunChildExe(CString path, CString arguments);
  // Asks the login manager to restart (non-zero) or power off (0) the machine; non-zero when the
  // request was accepted.
  static int RestartWindow_OS(int restart);
  // 1 when the registry value EnableLUA under HKEY_LOCAL_MACHINE
  // SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System is non-zero, else 0 (also when it
  // is missing, as it is unless an installation sets it).
  static int WinVistaUACCheck();
  // The host name in upper case, cut to 15 characters; empty when it cannot be read.
  static CString GetHostName();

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
  // The running system's name from os-release (the setting `os_release`, else /etc/os-release,
  // then /usr/lib/os-release): PRETTY_NAME, then VARIANT when present, each followed by one space,
  // at most 259 characters in `buffer` (at least 260). Writes the build line "RELEASE (Build N) "
  // (the kernel release) to standard output. 1, or 0 when os-release cannot be read.
  static int GetOSVer(LPWSTR buffer);
  static CString GetOSVer();
  // Makes the running program start at every logon: the registry value "Tarvek" under
  // Software\Microsoft\Windows\CurrentVersion\Run (the command line with its quotes trimmed, the
  // arguments of this run included) and an XDG autostart entry Tarvek.desktop, for the machine
  // (HKEY_LOCAL_MACHINE, the setting `autostart_dir` or /etc/xdg/autostart) when this program may
  // write there, else for the user (HKEY_CURRENT_USER, ~/.config/autostart). 1 on success.
  static int SetAutoLoginEx();
  // Empties that value and marks the autostart entries Hidden=true; both stay.
  static void OnDeleteAutoLogin();
  // Keeps the window above others (through the UI service; nothing without a display).
  static void SetTopMost(HWND__ *window);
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
  // Starts the sockets layer and initialises COM for the calling thread (both always); 1 when
  // both succeeded (a sockets start that succeeded still needs its ExitApp or ExitNet).
  static int InitApp();
  // Undoes one InitApp: COM for the calling thread, then the sockets layer.
  static void ExitApp();
  // Initialises COM for the calling thread, counted per thread with the database session's
  // initialisations; an already-initialised thread counts as success.
  static int InitCom();
  static void ExitCom();
};
