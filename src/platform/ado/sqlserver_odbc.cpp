#include "platform/ado/sqlserver_odbc.h"

#include <cwctype>

#include <hostkit/compat/utf.h>
#include <hostkit/settings.h>

namespace hostkit::platform::ado {
namespace {

std::wstring lower(std::wstring_view text) {
  std::wstring out(text);
  for (auto &c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

std::wstring trim(std::wstring_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && std::iswspace(text[a])) ++a;
  while (b > a && std::iswspace(text[b - 1])) --b;
  return std::wstring(text.substr(a, b - a));
}

enum class Family { freetds, microsoft, postgresql, other };

Family family_of(std::wstring_view driver) {
  const std::wstring d = lower(driver);
  if (d.find(L"tds") != std::wstring::npos) return Family::freetds;
  if (d.find(L"psql") != std::wstring::npos || d.find(L"postgres") != std::wstring::npos) return Family::postgresql;
  if (d.find(L"msodbcsql") != std::wstring::npos || d.find(L"sql server") != std::wstring::npos) return Family::microsoft;
  return Family::other;
}

}  // namespace

std::wstring sqlserver_driver() {
  return hostkit::compat::from_utf8(hostkit::settings::value_or("sqlserver_driver", "FreeTDS"));
}

bool parse_data_source(std::wstring_view text, DataSource &out) {
  out = DataSource{};
  std::wstring source = trim(text);
  if (source.size() > 4 && lower(source.substr(0, 4)) == L"tcp:") source = trim(source.substr(4));
  const std::size_t comma = source.find(L',');
  if (comma != std::wstring::npos) {
    out.port = trim(source.substr(comma + 1));
    source = trim(source.substr(0, comma));
    if (out.port.empty() || out.port.size() > 5) return false;
    for (wchar_t c : out.port)
      if (c < L'0' || c > L'9') return false;
    const long port = std::stol(out.port);
    if (port < 1 || port > 65535) return false;
  }
  const std::size_t slash = source.find(L'\\');
  if (slash != std::wstring::npos) {
    out.instance = trim(source.substr(slash + 1));
    source = trim(source.substr(0, slash));
  }
  const std::wstring l = lower(source);
  if (l == L"." || l == L"(local)" || l == L"(localhost)") source = L"localhost";
  out.host = source;
  return !out.host.empty();
}

bool sqlserver_odbc_string(const ConnectionProperties &properties, std::wstring_view driver, std::wstring_view user,
                           std::wstring_view password, std::wstring &out, std::wstring &error) {
  const std::wstring *data_source = find_property(properties, L"Data Source");
  if (!data_source) data_source = find_property(properties, L"Server");
  DataSource source;
  if (!parse_data_source(data_source ? *data_source : L"", source)) {
    error = L"Invalid connection string attribute: Data Source '" + (data_source ? *data_source : std::wstring()) + L"'.";
    return false;
  }
  const std::wstring *catalog = find_property(properties, L"Initial Catalog");
  if (!catalog) catalog = find_property(properties, L"Database");

  const Family family = family_of(driver);
  out = L"Driver=" + odbc_brace(driver) + L";";
  switch (family) {
    case Family::microsoft: {
      std::wstring server = source.host;
      if (!source.port.empty()) server += L"," + source.port;
      else if (!source.instance.empty()) server += L"\\" + source.instance;
      out += L"Server=" + odbc_brace(server) + L";";
      break;
    }
    case Family::freetds:
    case Family::other:
      if (!source.instance.empty() && source.port.empty()) {
        out += L"Server=" + odbc_brace(source.host + L"\\" + source.instance) + L";";
      } else {
        out += L"Server=" + odbc_brace(source.host) + L";";
        if (!source.port.empty()) out += L"Port=" + source.port + L";";
      }
      break;
    case Family::postgresql:
      out += L"Server=" + odbc_brace(source.host) + L";";
      if (!source.port.empty()) out += L"Port=" + source.port + L";";
      break;
  }
  if (catalog && !catalog->empty()) out += L"Database=" + odbc_brace(*catalog) + L";";
  out += L"UID=" + odbc_brace(user) + L";PWD=" + odbc_brace(password) + L";";
  // A SQL Server bit is a Boolean; psqlODBC reports PostgreSQL's boolean as one only when asked.
  if (family == Family::postgresql) out += L"BoolsAsChar=0;";
  return true;
}

}  // namespace hostkit::platform::ado
