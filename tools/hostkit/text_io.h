#pragma once
// Wide text in and out of the tool, through the library's UTF-8 codec.
#include <string>

#include <hostkit/compat/string.h>
#include <hostkit/compat/utf.h>

namespace hostkit::cli {

inline CString wide_arg(const std::string &arg) { return CString(compat::from_utf8(arg)); }

inline std::string narrow_text(const wchar_t *text) { return compat::to_utf8(text); }

}  // namespace hostkit::cli
