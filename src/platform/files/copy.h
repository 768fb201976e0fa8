#pragma once
// Copying one file the way CopyFileW does, made safe: the copy is written to a temporary name in
// the target's folder and renamed over the target only when complete, so a failed copy leaves the
// old target as it was. The copy gets the source's permission bits (never wider), its
// user.DOSATTRIB marks and its modification time.
//
// Refused, with errno set and nothing changed: a source that is not a regular file (a FIFO is
// never opened for reading), a target that is a folder (EISDIR), a target that is the source
// itself (EINVAL), a read-only target (EACCES, as Windows refuses it), and with fail_if_exists an
// existing target (EEXIST).
#include <string>

namespace hostkit::platform::files {

class Folder;

// Entries given as a folder descriptor (AT_FDCWD for the current folder) and a name or path; the
// source's links are followed, the target's name is replaced.
bool copy_file_at(int source_folder, const std::string &source, int target_folder, const std::string &target,
                  bool fail_if_exists);

// The same for two paths.
bool copy_file(const std::string &source, const std::string &target, bool fail_if_exists);

// A symbolic link with the same text as the link `name` of `from`, made as `name` in `to`.
bool copy_link(const Folder &from, const std::string &name, const Folder &to);

}  // namespace hostkit::platform::files
