#pragma once
// Logging: the leveled log file CAmLog, and the event types of CPubFuncWin::AddToSystemLog.
// The release log (CPubFuncFile::WriteReleaseLog) is declared in <hostkit/files.h>, the system
// event log (CPubFuncWin::AddToSystemLog) in <hostkit/system.h>.
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <hostkit/compat.h>

// Each level includes the ones below it. The underlying type is fixed so that any int a host
// stores is a valid value; values outside 0..3 write nothing, like LogLevelNone.
enum CAmLogLevels : int {
  LogLevelNone = 0,     // nothing
  LogLevelError = 1,    // "Error" lines
  LogLevelInfo = 2,     // "Error" and "Info" lines
  LogLevelDevInfo = 3,  // all three, each with the source file name and line number
};

// A leveled log file in the folder of the running executable. Lines look like
//   2024-05-07 13:45:09<TAB>Error<TAB>message<CR><LF>
//   2024-05-07 13:45:09<TAB>DevInfo<TAB>worker.cpp, 120<TAB>message<CR><LF>   (level 3)
// in UTF-8, appended to what the file holds. Messages are cut to 1023 characters, with CR and LF
// turned into "|".
//
// Calling protocol: Lock, optionally SetSourceFileName / SetLineNumber, then one of LogError,
// LogInfo or LogDevInfo, which writes the line and releases the lock (also when the level filters
// the line out). Lock may be taken again by the thread that holds it; each Lock needs its own
// logging call. A logging call without a Lock takes and releases the lock by itself.
class HOSTKIT_API CAmLog {
 public:
  CAmLog();
  ~CAmLog();
  // Copies carry the path, level, source file name and line number only: the copy has its own
  // lock and opens no file until its SetFileName.
  CAmLog(const CAmLog &other);
  CAmLog &operator=(const CAmLog &other);

  // Closes the current file, then opens (appending, creating when missing) the file `name` in
  // the executable's folder; `name` may hold sub-folders, which must exist. False when the
  // executable's folder cannot be found, the path would exceed 259 characters, or the file
  // cannot be opened; no file is open then.
  bool SetFileName(const wchar_t *name);
  void SetLogLevel(CAmLogLevels level);
  // Keeps the part after the last "/" (the whole text when there is none), at most 259 bytes.
  void SetSourceFileName(const char *source_path);
  void SetLineNumber(int line);

  void Lock();
  void LogError(const wchar_t *format, ...);
  void LogInfo(const wchar_t *format, ...);
  void LogDevInfo(const wchar_t *format, ...);

  // Host code passes CString objects for "%s" as it does on Windows. An object cannot travel
  // through "..." here (it would arrive as its own address), so these templates take the calls
  // that have arguments, pass strings as their text and tell the formatter each argument's real
  // type (a Linux long prints whole for %ld, see hostkit/compat/format.h).
  // A call that the level filters out is a level check first of all (and the release of a lock
  // the caller took).
  template <class... A>
  void LogError(const wchar_t *format, const A &...args) {
    if (Filtered(LogLevelError)) return;
    LogTyped(LogLevelError, kinds_of(args...), format, hostkit::compat::format_arg(args)...);
  }
  template <class... A>
  void LogInfo(const wchar_t *format, const A &...args) {
    if (Filtered(LogLevelInfo)) return;
    LogTyped(LogLevelInfo, kinds_of(args...), format, hostkit::compat::format_arg(args)...);
  }
  template <class... A>
  void LogDevInfo(const wchar_t *format, const A &...args) {
    if (Filtered(LogLevelDevInfo)) return;
    LogTyped(LogLevelDevInfo, kinds_of(args...), format, hostkit::compat::format_arg(args)...);
  }

 protected:
  // Writes one line when a file is open (the caller holds the lock).
  void LogNow(const wchar_t *label, const wchar_t *message);
  // Replaces each CR and LF of the NUL-terminated text with "|", in place.
  void ReplaceCRLF(wchar_t *text);

 private:
  template <class... A>
  static constexpr hostkit::compat::ArgKinds kinds_of(const A &...args) {
    return hostkit::compat::arg_kinds<decltype(hostkit::compat::format_arg(args))...>();
  }
  static constexpr int kPathChars = 260;
  static constexpr int kSourceBytes = 260;
  static constexpr int kMessageChars = 1024;

  // True (with the caller's lock released) when the level filters a call of needed_level out.
  bool Filtered(int needed_level) {
    const int level = level_.load(std::memory_order_relaxed);
    if (level >= needed_level && level <= LogLevelDevInfo) return false;
    ReleaseFiltered();
    return true;
  }
  void ReleaseFiltered();
  void LogTyped(int needed_level, hostkit::compat::ArgKinds kinds, const wchar_t *format, ...);
  void LogAt(int needed_level, hostkit::compat::ArgKinds kinds, const wchar_t *format, va_list args);
  void Unlock();
  void CopySettingsFrom(const CAmLog &other);

  // The lock of the calling protocol, a futex word: 0 free, 1 held, 2 held with sleepers. Taken
  // again by its holder: depth_ counts how often.
  std::atomic<int> lock_{0};
  std::FILE *stream_ = nullptr;
  wchar_t path_[kPathChars] = {};
  std::atomic<CAmLogLevels> level_{LogLevelNone};  // read before anything else by every call
  char source_file_name_[kSourceBytes] = {};
  int line_number_ = 0;

  // Which thread holds lock_ through Lock, and how often (only that thread changes them).
  std::atomic<const void *> owner_{nullptr};  // a per-thread address (see am_log.cpp), null: nobody
  int depth_ = 0;
  // Lines are written in the order in which their calls held lock_: each call draws a ticket
  // under lock_. A call whose ticket is write_turn_ writes its line and then the lines that later
  // tickets left in pending_; any other call leaves its line there and returns (under write_lock_).
  struct Pending;
  std::atomic<unsigned long long> next_ticket_{0};
  unsigned long long write_turn_ = 0;
  std::unique_ptr<Pending> pending_;
  int turn_waiters_ = 0;          // SetFileName calls waiting for every ticket to be written
  pthread_cond_t turn_changed_;

  // The writing path's buffers, one set a thread, reused from line to line.
  struct LineBuffers {
    wchar_t message[kMessageChars];
    std::string line;
  };
  static constexpr size_t kStampChars = 19;  // "YYYY-MM-DD hh:mm:ss"
  // This thread's buffers; once the thread's thread-local objects are destroyed (a destructor
  // that logs at thread or process exit), buffers allocated into spare.
  static LineBuffers &line_buffers(std::unique_ptr<LineBuffers> &spare);
  // Room for the time stamp, then "\tlabel\t" (and at level 3 "file, line\t"), into line,
  // replacing what it held.
  void AppendLinePrefix(std::string &line, const char *label) const;
  // Writes the line of a ticket (none: the ticket writes nothing) in its turn, see pending_.
  void WriteLine(std::string *line, unsigned long long ticket);
  // Puts the time stamp in and writes one line to the stream (write_lock_ held).
  void WriteNow(std::string &line);

  pthread_mutex_t write_lock_;  // guards the stream's writes and write_turn_
};
