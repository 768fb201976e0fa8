// CPubFuncFile::ReadWriteSecrecyInforFile: a whole buffer stored and loaded as it is. Only the
// open is reported; a read or write error after it raises the framework's file exception.
#include <cerrno>
#include <cstring>

#include <hostkit/compat.h>
#include <hostkit/files.h>

#include "platform/files/file.h"

namespace {

[[noreturn]] void throw_file_error(int err, const wchar_t *file_name) {
  LONG os_error = static_cast<LONG>(hostkit::compat::win_error_from_errno(err));
  AfxThrowFileException(CFileException::OsErrorToException(os_error), os_error, file_name);
}

}  // namespace

int CPubFuncFile::ReadWriteSecrecyInforFile(const wchar_t *file_name, int read, void *buffer, int length) {
  namespace pf = hostkit::platform::files;
  if (file_name == nullptr || length < 0 || (buffer == nullptr && length > 0)) return 0;
  pf::File file;
  const std::string path = hostkit::compat::to_native_path(file_name);
  const std::size_t size = static_cast<std::size_t>(length);
  if (read) {
    if (!file.open(path, pf::Access::kRead, pf::Disposition::kOpenExisting, pf::Share::kNone)) return 0;
    if (size > 0) std::memset(buffer, 0, size);
    // A shorter file leaves the rest zero.
    if (file.read_at(buffer, size, 0) < 0) throw_file_error(errno, file_name);  // the file closes on the way out
    return 1;
  }
  if (!file.open(path, pf::Access::kWrite, pf::Disposition::kCreateAlways, pf::Share::kNone)) return 0;
  if (file.write_at(buffer, size, 0) != static_cast<long long>(size)) throw_file_error(errno, file_name);
  return 1;
}
