#include "platform/shm/block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <hostkit/compat/errors.h>
#include <hostkit/settings.h>

#include "platform/settings/folders.h"
#include "platform/shm/block_name.h"

namespace hostkit::platform::shm {
namespace {

using compat::UniqueFd;

constexpr mode_t kBlockMode = 0600;

bool fail_errno() {
  compat::set_last_error_from_errno(errno);
  return false;
}

// The shared-memory folder, made on first use and checked like the runtime folder.
bool open_folder(UniqueFd &out) {
  const std::string path = hostkit::settings::value_or("shm_dir", "/dev/shm");
  try {
    if (!platform::settings::ensure_dir(path, platform::settings::kRuntimeMode)) return fail_errno();
    platform::settings::check_shared_dir(path, ::geteuid());
  } catch (const std::system_error &e) {
    compat::set_last_error_from_errno(e.code().value());
    return false;
  }
  out.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return out ? true : fail_errno();
}

struct flock whole_file(short type) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

bool try_lock(int fd, short type) {
  struct flock l = whole_file(type);
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Whether some other holder has the object (a lock by another open file description).
bool held_by_others(int fd) {
  struct flock l = whole_file(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

bool still_named(int folder, const std::string &file, int fd) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::fstatat(folder, file.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the object of the name: living (with `hold`, now held by the caller too), stale (nobody
// holds it), absent, or failed with the last error set.
enum class Found { living, stale, absent, failed };
Found open_living(int folder, const Target &t, bool hold, UniqueFd &out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueFd fd(::openat(folder, t.file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
      if (errno == ENOENT) return Found::absent;
      fail_errno();
      return Found::failed;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
      fail_errno();
      return Found::failed;
    }
    const bool owner_ok = st.st_uid == ::geteuid() || (t.global && st.st_uid == 0);
    if (!S_ISREG(st.st_mode) || !owner_ok) {
      SetLastError(ERROR_ACCESS_DENIED);
      return Found::failed;
    }
    if (!held_by_others(fd.get())) {
      out = std::move(fd);
      return Found::stale;
    }
    if (hold && !try_lock(fd.get(), F_RDLCK)) {
      // Another process is replacing it right now (it holds the write lock): look again.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!still_named(folder, t.file, fd.get())) continue;
    out = std::move(fd);
    return Found::living;
  }
  SetLastError(ERROR_BUSY);
  return Found::failed;
}

// Makes a new object of `size` bytes, held, and puts it under the name unless the name is taken.
// False with errno EEXIST when someone else was quicker.
bool create_object(int folder, const Target &t, std::size_t size, UniqueFd &out) {
  // Made without a name, sized and locked before anyone can see it: no process ever finds it
  // half made (empty, or without a holder).
  UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kBlockMode));
  if (!fd) return fail_errno();
  if (::fchmod(fd.get(), kBlockMode) != 0 || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
      !try_lock(fd.get(), F_RDLCK))
    return fail_errno();
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), folder, t.file.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno != EEXIST) fail_errno();
    return false;
  }
  out = std::move(fd);
  return true;
}

bool open_or_create(const Target &t, bool create, std::size_t size, UniqueFd &out) {
  UniqueFd folder;
  if (!open_folder(folder)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    UniqueFd found;
    switch (open_living(folder.get(), t, /*hold=*/true, found)) {
      case Found::living:
        out = std::move(found);
        return true;
      case Found::failed:
        return false;
      case Found::stale:
        if (!create) break;
        // Left by processes that ended: taken out of the name by whoever gets its write lock.
        if (try_lock(found.get(), F_WRLCK) && still_named(folder.get(), t.file, found.get()))
          ::unlinkat(folder.get(), t.file.c_str(), 0);
        continue;
      case Found::absent:
        break;
    }
    if (!create) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    if (size == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    errno = 0;
    if (create_object(folder.get(), t, size, out)) return true;
    if (errno != EEXIST) return false;
  }
  SetLastError(ERROR_BUSY);
  return false;
}

// This process's holds, by object name. Never destroyed: threads may still use it at exit.
struct Holds {
  std::mutex mutex;
  std::map<std::string, HANDLE> handles;
};
Holds &holds() {
  static Holds *const h = new Holds;
  return *h;
}

HANDLE publish(UniqueFd fd) {
  HANDLE h = sync::publish(new Block(std::move(fd)));
  return h;
}

}  // namespace

bool Block::read(void *out, std::size_t size) const {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0) return fail_errno();
  if (size > static_cast<std::size_t>(st.st_size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (size == 0) return true;
  void *view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_.get(), 0);
  if (view == MAP_FAILED) return fail_errno();
  std::memcpy(out, view, size);
  ::munmap(view, size);
  return true;
}

bool Block::write(const void *in, std::size_t size) {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0) return fail_errno();
  if (size > static_cast<std::size_t>(st.st_size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (size == 0) return true;
  void *view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  if (view == MAP_FAILED) return fail_errno();
  std::memcpy(view, in, size);
  ::munmap(view, size);
  return true;
}

HANDLE hold_block(const wchar_t *name, bool create, std::size_t create_size) {
  const std::optional<Target> t = target_for(name);
  if (!t) return nullptr;
  Holds &h = holds();
  std::lock_guard lock(h.mutex);
  if (auto it = h.handles.find(t->file); it != h.handles.end()) return it->second;
  UniqueFd fd;
  if (!open_or_create(*t, create, create_size, fd)) return nullptr;
  HANDLE handle = publish(std::move(fd));
  if (handle != nullptr) h.handles.emplace(t->file, handle);
  return handle;
}

sync::Ref<Block> find_block(const wchar_t *name) {
  const std::optional<Target> t = target_for(name);
  if (!t) return {};
  {
    Holds &h = holds();
    std::lock_guard lock(h.mutex);
    if (auto it = h.handles.find(t->file); it != h.handles.end()) return sync::lookup_as<Block>(it->second);
  }
  UniqueFd folder, fd;
  if (!open_folder(folder)) return {};
  switch (open_living(folder.get(), *t, /*hold=*/false, fd)) {
    case Found::living:
      return sync::Ref<Block>::adopt(new Block(std::move(fd)));
    case Found::failed:
      return {};
    case Found::stale:
    case Found::absent:
      break;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return {};
}

void release_block(const wchar_t *name) {
  const std::optional<Target> t = target_for(name);
  if (!t) return;
  Holds &h = holds();
  std::lock_guard lock(h.mutex);
  auto it = h.handles.find(t->file);
  if (it == h.handles.end()) return;
  const HANDLE handle = it->second;
  h.handles.erase(it);
  if (sync::Ref<Block> block = sync::lookup_as<Block>(handle)) {
    // The write lock is had only when no other process holds the block: then it is removed.
    UniqueFd folder;
    if (open_folder(folder) && try_lock(block->fd_.get(), F_WRLCK) && still_named(folder.get(), t->file, block->fd_.get()))
      ::unlinkat(folder.get(), t->file.c_str(), 0);
  }
  sync::close(handle);
}

HANDLE anonymous_block(std::size_t size) {
  UniqueFd fd(::memfd_create("hostkit-block", MFD_CLOEXEC));
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    compat::set_last_error_from_errno(errno);
    return nullptr;
  }
  return publish(std::move(fd));
}

}  // namespace hostkit::platform::shm
