// Fuzz target: ADO connection strings and the ODBC strings made from them.
//
// First byte even: a model list of keyword/value pairs is written with the quoting rules and must
// parse back to exactly those pairs, in order, the last of a keyword winning. First byte odd: the
// rest is parsed as a connection string; a parse that succeeds, written again with the rules,
// must parse to the same pairs. Either way the pairs' user and password values go through the
// ODBC builder for each driver family; a model ODBC parser (braces with "}}") must then find
// exactly the attributes the builder means to write, so no value ever adds one.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/ado/connection_string.h"
#include "platform/ado/sqlserver_odbc.h"
#include "support/fuzz_input.h"

namespace ado = hostkit::platform::ado;

namespace {

const wchar_t *const kKeywords[] = {L"Provider", L"Data Source", L"User ID", L"Password", L"Initial Catalog", L"a=b", L"x y"};

std::wstring write(const ado::ConnectionProperties &pairs) {
  std::wstring out;
  for (const auto &p : pairs) out += ado::oledb_keyword(p.keyword) + L"=" + ado::oledb_quote(p.value) + L";";
  return out;
}

bool same(const ado::ConnectionProperties &a, const ado::ConnectionProperties &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].keyword != b[i].keyword || a[i].value != b[i].value) return false;
  return true;
}

// The attribute names an ODBC connection string sets, braces read as the standard says.
std::vector<std::wstring> odbc_keys(const std::wstring &text) {
  std::vector<std::wstring> keys;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t eq = text.find(L'=', i);
    FUZZ_CHECK(eq != std::wstring::npos);
    keys.push_back(text.substr(i, eq - i));
    i = eq + 1;
    if (i < text.size() && text[i] == L'{') {
      ++i;
      for (;;) {
        FUZZ_CHECK(i < text.size());
        if (text[i] == L'}') {
          if (i + 1 < text.size() && text[i + 1] == L'}') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      FUZZ_CHECK(i < text.size() && text[i] == L';');
      ++i;
    } else {
      const std::size_t end = text.find(L';', i);
      FUZZ_CHECK(end != std::wstring::npos);
      FUZZ_CHECK(text.substr(i, end - i).find_first_of(L"{}") == std::wstring::npos);
      i = end + 1;
    }
  }
  return keys;
}

void check_odbc(const std::wstring &catalog, const std::wstring &user, const std::wstring &password) {
  for (const wchar_t *driver : {L"FreeTDS", L"ODBC Driver 18 for SQL Server", L"psqlodbcw.so", L"other.so"}) {
    ado::ConnectionProperties properties{{L"Data Source", L"db1,1433"}, {L"Initial Catalog", catalog}};
    std::wstring out, error;
    if (!ado::sqlserver_odbc_string(properties, driver, user, password, out, error)) {
      FUZZ_CHECK(out.empty());
      continue;
    }
    std::vector<std::wstring> keys = odbc_keys(out);
    std::vector<std::wstring> expected{L"Driver", L"Server", L"Port"};
    if (std::wstring(driver).find(L"SQL Server") != std::wstring::npos) expected = {L"Driver", L"Server"};
    if (!catalog.empty()) expected.push_back(L"Database");
    expected.push_back(L"UID");
    expected.push_back(L"PWD");
    if (std::wstring(driver) == L"psqlodbcw.so") {
      expected.push_back(L"BoolsAsChar");
      // psqlODBC reads braces in the password only: nothing else may need them.
      for (const std::wstring *v : {&catalog, &user})
        FUZZ_CHECK(v->find_first_of(L";{}") == std::wstring::npos);
    }
    FUZZ_CHECK(keys == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const bool raw = in.byte() & 1;
  ado::ConnectionProperties pairs;
  if (!raw) {
    const std::size_t count = in.byte() % 8;
    for (std::size_t i = 0; i < count; ++i) {
      ado::ConnectionProperty p;
      p.keyword = kKeywords[in.byte() % (sizeof kKeywords / sizeof kKeywords[0])];
      p.value = in.wide_text(40);
      pairs.push_back(std::move(p));
    }
    const std::wstring text = write(pairs);
    auto parsed = ado::parse_oledb(text);
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(same(*parsed, pairs));
    for (const auto &p : pairs) {
      const std::wstring *last = nullptr;
      for (const auto &q : pairs)
        if (q.keyword == p.keyword) last = &q.value;
      const std::wstring *found = ado::find_property(*parsed, p.keyword);
      FUZZ_CHECK(found != nullptr && *found == *last);
    }
  } else {
    const std::wstring text = in.wide_text(400);
    auto parsed = ado::parse_oledb(text);
    if (!parsed) return 0;
    for (const auto &p : *parsed) FUZZ_CHECK(!p.keyword.empty());
    auto again = ado::parse_oledb(write(*parsed));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(*again, *parsed));
    pairs = *parsed;
  }
  const std::wstring *user = ado::find_property(pairs, L"User ID");
  const std::wstring *password = ado::find_property(pairs, L"Password");
  const std::wstring *catalog = ado::find_property(pairs, L"Initial Catalog");
  check_odbc(catalog ? *catalog : L"", user ? *user : L"", password ? *password : L"");
  return 0;
}
