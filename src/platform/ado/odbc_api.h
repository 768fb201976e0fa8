#pragma once
// A narrow C++ face of unixODBC's wide-character calls. The ODBC headers define Windows type
// names of their own (WCHAR, DWORD, LPWSTR, ...) that differ from the library's, so they are
// included only by odbc_api.cpp; this header speaks standard C++ only.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::platform::odbc {

// A failed call: the first diagnostic record's SQLSTATE and message (all records' messages
// joined by a line feed).
class Error : public std::runtime_error {
 public:
  Error(std::string sqlstate, std::u16string message)
      : std::runtime_error("ODBC error " + sqlstate), sqlstate_(std::move(sqlstate)), message_(std::move(message)) {}
  const std::string &sqlstate() const { return sqlstate_; }
  const std::u16string &message() const { return message_; }

 private:
  std::string sqlstate_;
  std::u16string message_;
};

enum class SqlType {
  Char, VarChar, LongVarChar, WChar, WVarChar, WLongVarChar, Decimal, Numeric, TinyInt, SmallInt,
  Integer, BigInt, Bit, Real, Double, Date, Time, Timestamp, Binary, VarBinary, LongVarBinary, Guid, Other
};

struct ColumnInfo {
  std::u16string name;
  SqlType type = SqlType::Other;
  std::uint64_t size = 0;  // the column size the driver reports
  int digits = 0;          // decimal digits (scale)
};

struct Timestamp {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  std::uint32_t nanoseconds = 0;
};

// Receives a result: the columns once, then every cell row by row.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void columns(const std::vector<ColumnInfo> &columns) = 0;
  virtual void null_value() = 0;
  virtual void integer_value(long long value) = 0;  // TinyInt, SmallInt, Integer, BigInt
  virtual void bit_value(bool value) = 0;
  virtual void real_value(double value) = 0;        // Real, Double
  virtual void time_value(const Timestamp &value) = 0;  // Date, Time, Timestamp
  virtual void binary_value(const unsigned char *data, std::size_t size) = 0;
  virtual void text_value(std::u16string_view value) = 0;  // everything else, as the driver writes it
};

class Connection {
 public:
  // Connects without prompting; login_timeout_seconds 0 waits as long as the driver does.
  // Throws Error.
  static std::unique_ptr<Connection> connect(std::u16string_view connection_string, long login_timeout_seconds);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Runs one command. With a sink, the first result that has columns is delivered to it and the
  // answer is true; later results are read and dropped, so errors of the whole batch surface.
  // affected receives the row count of the last result that reports one, or -1.
  bool execute(std::u16string_view command, long timeout_seconds, RowSink *sink, long *affected);
  // SQLTables with no restriction, delivered to the sink (TABLE_CAT, TABLE_SCHEM, TABLE_NAME,
  // TABLE_TYPE, REMARKS).
  void tables(long timeout_seconds, RowSink &sink);
  std::u16string dbms_name();
  std::u16string identifier_quote();
  void set_autocommit(bool on);
  void end_transaction(bool commit);

 private:
  struct Handles;
  explicit Connection(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> h_;
};

}  // namespace hostkit::platform::odbc
