/*
 * Keeps a list of folders to remove after the next restart and works through it when the library
 * is loaded. remove_folder_at_restart appends a record of the current boot id and an absolute path
 * to a file in the state folder. At a later load carry_out_pending_removals reads that file in
 * each candidate state folder and tries the records whose boot id differs from the current one.
 * Both sides take an exclusive flock on the file, so an append and a rewrite cannot overlap.
 */
#include "platform/files/pending_removals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <hostkit/settings.h>

#include "platform/files/file.h"
#include "platform/files/folder.h"
#include "platform/files/system_root.h"
#include "platform/settings/folders.h"

namespace hostkit::platform::files {
namespace {

constexpr char kFileName[] = "/pending-removals";

// rmdir of exactly that path, walking from "/" one folder at a time without following links.
bool remove_exactly(const std::string &path) {
  // EINVAL is not among the errors keep_after accepts, so a record without an absolute path is
  // dropped rather than tried at every load.
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return false;
  }
  int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  std::size_t start = 1;
  for (;;) {
    while (start < path.size() && path[start] == '/') ++start;
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    // Skipping the slashes after a part shows whether it is the last, even with a trailing "/". In
    // "/tmp/a/" the part "a" ends at 6 and next becomes 7, the size, so "a" is removed and not
    // opened.
    std::size_t next = end;
    while (next < path.size() && path[next] == '/') ++next;
    if (next >= path.size()) {  // the last part
      // The name is empty when the path is only slashes. AT_REMOVEDIR takes only an empty folder,
      // so one that has contents stays.
      const bool ok = !name.empty() && name != "." && name != ".." && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
      const int err = name.empty() ? EINVAL : errno;
      ::close(dir);
      errno = err;
      return ok;
    }
    const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before the parent is closed, as close may change errno. Only one folder of the walk
    // stays open at a time.
    const int err = errno;
    ::close(dir);
    if (child < 0) {
      errno = err;
      return false;
    }
    dir = child;
    start = next;
  }
}

// Whether a failed removal stays recorded for a process that may do it.
bool keep_after(int err) { return err == EACCES || err == EPERM || err == EROFS || err == EBUSY; }

void carry_out_in(const std::string &file_path, const std::string &current_boot) {
  File file;
  if (!file.open(file_path, Access::kReadWrite, Disposition::kOpenExisting)) return;
  if (!file.lock(true, false)) return;  // another process is at it
  std::string bytes;
  char chunk[4096];
  long long n;
  for (long long at = 0; (n = file.read_at(chunk, sizeof chunk, at)) > 0; at += n) bytes.append(chunk, static_cast<std::size_t>(n));
  // A failed read must not lead to a rewrite, which would lose the records that were not read.
  if (n < 0) return;
  std::string kept;
  bool changed = false;
  for (const PendingRemoval &r : parse_pending_removals(bytes)) {
    // A record of this boot is kept without trying it. For an older one errno is examined right
    // after the failure: a folder that may not be removed now stays listed, while one that is gone
    // or not empty leaves the list.
    if (r.boot == current_boot || (!remove_exactly(r.path) && keep_after(errno))) {
      kept += pending_removal_record(r);
    } else {
      changed = true;
    }
  }
  if (!changed) return;
  // The file is rewritten in place because a process waiting for the lock in
  // remove_folder_at_restart already has this same file open; with a replacement file its record
  // would land in the old one.
  if (::ftruncate(file.descriptor(), 0) != 0) return;
  file.write_at(kept.data(), kept.size(), 0);
}

}  // namespace

std::vector<PendingRemoval> parse_pending_removals(std::string_view bytes) {
  std::vector<PendingRemoval> requests;
  while (!bytes.empty()) {
    const std::size_t a = bytes.find('\0');
    if (a == std::string_view::npos) break;
    const std::size_t b = bytes.find('\0', a + 1);
    if (b == std::string_view::npos) break;  // a cut record at the end
    // For "b1", a zero byte, "/tmp/x" and a zero byte, a is 2 and b is 9: the path is the 6 bytes
    // from 3, and 10 bytes are consumed.
    requests.push_back(PendingRemoval{std::string(bytes.substr(0, a)), std::string(bytes.substr(a + 1, b - a - 1))});
    bytes.remove_prefix(b + 1);
  }
  return requests;
}

// A Linux path cannot hold a zero byte, so zero bytes can end both fields without any escaping.
// parse_pending_removals relies on this layout.
std::string pending_removal_record(const PendingRemoval &r) {
  std::string bytes = r.boot;
  bytes.push_back('\0');
  bytes += r.path;
  bytes.push_back('\0');
  return bytes;
}

std::string boot_id() {
  std::optional<std::string> text = read_small_file(system_file("/proc/sys/kernel/random/boot_id"), 128);
  // The trailing newline is taken off so that the id is the same text in the records and in the
  // comparison.
  if (!text) return {};
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  return *text;
}

bool remove_folder_at_restart(const std::string &path) {
  const std::string boot = boot_id();
  // Without a boot id a later load could not tell that a restart has happened, so nothing is
  // recorded.
  if (boot.empty() || path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string absolute = path;
  // The removal runs in another process with its own current folder, so a relative path is fixed
  // now.
  if (absolute[0] != '/') {
    const std::string cwd = current_folder();
    if (cwd.empty()) return false;
    absolute = cwd + "/" + absolute;
  }
  std::string file_path;
  try {
    file_path = hostkit::settings::state_dir() + kFileName;
  } catch (const std::exception &) {
    errno = EACCES;
    return false;
  }
  File file;
  if (!file.open(file_path, Access::kAppend, Disposition::kOpenAlways, Share::kAll, 0600)) return false;
  // Waits for the lock, unlike carry_out_in, so that a request is not lost while another process
  // holds the file.
  if (!file.lock(true, true)) return false;
  const std::string bytes = pending_removal_record(PendingRemoval{boot, absolute});
  // True means the request was written in full, not that the folder can be removed later.
  return file.write(bytes.data(), bytes.size()) == static_cast<long long>(bytes.size());
}

void carry_out_pending_removals() {
  try {
    const std::string current = boot_id();
    // With an empty id every record would seem to come from an earlier boot, and folders requested
    // in this one would be removed too soon.
    if (current.empty()) return;
    // Walks the candidate folders instead of only the present state folder, so records left in
    // another candidate are found. Exceptions end here because this also runs while the library
    // loads, where one that escaped would end the process.
    for (const std::string &dir : platform::settings::state_dir_candidates({})) carry_out_in(dir + kFileName, current);
  } catch (...) {
  }
}

namespace {
// The library's load: requests of earlier boots are carried out before the host's first call.
[[maybe_unused]] const bool g_carried_out_at_load = (carry_out_pending_removals(), true);
}  // namespace

}  // namespace hostkit::platform::files
