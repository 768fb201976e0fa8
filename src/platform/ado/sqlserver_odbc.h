#pragma once
// The SQL Server provider's connection properties as an ODBC connection string for the driver of
// the setting `sqlserver_driver` (environment HOSTKIT_SQLSERVER_DRIVER; default FreeTDS): a
// driver name from odbcinst.ini or the path of a driver library.
//
// "Data Source" takes the forms "host", "host,port" and "host\instance" ("." and "(local)" are
// this machine); "Initial Catalog", "User ID" and "Password" become the driver's database, user
// and password. Each driver family gets the keywords it understands: FreeTDS (Server, Port; an
// instance as host\instance), Microsoft's driver (Server=host,port or host\instance),
// psqlODBC (Server, Port; SQL Server instances do not exist there and are ignored) and any other
// (Server, Port). A value holding ";", braces or spaces at its ends is written in braces where the
// driver reads them (FreeTDS, Microsoft's driver; psqlODBC only in the password) and refused
// otherwise, so that no value can add attributes.
#include <string>
#include <string_view>

#include "platform/ado/connection_string.h"

namespace hostkit::platform::ado {

// The driver setting in force.
std::wstring sqlserver_driver();

struct DataSource {
  std::wstring host;
  std::wstring port;  // digits, or empty
  std::wstring instance;
};
// false for a port that is not a number from 1 to 65535 or an empty host.
bool parse_data_source(std::wstring_view text, DataSource &out);

// The ODBC string, or false with a message for an unusable Data Source.
bool sqlserver_odbc_string(const ConnectionProperties &properties, std::wstring_view driver, std::wstring_view user,
                           std::wstring_view password, std::wstring &out, std::wstring &error);

}  // namespace hostkit::platform::ado
