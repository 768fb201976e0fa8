/*
 * Turns the properties of an ADO connection to SQL Server into an ODBC connection string. The data
 * source is first split into host, port and instance; then the driver's name decides its family,
 * and the family decides how these parts are written and which values may be put in braces. A
 * value the driver could not read back whole makes the call fail with a message instead of giving
 * a broken string. The driver name itself comes from a setting, with FreeTDS as the default.
 */
#include "platform/ado/sqlserver_odbc.h"
#include "platform/ado/text_rules.h"

#include <algorithm>
#include <cwctype>

#include <hostkit/compat/utf.h>
#include <hostkit/settings.h>

namespace hostkit::platform::ado {
namespace {

// Text of nothing but white space gives an empty string, as the first loop then runs up to the
// end.
std::wstring trim(std::wstring_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && std::iswspace(text[a])) ++a;
  while (b > a && std::iswspace(text[b - 1])) --b;
  return std::wstring(text.substr(a, b - a));
}

enum class Family { freetds, microsoft, postgresql, other };

// Looks for fragments in the lower-cased name, so a library path works as well as a registered
// name: "libtdsodbc.so" and "FreeTDS" both give freetds. The first match wins; an unknown name
// gives other, which gets no braces.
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

// Cuts the port off before the instance, so the expected order is host\instance,port:
// "tcp:db1\main,1433" gives host db1, instance main and port 1433. On false, out may be partly
// filled and should not be used.
bool parse_data_source(std::wstring_view text, DataSource &out) {
  out = DataSource{};
  std::wstring source = trim(text);
  if (source.size() > 4 && lower(source.substr(0, 4)) == L"tcp:") source = trim(source.substr(4));
  const std::size_t comma = source.find(L',');
  if (comma != std::wstring::npos) {
    out.port = trim(source.substr(comma + 1));
    source = trim(source.substr(0, comma));
    // The length limit here and the digit check below come before std::stol, which could otherwise
    // throw on letters or on a number too long for it.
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
  // These are SQL Server's names for the own machine; no resolver knows them, so they become a
  // real host name.
  if (l == L"." || l == L"(local)" || l == L"(localhost)") source = L"localhost";
  out.host = source;
  return !out.host.empty();
}

namespace {

// A value an ODBC connection string can hold without braces.
bool plain_odbc_value(std::wstring_view value) {
  // Edge spaces count as not plain because a driver may trim an unbraced value, which would change
  // a password that ends in a space.
  if (!value.empty() && (std::iswspace(value.front()) || std::iswspace(value.back()))) return false;
  return value.find_first_of(L";{}") == std::wstring_view::npos;
}

}  // namespace

bool sqlserver_odbc_string(const ConnectionProperties &properties, std::wstring_view driver, std::wstring_view user,
                           std::wstring_view password, std::wstring &out, std::wstring &error) {
  // "Data Source" takes precedence over "Server". If both are missing, an empty text is parsed,
  // which fails for want of a host and gives the error below.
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
  // A value with ";", braces or edge spaces goes in braces, for the drivers that read them
  // (psqlODBC only in the password); any other driver would split such a value, so it is refused.
  bool refused = false;
  // Writes one keyword=value; pair. The first value that cannot be written sets refused and the
  // message; later ones leave the message alone. The pair is still returned in that case, as the
  // end of the function throws the whole string away.
  auto attribute = [&](const wchar_t *keyword, std::wstring_view value) {
    if (plain_odbc_value(value)) return std::wstring(keyword) + L"=" + std::wstring(value) + L";";
    const bool braces = family == Family::freetds || family == Family::microsoft ||
                        (family == Family::postgresql && std::wstring_view(keyword) == L"PWD");
    if (!braces && !refused) {
      refused = true;
      error = std::wstring(L"The ODBC driver cannot take the value of ") + keyword +
              L": it holds ';', '{', '}' or spaces at its ends.";
    }
    return std::wstring(keyword) + L"=" + odbc_brace(value) + L";";
  };

  out = L"Driver=" + odbc_brace(driver) + L";";
  switch (family) {
    case Family::microsoft: {
      std::wstring server = source.host;
      // A port goes behind a comma, as in db1,1433, and makes the instance name redundant: the
      // name only serves to find the port.
      if (!source.port.empty()) server += L"," + source.port;
      else if (!source.instance.empty()) server += L"\\" + source.instance;
      out += attribute(L"Server", server);
      break;
    }
    case Family::freetds:
    case Family::other:
      // The instance is used only without a port; with one, the host stands alone and the port has
      // its own keyword. The port needs no attribute() call, as parse_data_source lets only digits
      // through.
      if (!source.instance.empty() && source.port.empty()) {
        out += attribute(L"Server", source.host + L"\\" + source.instance);
      } else {
        out += attribute(L"Server", source.host);
        if (!source.port.empty()) out += L"Port=" + source.port + L";";
      }
      break;
    case Family::postgresql:
      // PostgreSQL has no named instances, so an instance name plays no part here.
      out += attribute(L"Server", source.host);
      if (!source.port.empty()) out += L"Port=" + source.port + L";";
      break;
  }
  if (catalog && !catalog->empty()) out += attribute(L"Database", *catalog);
  out += attribute(L"UID", user);
  out += attribute(L"PWD", password);
  // A SQL Server bit is a Boolean; psqlODBC reports PostgreSQL's boolean as one only when asked.
  if (family == Family::postgresql) out += L"BoolsAsChar=0;";
  if (refused) {
    // The string already holds the password at this point, and clear() alone would leave its
    // characters in the buffer.
    std::fill(out.begin(), out.end(), L'\0');
    out.clear();
    return false;
  }
  return true;
}

}  // namespace hostkit::platform::ado
