/*
 * Deletes and copies folder trees by recursion over open folders. Both delete functions empty a
 * folder through empty_folder, which calls delete_tree_at for each sub-folder, so the deepest
 * folders go first. Single failures inside are not passed up: whatever stays makes the removal of
 * its folder fail, and that is the result. copy_tree instead stops at the first failure and
 * carries its path lengths and the top target's identity down in CopyRules.
 */
#include "files/tree_ops.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "files/host_paths.h"
#include "platform/compat/utf.h"
#include "platform/files/copy.h"
#include "platform/files/folder.h"
#include "platform/files/pending_removals.h"

namespace hostkit::files {

namespace pf = hostkit::platform::files;

namespace {

// Windows refuses to delete a read-only file: one without write permission for its owner.
bool read_only_file(const pf::Folder &dir, const std::string &name) {
  const std::optional<pf::Status> st = dir.status(name, false);
  return st && st->kind == pf::Kind::kFile && (st->mode & S_IWUSR) == 0;
}

void empty_folder(const pf::Folder &dir, const std::string &path, const DeleteRules &rules) {
  std::vector<pf::Entry> entries;
  if (!dir.entries(entries, false)) return;
  // Only the top folder can keep its files: below it delete_files is always true.
  const DeleteRules below{true, rules.schedule_at_restart};
  for (const pf::Entry &e : entries) {
    if (e.kind == pf::Kind::kFolder) {
      delete_tree_at(dir, e.name, path + "/" + e.name, below);
    } else if (rules.delete_files && !read_only_file(dir, e.name)) {
      dir.remove_file(e.name);
    }
  }
}

// Counts decoded characters, not bytes: "é" is two bytes in UTF-8 but counts as one.
std::size_t chars(const std::string &name) { return compat::from_utf8(name).size(); }

}  // namespace

bool delete_tree_at(const pf::Folder &parent, const std::string &name, const std::string &path,
                    const DeleteRules &rules) {
  pf::Folder dir;
  if (!dir.open_child(parent, name)) {
    // Swapped for a link or a file since it was listed: not entered; a link goes as a link.
    return (errno == ELOOP || errno == ENOTDIR) && rules.delete_files && parent.remove_file(name);
  }
  empty_folder(dir, path, rules);
  dir.close();
  if (parent.remove_folder(name)) return true;
  // Sub-folders were handled before this point, so a child that stays is recorded ahead of its
  // parent.
  if (rules.schedule_at_restart) pf::remove_folder_at_restart(path);
  return false;
}

bool delete_tree(const std::string &path, const DeleteRules &rules) {
  const std::optional<pf::Status> self = pf::status(path, false);
  if (!self) return false;
  if (self->kind == pf::Kind::kLink) return pf::remove_file(path);
  if (self->kind != pf::Kind::kFolder) return false;
  pf::Folder dir;
  if (!dir.open(path, false)) return false;
  empty_folder(dir, path, rules);
  dir.close();
  if (pf::remove_folder(path)) return true;
  if (rules.schedule_at_restart) pf::remove_folder_at_restart(path);
  return false;
}

bool copy_tree(const pf::Folder &from, const pf::Folder &to, const CopyRules &given) {
  CopyRules rules = given;
  // Inode 0 marks the top call. Deeper calls inherit the identity found here, so they still
  // compare with the top target and not with their own.
  if (rules.target_inode == 0) {
    const std::optional<pf::Status> top = to.status(".", false);
    if (!top) return false;
    rules.target_device = top->device;
    rules.target_inode = top->inode;
  }
  std::vector<pf::Entry> entries;
  if (!from.entries(entries, true)) return false;
  for (const pf::Entry &e : entries) {
    if (rules.skip_dot_names && e.name[0] == '.') continue;
    const std::size_t name_chars = chars(e.name);
    // With a limit of 259, a folder of 250 characters takes a name of 8 (250 + 1 + 8 = 259) but
    // not of 9. Entries already copied stay.
    if (rules.source_chars != 0 &&
        (rules.source_chars + 1 + name_chars > kMaxPathChars || rules.target_chars + 1 + name_chars > kMaxPathChars))
      return false;
    // Only a link is followed, so st then describes what it points to; a dangling link has no
    // status and is copied as a link below.
    std::optional<pf::Status> st = from.status(e.name, e.kind == pf::Kind::kLink);
    if (e.kind == pf::Kind::kFolder) {
      // Copying /a into /a/b skips b here; otherwise the copy would descend into its own output.
      if (st && st->device == rules.target_device && st->inode == rules.target_inode) continue;
      pf::Folder source, target;
      if (!source.open_child(from, e.name)) return false;
      if (!target.open_child(to, e.name)) {
        // An existing target folder is merged into. Only a missing one is made; a file in its
        // place is a failure.
        if (errno != ENOENT || !to.make_folder(e.name) || !target.open_child(to, e.name)) return false;
      }
      CopyRules below = rules;
      if (rules.source_chars != 0) {
        below.source_chars = rules.source_chars + 1 + name_chars;
        below.target_chars = rules.target_chars + 1 + name_chars;
      }
      if (!copy_tree(source, target, below)) return false;
    } else if (e.kind == pf::Kind::kFile || (e.kind == pf::Kind::kLink && st && st->kind == pf::Kind::kFile)) {
      if (!pf::copy_file_at(from.descriptor(), e.name, to.descriptor(), e.name, !rules.overwrite)) {
        if (!(errno == EEXIST && !rules.overwrite)) return false;
      }
    } else if (e.kind == pf::Kind::kLink) {
      // An entry already present under this name is kept, even when overwrite is set.
      if (!to.status(e.name, false) && !pf::copy_link(from, e.name, to)) return false;
    }
  }
  return true;
}

}  // namespace hostkit::files
