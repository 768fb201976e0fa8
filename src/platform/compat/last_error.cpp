/*
 * Keeps one last-error code per thread and translates errno values into the Windows codes stored
 * there. set_last_error_from_errno maps its argument and stores the result through SetLastError,
 * and GetLastError on the same thread reads it back without clearing it.
 */
#include <cerrno>

#include <hostkit/compat/errors.h>

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() { return t_last_error; }
extern "C" void SetLastError(DWORD code) { t_last_error = code; }

namespace hostkit::compat {

DWORD win_error_from_errno(int err) noexcept {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // On Linux EAGAIN has this same value, so it lands here too, and a separate case for it would
    // not compile.
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ECONNREFUSED: return ERROR_PIPE_BUSY;
    case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
    case EISDIR: return ERROR_DIRECTORY;
    case EBUSY: return ERROR_BUSY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EIO: return ERROR_GEN_FAILURE;
    // An unlisted errno still reports a failure, never ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}

void set_last_error_from_errno(int err) noexcept { SetLastError(win_error_from_errno(err)); }

}  // namespace hostkit::compat
