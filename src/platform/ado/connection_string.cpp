/*
 * Reads an OLE DB connection string in one pass from left to right into keyword and value pairs,
 * and writes single pieces the other way, so that the parser takes a quoted value or a doubled
 * equals sign as literal text. The functions work on their arguments alone and share no state. The
 * brace form belongs to ODBC; the parser here gives braces no meaning.
 */
#include "platform/ado/connection_string.h"

#include "platform/ado/text_rules.h"

#include <cwctype>

namespace hostkit::platform::ado {
namespace {

bool space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

}  // namespace

std::optional<ConnectionProperties> parse_oledb(std::wstring_view text) {
  ConnectionProperties out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && (space(text[i]) || text[i] == L';')) ++i;
    if (i >= n) break;
    // Keyword, up to a single "=" ("==" is a literal "=").
    std::wstring keyword;
    // Stays false when the pair ends at ";" or at the end of the text, which rejects input such as
    // "a;b=1".
    bool has_equals = false;
    while (i < n && text[i] != L';') {
      if (text[i] == L'=') {
        // Doubled signs are taken from the left, so "a===b" gives the keyword "a=" and the value
        // "b".
        if (i + 1 < n && text[i + 1] == L'=') {
          keyword.push_back(L'=');
          i += 2;
          continue;
        }
        has_equals = true;
        ++i;
        break;
      }
      keyword.push_back(text[i++]);
    }
    while (!keyword.empty() && space(keyword.back())) keyword.pop_back();
    if (!has_equals || keyword.empty()) return std::nullopt;
    // Value.
    while (i < n && space(text[i]) ) ++i;
    std::wstring value;
    // A quote counts only as the first character of the value; in a=b"c it is plain text.
    if (i < n && (text[i] == L'"' || text[i] == L'\'')) {
      const wchar_t quote = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            value.push_back(quote);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value.push_back(text[i++]);
      }
      if (!closed) return std::nullopt;
      while (i < n && space(text[i])) ++i;
      if (i < n && text[i] != L';') return std::nullopt;
    } else {
      // An empty value, as in "a=;", is valid, unlike an empty keyword.
      const std::size_t start = i;
      while (i < n && text[i] != L';') ++i;
      std::size_t end = i;
      while (end > start && space(text[end - 1])) --end;
      value.assign(text.substr(start, end - start));
    }
    out.push_back({std::move(keyword), std::move(value)});
  }
  return out;
}

// Goes through all pairs instead of stopping at a match, so a later duplicate wins. The result
// points into properties and holds only while that vector lives unchanged.
const std::wstring *find_property(const ConnectionProperties &properties, std::wstring_view keyword) {
  const std::wstring *found = nullptr;
  for (const auto &p : properties)
    if (equal_ignoring_case(p.keyword, keyword)) found = &p.value;
  return found;
}

std::wstring oledb_quote(std::wstring_view value) {
  const bool has_double = value.find(L'"') != std::wstring_view::npos;
  const bool has_single = value.find(L'\'') != std::wstring_view::npos;
  const bool needs = has_double || has_single || value.find(L';') != std::wstring_view::npos ||
                     (!value.empty() && (space(value.front()) || space(value.back()) || value.front() == L'='));
  if (!needs) return std::wstring(value);
  // Single quotes are used only where they avoid doubling: a"b becomes 'a"b', while a value with
  // both kinds gets double quotes.
  const wchar_t quote = (has_double && !has_single) ? L'\'' : L'"';
  return enclosed(value, quote, quote);
}

std::wstring oledb_keyword(std::wstring_view keyword) {
  std::wstring out;
  for (wchar_t c : keyword) {
    out.push_back(c);
    if (c == L'=') out.push_back(c);
  }
  return out;
}

std::wstring odbc_brace(std::wstring_view value) { return enclosed(value, L'{', L'}'); }

}  // namespace hostkit::platform::ado
