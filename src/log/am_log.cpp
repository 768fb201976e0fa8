// CAmLog: the leveled log file.
#include <hostkit/log.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "log/narrow_text.h"
#include "log/time_stamp.h"
#include "platform/compat/format.h"
#include "platform/compat/utf.h"
#include "platform/files/file.h"

namespace {

// The stream's buffer: lines reach the disk when it fills or the file is closed.
constexpr size_t kStreamBufferBytes = 64 * 1024;

}  // namespace

CAmLog::CAmLog() {
  // A plain mutex that spins briefly before sleeping: lines are short, so a waiting thread
  // usually gets the lock without a trip through the kernel. Recursion is counted in depth_.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&lock_, &attributes);
  pthread_mutex_init(&write_lock_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

CAmLog::~CAmLog() {
  if (stream_ != nullptr) std::fclose(stream_);
  pthread_mutex_destroy(&write_lock_);
  pthread_mutex_destroy(&lock_);
}

CAmLog::CAmLog(const CAmLog &other) : CAmLog() { CopySettingsFrom(other); }

CAmLog &CAmLog::operator=(const CAmLog &other) {
  if (this != &other) CopySettingsFrom(other);
  return *this;
}

void CAmLog::CopySettingsFrom(const CAmLog &other) {
  std::memcpy(path_, other.path_, sizeof path_);
  level_ = other.level_;
  std::memcpy(source_file_name_, other.source_file_name_, sizeof source_file_name_);
  line_number_ = other.line_number_;
}

bool CAmLog::SetFileName(const wchar_t *name) {
  // A caller that holds the lock expects no logging call to run meanwhile: first let the calls
  // that released the lock to format their message write their lines (to the current file).
  // No new one can start while the lock is held.
  if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    while (in_flight_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  path_[0] = L'\0';
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::optional<std::string> folder = hostkit::platform::files::executable_folder();
  if (!folder) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::wstring path = hostkit::compat::from_utf8(*folder) + name;
  if (path.size() >= static_cast<size_t>(kPathChars)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wmemcpy(path_, path.c_str(), path.size() + 1);

  // Open with the folder's own bytes, so that a folder name that is not valid UTF-8 still works.
  std::string native = *folder + hostkit::compat::to_native_path(name);
  hostkit::platform::files::File file;
  if (file.open(native, hostkit::platform::files::Access::kAppend, hostkit::platform::files::Disposition::kOpenAlways))
    stream_ = file.into_stream("a");
  if (stream_ == nullptr) {
    hostkit::compat::set_last_error_from_errno(errno);
    return false;
  }
  std::setvbuf(stream_, nullptr, _IOFBF, kStreamBufferBytes);
  return true;
}

void CAmLog::SetLogLevel(CAmLogLevels level) { level_ = level; }

void CAmLog::SetSourceFileName(const char *source_path) {
  if (source_path == nullptr) {
    source_file_name_[0] = '\0';
    return;
  }
  const char *name = std::strrchr(source_path, '/');
  name = name != nullptr ? name + 1 : source_path;
  size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(kSourceBytes)) {
    length = kSourceBytes - 1;
    // Do not leave half a UTF-8 sequence at the end.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(source_file_name_, name, length);
  source_file_name_[length] = '\0';
}

void CAmLog::SetLineNumber(int line) { line_number_ = line; }

void CAmLog::Lock() {
  // Only the holding thread ever finds its own id in owner_, so a relaxed load is enough.
  const std::thread::id me = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  pthread_mutex_lock(&lock_);
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
}

void CAmLog::Unlock() {
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  pthread_mutex_unlock(&lock_);
}

void CAmLog::LogError(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelError, "Error", format, args);
  va_end(args);
}

void CAmLog::LogInfo(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelInfo, "Info", format, args);
  va_end(args);
}

void CAmLog::LogDevInfo(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelDevInfo, "DevInfo", format, args);
  va_end(args);
}

void CAmLog::LogAt(int needed_level, const char *label, const wchar_t *format, va_list args) {
  // A call without a preceding Lock takes the lock for itself rather than releasing a lock it
  // lacks.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) Lock();

  const int level = level_;
  if (level < needed_level || level > LogLevelDevInfo || stream_ == nullptr) {
    Unlock();
    return;
  }
  const DWORD saved_error = GetLastError();
  const int saved_errno = errno;

  // The line is built in this thread's buffers, with room for the time stamp that the write puts
  // in. The label and the source position are taken while the lock is held, as the caller set
  // them. The message is formatted without holding the lock when this call holds it once, so that
  // threads sharing the logger format in parallel and queue only for the write, which has a lock
  // of its own. Nothing is thrown to the caller: a line that cannot be built is not written.
  bool holding = true;
  try {
    std::unique_ptr<LineBuffers> spare;
    LineBuffers &buffers = line_buffers(spare);
    AppendLinePrefix(buffers.line, label);
    if (depth_ == 1) {
      in_flight_.fetch_add(1, std::memory_order_relaxed);
      Unlock();
      holding = false;
    }
    int length = 0;
    if (format != nullptr) length = hostkit::compat::wvsprintf_w(buffers.message, kMessageChars, format, args);
    if (length < 0 || length >= kMessageChars) length = 0;
    buffers.message[length] = L'\0';
    // ReplaceCRLF and the conversion to UTF-8 in one pass.
    hostkit::log::append_narrow(buffers.line, buffers.message, static_cast<size_t>(length), true);
    buffers.line.append("\r\n");
    WriteLine(buffers.line);
  } catch (...) {
  }
  if (holding) {
    Unlock();
  } else {
    in_flight_.fetch_sub(1, std::memory_order_release);
  }
  errno = saved_errno;
  SetLastError(saved_error);
}

void CAmLog::ReplaceCRLF(wchar_t *text) {
  if (text != nullptr) hostkit::log::replace_crlf(text, std::wcslen(text));
}

CAmLog::LineBuffers &CAmLog::line_buffers(std::unique_ptr<LineBuffers> &spare) {
  // A thread's thread-local objects are destroyed before its last destructors may run: those of
  // other thread-local objects constructed earlier, and on the main thread those of static
  // objects at exit. Calls from there must not reach destroyed buffers.
  static thread_local bool destroyed = false;
  struct Owner {
    LineBuffers buffers;
    ~Owner() { destroyed = true; }
  };
  if (destroyed) {
    if (!spare) spare = std::make_unique<LineBuffers>();
    return *spare;
  }
  thread_local Owner owner;
  return owner.buffers;
}

void CAmLog::AppendLinePrefix(std::string &line, const char *label) const {
  line.assign(kStampChars, ' ');
  line.push_back('\t');
  line.append(label);
  line.push_back('\t');
  if (level_ == LogLevelDevInfo) {
    line.append(source_file_name_);
    line.append(", ");
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, line_number_);
    line.append(digits, result.ptr);
    line.push_back('\t');
  }
}

void CAmLog::WriteLine(std::string &line) {
  pthread_mutex_lock(&write_lock_);
  if (stream_ == nullptr) {  // SetFileName failed since the call began
    pthread_mutex_unlock(&write_lock_);
    return;
  }
  // The time text changes once a second; it is made only then.
  const std::time_t now = std::time(nullptr);
  if (now != stamp_second_) {
    stamp_length_ = hostkit::log::local_time_stamp(now, stamp_);
    stamp_second_ = now;
  }
  if (stamp_length_ == kStampChars) {
    std::memcpy(line.data(), stamp_, kStampChars);
    ::fwrite_unlocked(line.data(), 1, line.size(), stream_);
  } else {  // a time text of another length (a year past 9999)
    ::fwrite_unlocked(stamp_, 1, stamp_length_, stream_);
    ::fwrite_unlocked(line.data() + kStampChars, 1, line.size() - kStampChars, stream_);
  }
  pthread_mutex_unlock(&write_lock_);
}

void CAmLog::LogNow(const wchar_t *label, const wchar_t *message) {
  if (stream_ == nullptr) return;
  std::unique_ptr<LineBuffers> spare;
  LineBuffers &buffers = line_buffers(spare);
  AppendLinePrefix(buffers.line, hostkit::compat::to_utf8(label != nullptr ? label : L"").c_str());
  hostkit::log::append_narrow(buffers.line, message != nullptr ? message : L"");
  buffers.line.append("\r\n");
  WriteLine(buffers.line);
}
