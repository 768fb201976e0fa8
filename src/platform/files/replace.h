#pragma once
// Writing a file's whole content so that no reader ever finds a part of it: the bytes go to a fresh
// temporary file beside it, are flushed to disk and renamed over the name.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace hostkit::platform::files {

// A fresh file beside `name` in the folder `folder_fd` (".~NAME.RANDOM"), made with O_EXCL and
// O_NOFOLLOW so that nothing that exists is ever opened, with `mode` before the umask. Its name goes
// to `temporary`. The descriptor (close-on-exec, write only), or -1 with errno set.
int create_temporary_beside(int folder_fd, const std::string &name, std::string &temporary, mode_t mode);

// Writes `bytes` as the whole content of the file at path, replacing it in one step. The file keeps
// its permission bits; a new one gets 0666 less the umask. A symbolic link at path keeps pointing at
// the file it names, which is the one replaced. An existing entry that is not a regular file (a
// pipe, a terminal, /dev/stdout) is written into instead, never replaced; a folder is refused
// (EISDIR). False with errno set, the old content then untouched and no temporary file left.
bool replace_file_content(const std::string &path, std::string_view bytes);

}  // namespace hostkit::platform::files
