/*
 * Turns the pipe name a caller gives into the name of its socket file. The full name is first
 * split and its host compared with this machine; the remaining short name is then folded and
 * escaped, or digested when too long. Client and server must both take these steps to meet at the
 * same file.
 */
#include "platform/pipe/pipe_name.h"

#include <limits.h>
#include <unistd.h>

#include <hostkit/compat/errors.h>
#include <hostkit/compat/utf.h>

#include "platform/compat/case_fold.h"
#include "platform/compat/file_names.h"
#include "platform/compat/utf.h"

namespace hostkit::platform::pipe {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::optional<std::wstring> refuse(DWORD error) {
  SetLastError(error);
  return std::nullopt;
}

}  // namespace

bool is_this_machine(std::wstring_view host) {
  if (host == L".") return true;
  char buf[HOST_NAME_MAX + 1] = {};
  // One byte is held back so that a host name cut short still ends in zero.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return false;
  const std::wstring full = compat::from_utf8(buf);
  const std::wstring first_label = full.substr(0, full.find(L'.'));
  return compat::equal_no_case(host, full) || compat::equal_no_case(host, first_label);
}

std::optional<std::wstring> pipe_short_name(std::wstring_view full) {
  // \\HOST\pipe\NAME
  if (full.size() < 2 || !is_separator(full[0]) || !is_separator(full[1])) return refuse(ERROR_INVALID_NAME);
  std::wstring_view rest = full.substr(2);
  // For \\.\pipe\Foo, rest is .\pipe\Foo and cut becomes 1, which leaves pipe\Foo and then Foo.
  // Later separators stay part of the name.
  std::size_t cut = 0;
  while (cut < rest.size() && !is_separator(rest[cut])) ++cut;
  if (cut == rest.size()) return refuse(ERROR_INVALID_NAME);
  const std::wstring_view host = rest.substr(0, cut);
  rest = rest.substr(cut + 1);
  if (rest.size() < 5 || !compat::equal_no_case(rest.substr(0, 4), L"pipe") || !is_separator(rest[4]))
    return refuse(ERROR_INVALID_NAME);
  std::wstring name(rest.substr(5));
  if (host.empty() || name.empty()) return refuse(ERROR_INVALID_NAME);
  // Comes after the form checks, so malformed text is an invalid name whatever its host.
  if (!is_this_machine(host)) return refuse(ERROR_BAD_NETPATH);
  return name;
}

std::string pipe_file_name(std::wstring_view short_name) {
  // The shared fold (Windows' rule: simple upper-case mapping, the same in every locale), then
  // ASCII letters down again: the fold leaves no lower-case ASCII letter, so this keeps distinct
  // names distinct while common names stay readable ("MyPipe" -> "mypipe").
  std::wstring name = compat::fold_case(short_name);
  for (wchar_t &c : name) {
    if (c == L'/') c = L'\\';
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  const std::string folded = compat::to_wtf8(name);
  std::string plain = compat::escape_file_name(folded, /*keep_upper=*/false);
  // The length counts escaped bytes: 80 stay plain, 81 become a digest of the folded name before
  // escaping.
  if (plain.size() <= kMaxPlainFileName) return plain;
  return compat::digest_file_name(folded);
}

}  // namespace hostkit::platform::pipe
