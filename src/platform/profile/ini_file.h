#pragma once
// INI files on disk: reading the whole file on every call (nothing is cached) and changing it as
// one atomic step that loses no other writer's change.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::platform::profile {

enum class Encoding { utf8, utf16le };  // UTF-16LE files start with the byte order mark FF FE

// A file's text, as UTF-8 whatever the file's encoding.
struct FileText {
  Encoding encoding = Encoding::utf8;
  std::string text;
};

// The file's text; nullopt when it cannot be read (errno says why, ENOENT for a missing file).
std::optional<FileText> read_file(const std::string &path);

// Converts a file's bytes to its text and back (exposed for the format tests).
FileText decode(std::string_view bytes);
std::string encode(const FileText &file);

// Changes the file under an exclusive lock: takes a flock on "<file>.lock" beside it, reads the
// file again, calls edit with its text (empty for a missing file), and when the result differs
// writes it to a temporary file, fsyncs it and renames it over the file, keeping its mode, owner,
// group and extended attributes. A symbolic link is followed and its target replaced. Where a
// rename cannot keep the file (a folder the caller may not write, several hard links, a file
// owned by someone else), the file is rewritten in place under a flock on the file itself.
// A file that the caller may not write (no write permission; for root, no write bit at all, the
// read-only mark) is refused with EACCES. edit returns nullopt to leave a missing file uncreated.
// False with errno on failure.
bool update_file(const std::string &path, const std::function<std::optional<std::string>(const std::optional<std::string> &text)> &edit);

}  // namespace hostkit::platform::profile
