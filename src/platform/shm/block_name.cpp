/*
 * Turns a block name into the object's file name, or refuses it with the last error set. The part
 * before the first backslash picks the scope; the rest is converted to bytes and escaped. No file
 * is touched here.
 */
#include "platform/shm/block_name.h"

#include <unistd.h>

#include <string_view>

#include <hostkit/compat/errors.h>

#include "platform/compat/case_fold.h"
#include "platform/compat/file_names.h"
#include "platform/compat/utf.h"

namespace hostkit::platform::shm {
namespace {

constexpr std::size_t kMaxFileName = 255;

}  // namespace

std::optional<Target> target_for(const wchar_t *name) {
  if (name == nullptr || *name == L'\0') {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  std::wstring_view rest(name);
  Target t;
  if (const auto cut = rest.find(L'\\'); cut != std::wstring_view::npos) {
    const std::wstring_view prefix = rest.substr(0, cut);
    if (compat::equal_no_case(prefix, L"Global")) {
      t.global = true;
    } else if (!compat::equal_no_case(prefix, L"Local")) {
      SetLastError(ERROR_PATH_NOT_FOUND);  // Windows has no such namespace folder
      return std::nullopt;
    }
    rest = rest.substr(cut + 1);
  }
  // Only the first backslash separates a prefix: "Global\" leaves nothing and is an invalid name,
  // while "Global\a\b" leaves "a\b", a path error.
  if (rest.empty() || rest.find(L'\\') != std::wstring_view::npos) {
    SetLastError(rest.empty() ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  const std::string scope = t.global ? "hostkit.global." : "hostkit.u" + std::to_string(::geteuid()) + ".";
  const std::string bytes = compat::to_wtf8(rest);
  std::string escaped = compat::escape_file_name(bytes, /*keep_upper=*/true);
  // User id 1000 gives the 14-byte scope "hostkit.u1000.", so an escaped name over 241 bytes
  // becomes a digest of the unescaped bytes.
  if (scope.size() + escaped.size() > kMaxFileName) escaped = compat::digest_file_name(bytes);
  if (escaped.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  t.file = scope + escaped;
  return t;
}

}  // namespace hostkit::platform::shm
