#pragma once
// The pipe folder, <runtime>/pipe, and socket addresses of the files in it.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "platform/compat/unique_fd.h"

namespace hostkit::platform::pipe {

// For a server: <runtime>/pipe, made on first use with mode 1777 and checked like the runtime
// folder (a real folder owned by root or the current user, with the sticky bit). False with the
// last error set when it cannot be made or is refused.
bool pipe_folder(std::string &folder);
// For a client: the same folder, which is not made (without it no server is there:
// ERROR_FILE_NOT_FOUND). The check is kept for a second, since a client opens the pipe for every
// exchange and a folder that passed cannot be replaced by another account (its parents and itself
// are owned by root or the current user and sticky).
bool existing_pipe_folder(std::string &folder);

// The address of `file` in `folder`. When "<folder>/<file>" does not fit a socket address, the
// address goes through a descriptor of the folder ("/proc/self/fd/N/<file>"), which `folder_fd`
// keeps open for as long as the address is used.
struct SocketAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
  compat::UniqueFd folder_fd;
};
bool socket_address(const std::string &folder, const std::string &file, SocketAddress &out);

}  // namespace hostkit::platform::pipe
