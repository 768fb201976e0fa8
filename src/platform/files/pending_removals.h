#pragma once
// Folders to remove at the next restart (the Windows delayed removal of a folder). Each request is
// recorded in the state folder with the boot id (/proc/sys/kernel/random/boot_id, read under the
// root prefix) of the boot that made it; the first library load of a later boot carries it out.
//
// The action is the removal of exactly that empty folder: no recursion, and no symbolic link is
// followed on the way to it, so a link planted in the path meanwhile cannot lead elsewhere. A
// folder that is gone, not empty or not a folder is dropped, as Windows drops it. A removal this
// process may not do (access refused, read-only file system, busy) stays recorded for a process
// that may.
//
// File format (pending-removals in the state folder): records "BOOT-ID" NUL "PATH" NUL, one after
// another, PATH absolute.
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::files {

struct PendingRemoval {
  std::string boot;  // the boot id of the boot that asked
  std::string path;
};

// The records of the file's bytes in order; a cut record at the end is left out.
std::vector<PendingRemoval> parse_pending_removals(std::string_view bytes);
// The bytes of one record.
std::string pending_removal_record(const PendingRemoval &request);

// The current boot's id; "" when it cannot be read.
std::string boot_id();

// Records the removal of the folder at path (made absolute against the current folder). False
// with errno set when it cannot be recorded.
bool remove_folder_at_restart(const std::string &path);

// Carries out the requests of earlier boots found in every place the state folder may be (creating
// nothing). Runs once at library load; callable again (tests do). Never throws.
void carry_out_pending_removals();

}  // namespace hostkit::platform::files
