#pragma once
// The files that stand for one pipe name in the pipe folder, and what client and server agree on.
//
// For a name whose file is F (see pipe_name.h):
//   F        the listening socket of the process that serves the name;
//   F~lock   a small state page; the serving process holds a write lock (an open-file-description
//            lock) on it for as long as it serves, which is how every process tells a live name
//            from one left behind by a crash;
//   F~new    the socket while it is being made, before it is moved into place with its mode set.
// Every connection starts with one byte from the server: kConnected, or kBusy just before the
// server closes it because no instance of the name is free.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include <hostkit/compat/types.h>

#include "platform/compat/unique_fd.h"
#include "platform/pipe/pipe_folder.h"

namespace hostkit::platform::pipe {

constexpr char kConnected = 'C';
constexpr char kBusy = 'B';

constexpr const char *kLockSuffix = "~lock";
constexpr const char *kNewSuffix = "~new";

// The state page in F~lock, written by the serving process only (others map it read-only).
struct PipeState {
  char magic[8];                    // "hkpipe1"
  std::uint32_t free_instances;     // instances that would take a client now (atomic access)
  std::uint32_t default_timeout_ms; // the wait time-out the server gave when it made the name
};
static_assert(sizeof(PipeState) == 16);
constexpr char kStateMagic[8] = {'h', 'k', 'p', 'i', 'p', 'e', '1', '\0'};

// The files of a name this process serves.
struct ServedName {
  std::string folder, file;
  compat::UniqueFd folder_fd;  // O_PATH descriptor of the folder, for the *at calls
  compat::UniqueFd listen_fd;  // non-blocking listening socket
  compat::UniqueFd lock_fd;    // F~lock, write-locked
  PipeState *state = nullptr;  // F~lock mapped for reading and writing
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;
};

// Takes over the name: fails with ERROR_PIPE_BUSY when another process serves it and
// ERROR_ACCESS_DENIED when its files belong to another account; otherwise removes what a crashed
// server left, and makes the socket with `mode` and the state page.
bool serve_name(const std::string &folder, const std::string &file, mode_t mode, DWORD default_timeout_ms,
                ServedName &out);
// Removes the files and closes the socket; the lock goes last, so no other process can take the
// name while the files are still there.
void release_name(ServedName &name);

// Whether some process serves the name now (it holds the lock on F~lock).
bool name_is_served(const std::string &folder, const std::string &file);

}  // namespace hostkit::platform::pipe
