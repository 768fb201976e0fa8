#pragma once
// What a connection asks of its provider: run one command (reading the rows it returns whole),
// list the tables, name the server product. One backend per provider: ODBC (odbc_backend.cpp)
// and SQLite (sqlite_backend.cpp). Failures throw _com_error with the provider's message.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <hostkit/ado.h>

namespace hostkit::platform::ado {

struct Column {
  std::wstring name;
  DataTypeEnum type = adVarWChar;
  ADO_LONGPTR defined_size = 0;
  unsigned char precision = 0;
  unsigned char scale = 0;
};

// The rows of a result, read whole; cells row by row.
struct RowSet {
  std::vector<Column> columns;
  std::vector<_variant_t> cells;
  std::size_t row_count() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs one command within timeout_seconds (0: no limit). When rows is not null and the command
  // returns rows, they are read into *rows and the answer is true. affected (may be null)
  // receives the number of rows changed, or -1 when the command changes none.
  virtual bool execute(std::wstring_view command, long timeout_seconds, RowSet *rows, long *affected) = 0;
  // The tables schema rowset: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, DESCRIPTION.
  virtual RowSet tables(long timeout_seconds) = 0;
  // The product name of the server ("PostgreSQL", "Microsoft SQL Server", "SQLite").
  virtual std::wstring dbms_name() = 0;
  // A name written as an identifier of this server's SQL.
  virtual std::wstring quote_identifier(std::wstring_view name) = 0;
  virtual void begin_transaction() = 0;
  virtual void end_transaction(bool commit) = 0;
};

// The columns of the tables schema rowset, in order.
std::vector<Column> tables_schema_columns();

// Connects through unixODBC with an ODBC connection string; secret is removed from any error text.
std::unique_ptr<Backend> open_odbc(const std::wstring &connection_string, long login_timeout_seconds, std::wstring_view secret);

// Opens an existing SQLite database file (Jet provider); a file with a stored password verifier
// needs that password. busy_timeout_seconds bounds the wait for another writer's lock.
std::unique_ptr<Backend> open_sqlite(const std::wstring &path, std::wstring_view password, long busy_timeout_seconds);

}  // namespace hostkit::platform::ado

namespace hostkit::platform::ado {

// Makes a new, empty SQLite database file (mode 0600; an existing file is refused) and stores the
// password's verifier when a password is given.
bool create_sqlite_database(const std::wstring &path, std::wstring_view password, std::string &error);

}  // namespace hostkit::platform::ado
