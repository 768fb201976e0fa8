// CAmLog: the leveled log file.
#include <hostkit/log.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cwchar>
#include <deque>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/narrow_text.h"
#include "log/time_stamp.h"
#include "platform/compat/format.h"
#include "platform/compat/utf.h"
#include "platform/files/file.h"

namespace {

// The stream's buffer: lines reach the disk when it fills or the file is closed.
constexpr size_t kStreamBufferBytes = 64 * 1024;

// Who holds the protocol's lock: the address of a byte of the calling thread's own (initial-exec
// TLS, so finding it is one instruction instead of a call). A thread's address is unique while it
// lives, which is as long as it can hold the lock.
__attribute__((tls_model("initial-exec"))) thread_local char t_self;
const void *self() { return &t_self; }

// The protocol's lock: one compare-and-swap to take it and one exchange to give it back when
// nobody waits (half the cost of a mutex, which matters for calls that the level filters out); a
// contended taker spins briefly, then sleeps on the futex with the word at 2, so that the release
// knows to wake one sleeper.
void AcquireLock(std::atomic<int> &word) {
  int expected = 0;
  if (word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  for (int spin = 0; spin < 100; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    expected = 0;
    if (word.load(std::memory_order_relaxed) == 0 &&
        word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  while (word.exchange(2, std::memory_order_acquire) != 0)
    ::syscall(SYS_futex, reinterpret_cast<int *>(&word), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void ReleaseLock(std::atomic<int> &word) {
  if (word.exchange(0, std::memory_order_release) == 2)
    ::syscall(SYS_futex, reinterpret_cast<int *>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

// Lines of later tickets that are done before their turn: slots[k] belongs to ticket
// write_turn_ + 1 + k.
struct CAmLog::Pending {
  struct Slot {
    bool ready = false;
    bool empty = false;  // the call wrote nothing
    std::string line;
  };
  std::deque<Slot> slots;
  // Buffers of lines already written, handed back to callers that leave a line, so that lines
  // out of turn cost no allocation.
  std::vector<std::string> spares;
};

CAmLog::CAmLog() : pending_(std::make_unique<Pending>()) {
  // The write lock spins briefly before sleeping: lines are short, so a waiting thread usually
  // gets it without a trip through the kernel.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&write_lock_, &attributes);
  pthread_mutexattr_destroy(&attributes);
  pthread_cond_init(&turn_changed_, nullptr);
}

CAmLog::~CAmLog() {
  if (stream_ != nullptr) std::fclose(stream_);
  pthread_cond_destroy(&turn_changed_);
  pthread_mutex_destroy(&write_lock_);
}

CAmLog::CAmLog(const CAmLog &other) : CAmLog() { CopySettingsFrom(other); }

CAmLog &CAmLog::operator=(const CAmLog &other) {
  if (this != &other) CopySettingsFrom(other);
  return *this;
}

void CAmLog::CopySettingsFrom(const CAmLog &other) {
  std::memcpy(path_, other.path_, sizeof path_);
  level_.store(other.level_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  std::memcpy(source_file_name_, other.source_file_name_, sizeof source_file_name_);
  line_number_ = other.line_number_;
}

bool CAmLog::SetFileName(const wchar_t *name) {
  // A caller that holds the lock expects no logging call to run meanwhile: first let the calls
  // that released the lock to format their message write their lines (to the current file).
  // No new one can start while the lock is held.
  if (owner_.load(std::memory_order_relaxed) == self()) {
    pthread_mutex_lock(&write_lock_);
    ++turn_waiters_;
    while (write_turn_ != next_ticket_.load(std::memory_order_relaxed)) pthread_cond_wait(&turn_changed_, &write_lock_);
    --turn_waiters_;
    pthread_mutex_unlock(&write_lock_);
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

void CAmLog::SetLogLevel(CAmLogLevels level) { level_.store(level, std::memory_order_relaxed); }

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
  const void *const me = self();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  AcquireLock(lock_);
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
}

void CAmLog::Unlock() {
  if (--depth_ > 0) return;
  owner_.store(nullptr, std::memory_order_relaxed);
  ReleaseLock(lock_);
}

void CAmLog::LogError(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelError, {}, format, args);
  va_end(args);
}

void CAmLog::LogInfo(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelInfo, {}, format, args);
  va_end(args);
}

void CAmLog::LogDevInfo(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(LogLevelDevInfo, {}, format, args);
  va_end(args);
}

void CAmLog::ReleaseFiltered() {
  if (owner_.load(std::memory_order_relaxed) == self()) Unlock();
}

void CAmLog::LogTyped(int needed_level, hostkit::compat::ArgKinds kinds, const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  LogAt(needed_level, kinds, format, args);
  va_end(args);
}

void CAmLog::LogAt(int needed_level, hostkit::compat::ArgKinds kinds, const wchar_t *format, va_list args) {
  // The level decides first: a call that it filters out costs one load (and releases the lock
  // when the caller took it).
  if (Filtered(needed_level)) return;
  // A call without a preceding Lock takes the lock for itself rather than releasing a lock it
  // lacks.
  if (owner_.load(std::memory_order_relaxed) != self()) Lock();
  if (stream_ == nullptr) {
    Unlock();
    return;
  }
  const char *label = needed_level == LogLevelError ? "Error" : needed_level == LogLevelInfo ? "Info" : "DevInfo";
  const DWORD saved_error = GetLastError();
  const int saved_errno = errno;

  // The line is built in this thread's buffers, with room for the time stamp that the write puts
  // in. The label, the source position and the line's ticket are taken while the lock is held, as
  // the caller set them. The message is formatted without holding the lock when this call holds it
  // once, so that threads sharing the logger format in parallel; the write, which has a lock of
  // its own, waits for the ticket's turn, so lines appear in the order their calls held the lock.
  // Nothing is thrown to the caller: a line that cannot be built is not written (its turn passes).
  const unsigned long long ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
  bool holding = true;
  std::string *line = nullptr;
  try {
    std::unique_ptr<LineBuffers> spare;
    LineBuffers &buffers = line_buffers(spare);
    AppendLinePrefix(buffers.line, label);
    if (depth_ == 1) {
      Unlock();
      holding = false;
    }
    int length = 0;
    if (format != nullptr) length = hostkit::compat::wvsprintf_w(buffers.message, kMessageChars, kinds, format, args);
    if (length < 0 || length >= kMessageChars) length = 0;
    buffers.message[length] = L'\0';
    // ReplaceCRLF and the conversion to UTF-8 in one pass.
    hostkit::log::append_narrow(buffers.line, buffers.message, static_cast<size_t>(length), true);
    buffers.line.append("\r\n");
    line = &buffers.line;
    WriteLine(line, ticket);
  } catch (...) {
    if (line == nullptr) WriteLine(nullptr, ticket);
  }
  if (holding) Unlock();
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

void CAmLog::WriteLine(std::string *line, unsigned long long ticket) {
  pthread_mutex_lock(&write_lock_);
  auto &slots = pending_->slots;
  if (ticket != write_turn_) {
    // An earlier ticket is still being formatted: leave the line for it to write.
    const auto k = static_cast<std::size_t>(ticket - write_turn_ - 1);
    if (slots.size() <= k) slots.resize(k + 1);
    Pending::Slot &slot = slots[k];
    slot.ready = true;
    if (line != nullptr) {
      slot.line.swap(*line);
      if (!pending_->spares.empty()) {
        line->swap(pending_->spares.back());
        pending_->spares.pop_back();
      }
    } else {
      slot.empty = true;
    }
    pthread_mutex_unlock(&write_lock_);
    return;
  }
  if (line != nullptr) WriteNow(*line);
  ++write_turn_;
  // The slot of the next turn is the first one: written if it is ready, dropped if not (its own
  // call will find its turn has come).
  while (!slots.empty()) {
    Pending::Slot next = std::move(slots.front());
    slots.pop_front();
    if (!next.ready) break;
    if (!next.empty) WriteNow(next.line);
    ++write_turn_;
    if (pending_->spares.size() < 64) pending_->spares.push_back(std::move(next.line));
  }
  if (turn_waiters_ > 0) pthread_cond_broadcast(&turn_changed_);
  pthread_mutex_unlock(&write_lock_);
}

void CAmLog::WriteNow(std::string &line) {
  if (stream_ == nullptr) return;  // SetFileName failed since the call began
  // The local time of the write, in the zone in force now (a changed TZ shows at once).
  char stamp[hostkit::log::kTimeStampBytes];
  const std::size_t stamp_length = hostkit::log::local_time_stamp_now(stamp);
  if (stamp_length == kStampChars) {
    std::memcpy(line.data(), stamp, kStampChars);
    ::fwrite_unlocked(line.data(), 1, line.size(), stream_);
  } else {  // a time text of another length (a year past 9999)
    ::fwrite_unlocked(stamp, 1, stamp_length, stream_);
    ::fwrite_unlocked(line.data() + kStampChars, 1, line.size() - kStampChars, stream_);
  }
}

void CAmLog::LogNow(const wchar_t *label, const wchar_t *message) {
  if (stream_ == nullptr) return;
  std::unique_ptr<LineBuffers> spare;
  LineBuffers &buffers = line_buffers(spare);
  AppendLinePrefix(buffers.line, hostkit::compat::to_utf8(label != nullptr ? label : L"").c_str());
  hostkit::log::append_narrow(buffers.line, message != nullptr ? message : L"");
  buffers.line.append("\r\n");
  WriteLine(&buffers.line, next_ticket_.fetch_add(1, std::memory_order_relaxed));
}
