// CAmLog: the leveled log file.
#include <hostkit/log.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

#include "log/executable_folder.h"
#include "log/narrow_text.h"
#include "platform/compat/format.h"
#include "platform/compat/utf.h"

namespace {

// The stream's buffer: lines reach the disk when it fills or the file is closed.
constexpr size_t kStreamBufferBytes = 64 * 1024;

}  // namespace

CAmLog::CAmLog() { line_.reserve(4 * kMessageChars); }

CAmLog::~CAmLog() {
  if (stream_ != nullptr) std::fclose(stream_);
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
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  path_[0] = L'\0';
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::optional<std::string> folder = hostkit::log::executable_folder();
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
  stream_ = std::fopen(native.c_str(), "abe");  // append, binary, close-on-exec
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
  lock_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
}

void CAmLog::Unlock() {
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  lock_.unlock();
}

void CAmLog::LogError(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelError, L"Error", format, args);
  va_end(args);
}

void CAmLog::LogInfo(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelInfo, L"Info", format, args);
  va_end(args);
}

void CAmLog::LogDevInfo(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelDevInfo, L"DevInfo", format, args);
  va_end(args);
}

void CAmLog::LogAt(int needed_level, const wchar_t *label, const wchar_t *format, va_list args) {
  // Only the holding thread ever finds its own id here, so a relaxed load is enough. A call
  // without a preceding Lock takes the lock for itself rather than releasing a lock it lacks.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) Lock();

  const int level = level_;
  if (level >= needed_level && level <= LogLevelDevInfo) {
    const DWORD saved_error = GetLastError();
    const int saved_errno = errno;
    if (format != nullptr) {
      hostkit::compat::wvsprintf_w(message_, kMessageChars, format, args);
    } else {
      message_[0] = L'\0';
    }
    message_[kMessageChars - 1] = L'\0';
    ReplaceCRLF(message_);
    LogNow(label, message_);
    errno = saved_errno;
    SetLastError(saved_error);
  }
  Unlock();
}

void CAmLog::ReplaceCRLF(wchar_t *text) {
  if (text == nullptr) return;
  for (; *text != L'\0'; ++text) {
    if (*text == L'\r' || *text == L'\n') *text = L'|';
  }
}

void CAmLog::LogNow(const wchar_t *label, const wchar_t *message) {
  if (stream_ == nullptr) return;

  // The time text changes once a second; localtime_r and strftime run only then.
  const std::time_t now = std::time(nullptr);
  if (now != stamp_second_) {
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp_, sizeof stamp_, "%Y-%m-%d %H:%M:%S", &local) == 0) {
      stamp_[0] = '\0';
    }
    stamp_second_ = now;
  }

  line_.clear();
  line_.append(stamp_);
  line_.push_back('\t');
  hostkit::log::append_narrow(line_, label);
  line_.push_back('\t');
  if (level_ == LogLevelDevInfo) {
    line_.append(source_file_name_);
    line_.append(", ");
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, line_number_);
    line_.append(digits, result.ptr);
    line_.push_back('\t');
  }
  hostkit::log::append_narrow(line_, message != nullptr ? message : L"");
  line_.append("\r\n");
  ::fwrite_unlocked(line_.data(), 1, line_.size(), stream_);
}
