#pragma once
// ADO (OLE DB) connection strings: parsing, and quoting a value so that it stands for itself;
// and the brace quoting of ODBC connection strings.
//
// OLE DB rules: "keyword=value" pairs separated by ";"; keywords ignore letter case and the white
// space around them, a "=" inside a keyword is written "=="; a value loses its surrounding white
// space unless quoted; a value that holds ";" or a quote, or begins or ends with white space, is
// enclosed in double quotes (or single quotes when it holds a double quote), a quote of the
// enclosing kind inside it doubled; so is a value that begins with "=" (which would read as a
// doubled "=" of the keyword). When a keyword occurs twice the last value counts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::ado {

struct ConnectionProperty {
  std::wstring keyword;
  std::wstring value;
};
using ConnectionProperties = std::vector<ConnectionProperty>;

// The pairs in order of appearance (duplicates kept); nullopt for a malformed string (a pair
// without "=", an empty keyword, an unterminated quote, text after a closing quote).
std::optional<ConnectionProperties> parse_oledb(std::wstring_view text);
// The last value of the keyword (letter case ignored), or null.
const std::wstring *find_property(const ConnectionProperties &properties, std::wstring_view keyword);

// The value as it must be written after "keyword=": unchanged when it needs no quotes.
std::wstring oledb_quote(std::wstring_view value);
// A keyword as written before "=" (each "=" doubled).
std::wstring oledb_keyword(std::wstring_view keyword);

// An ODBC attribute value in braces, every "}" doubled.
std::wstring odbc_brace(std::wstring_view value);

}  // namespace hostkit::platform::ado
