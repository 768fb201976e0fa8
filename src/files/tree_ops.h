#pragma once
// Deleting and copying folder trees. Both walk through folder descriptors (platform/files/folder.h):
// a sub-folder is opened by its name relative to its parent and never through a symbolic link, so
// a link is removed or copied as a link and nothing outside the tree is reached; a listed name is
// used as that one name, whatever characters it holds.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace hostkit::platform::files {
class Folder;
}

namespace hostkit::files {

struct DeleteRules {
  bool delete_files;         // the folder's own files (sub-folders are always emptied whole)
  bool schedule_at_restart;  // a folder that stays is recorded for removal at the next restart
};

// Empties and removes the folder `name` of `parent` (its Linux path is `path`, for the records of
// the next restart). True when it is gone. Read-only files stay (so their folder stays).
bool delete_tree_at(const platform::files::Folder &parent, const std::string &name, const std::string &path,
                    const DeleteRules &rules);

// The same for a folder given by its Linux path; a symbolic link there is removed as a link.
bool delete_tree(const std::string &path, const DeleteRules &rules);

struct CopyRules {
  bool skip_dot_names;  // names that begin with "." are not copied
  bool overwrite;       // files present at the target are replaced (else kept)
  // Length in characters of the host's text of the two folders, for the 259-character limit of
  // the paths built below them (0: no limit).
  std::size_t source_chars = 0, target_chars = 0;
  // The folder copied into at the top (found by copy_tree): never entered as a source.
  dev_t target_device = 0;
  ino_t target_inode = 0;
};

// Copies the entries of `from` into `to`: files (and links to files) as files, sub-folders made and
// copied, other links as links; FIFOs, sockets and devices are not copied. A folder that is the
// target itself (a copy into its own tree) is not entered. False at the first failure.
bool copy_tree(const platform::files::Folder &from, const platform::files::Folder &to, const CopyRules &rules);

}  // namespace hostkit::files
