#pragma once
// Named shared-memory blocks: POSIX shared-memory objects, the files of the shared-memory folder
// (the setting `shm_dir`, /dev/shm by default), as shm_open makes them.
//
// A block lives while some process holds it: each holder keeps a shared lock (an open-file-
// description read lock, which others can test for without taking it) on the object. An object
// that nobody holds was left by processes that ended and counts as absent; creating the name
// replaces it. A process keeps one hold per name, reused by every write and CShareMemory object.
//
// Names are case-sensitive. A name without prefix or with "Local\" belongs to the calling account
// (the object name carries the user id); a "Global\" name is machine-wide. Objects are made with
// mode 0600, and one that belongs to another account is refused (for a "Global\" name, one that
// belongs to root is accepted).
#include <cstddef>
#include <string>

#include <hostkit/compat/types.h>

#include "platform/compat/unique_fd.h"
#include "platform/sync/object.h"

namespace hostkit::platform::shm {

class Block final : public sync::Object {
 public:
  explicit Block(compat::UniqueFd fd) : fd_(std::move(fd)) {}
  // Copies `size` bytes from the start of the block into `out`, or from `in` into it. False and
  // nothing copied when the block is smaller than `size` (ERROR_INVALID_PARAMETER) or cannot be
  // mapped; the bound is the block's size now, so a block shrunk by someone else is never overrun.
  bool read(void *out, std::size_t size) const;
  bool write(const void *in, std::size_t size);

 private:
  friend void release_block(const wchar_t *name);
  compat::UniqueFd fd_;
};

// The handle of this process's hold on the named block, taken now if the process holds none: the
// living block of that name, or with `create` a new one of `create_size` bytes. Null with the last
// error: ERROR_FILE_NOT_FOUND (no living block, without `create`), ERROR_ACCESS_DENIED,
// ERROR_INVALID_NAME, ERROR_PATH_NOT_FOUND (a "\" inside the name), ERROR_INVALID_PARAMETER (a new
// block of 0 bytes), and the errors of the folder.
HANDLE hold_block(const wchar_t *name, bool create, std::size_t create_size);

// For a reader: the block this process holds, or else the living block of that name opened
// without keeping a hold. Null with the last error as for hold_block.
sync::Ref<Block> find_block(const wchar_t *name);

// Gives up this process's hold: its handle is closed, and the object is removed when no other
// process holds it.
void release_block(const wchar_t *name);

// A block without a name, which no other process can reach; the handle is the only hold.
HANDLE anonymous_block(std::size_t size);

}  // namespace hostkit::platform::shm
