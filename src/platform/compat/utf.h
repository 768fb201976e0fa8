#pragma once
// The UTF codec is part of the exported interface (CString converts through it); internal code
// keeps including it from here.
#include <hostkit/compat/utf.h>

namespace hostkit::compat {

// Wide text as UTF-8, except that a surrogate that is not part of a pair keeps its own 3-byte form
// (WTF-8) instead of becoming "?": names are UTF-16 on Windows and may hold lone surrogates, and
// names made into file names must stay distinct. Values beyond U+10FFFF become U+FFFD.
std::string to_wtf8(std::wstring_view text);

// Appends the wide form of well-formed UTF-8 to out, whose text then writes back to exactly these
// bytes. False, with out as it was, when the text holds an ill-formed sequence (a file name that
// is not UTF-8, whose wide text would name another file).
bool append_exact_utf8(std::string_view text, std::wstring &out);

}  // namespace hostkit::compat
