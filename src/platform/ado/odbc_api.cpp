// unixODBC calls (wide-character forms, UTF-16). Only this file includes the ODBC headers.
#include "platform/ado/odbc_api.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <algorithm>

namespace hostkit::platform::odbc {
namespace {

// Text crosses the ODBC boundary by casting pointers between char16_t and SQLWCHAR. If unixODBC
// were built with a four-byte SQLWCHAR, those casts would misread each buffer, so the build stops
// here instead.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

// ODBC declares its input strings non-const although it only reads them, hence the const_cast.
// Pass it input arguments only.
SQLWCHAR *w(const char16_t *text) { return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(text)); }

// One ODBC environment for the process, made on first use and kept to the end.
SQLHENV environment() {
  // A function-local static is initialised once even when several threads arrive together. If the
  // lambda throws, the static stays uninitialised and the next call tries again.
  static SQLHENV env = [] {
    SQLHENV e = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e))) throw Error("HY001", u"cannot allocate an ODBC environment");
    // The version must be declared before a connection handle is allocated from the environment;
    // the driver manager refuses that allocation otherwise.
    SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
    return e;
  }();
  return env;
}

// Turns the diagnostics held on a handle into an Error. It must run before another ODBC call on
// the same handle, since such a call discards the records. The fallback state is used when the
// driver left no SQLSTATE.
[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char *fallback_state = "HY000") {
  std::string first_state;
  std::u16string message;
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, text, 1024, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // The SQLSTATE comes from the first record that has one, while the messages of up to eight
    // records are joined.
    if (first_state.empty())
      for (int i = 0; i < 5 && state[i]; ++i) first_state.push_back(static_cast<char>(state[i]));
    // The driver reports the full message length even when it cut the text. A 3000-character
    // message leaves 1023 characters plus a terminator in the buffer, so the length is capped
    // before it is used to read.
    if (length > 1023) length = 1023;
    if (!message.empty()) message.push_back(u'\n');
    message.append(reinterpret_cast<const char16_t *>(text), static_cast<std::size_t>(length));
  }
  if (first_state.empty()) first_state = fallback_state;
  if (message.empty()) message = u"the ODBC call failed without a diagnostic";
  throw Error(first_state, message);
}

// SQL_NO_DATA passes without an error because it is an ordinary answer from fetches,
// SQLMoreResults and commands that touch no rows. Callers that can receive it have to test for it
// themselves.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(type, handle);
}

// Both the ODBC 2 and ODBC 3 codes for dates and times are accepted, as drivers may report either.
// A code not listed becomes Other, which deliver reads as text.
SqlType sql_type(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR: return SqlType::Char;
    case SQL_VARCHAR: return SqlType::VarChar;
    case SQL_LONGVARCHAR: return SqlType::LongVarChar;
    case SQL_WCHAR: return SqlType::WChar;
    case SQL_WVARCHAR: return SqlType::WVarChar;
    case SQL_WLONGVARCHAR: return SqlType::WLongVarChar;
    case SQL_DECIMAL: return SqlType::Decimal;
    case SQL_NUMERIC: return SqlType::Numeric;
    case SQL_TINYINT: return SqlType::TinyInt;
    case SQL_SMALLINT: return SqlType::SmallInt;
    case SQL_INTEGER: return SqlType::Integer;
    case SQL_BIGINT: return SqlType::BigInt;
    case SQL_BIT: return SqlType::Bit;
    case SQL_REAL: return SqlType::Real;
    case SQL_FLOAT: case SQL_DOUBLE: return SqlType::Double;
    case SQL_TYPE_DATE: case SQL_DATE: return SqlType::Date;
    case SQL_TYPE_TIME: case SQL_TIME: return SqlType::Time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return SqlType::Timestamp;
    case SQL_BINARY: return SqlType::Binary;
    case SQL_VARBINARY: return SqlType::VarBinary;
    case SQL_LONGVARBINARY: return SqlType::LongVarBinary;
    case SQL_GUID: return SqlType::Guid;
    default: return SqlType::Other;
  }
}

}  // namespace

// Owns the raw handles. Because each is stored here as soon as it is allocated, an exception
// part-way through connect releases exactly what exists so far.
struct Connection::Handles {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;  // one statement handle, reused for every command
  long stmt_timeout = -1;          // the query time-out last set on stmt
  bool connected = false;

  // The order is fixed by ODBC: the statement goes before the connection is closed, and a
  // connection handle can be freed only once it is disconnected.
  ~Handles() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
};

Connection::Connection(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}
// Defined here because destroying the unique_ptr needs the complete Handles type, which the header
// only declares.
Connection::~Connection() = default;

std::unique_ptr<Connection> Connection::connect(std::u16string_view connection_string, long login_timeout) {
  SQLHENV env = environment();
  auto h = std::make_unique<Handles>();
  // No connection handle exists yet if this fails, so the diagnostics are read from the
  // environment.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &h->dbc))) fail(SQL_HANDLE_ENV, env, "HY001");
  // The login time-out has effect only if set before connecting. Its result is ignored, so a
  // driver without support for it can still connect.
  if (login_timeout > 0)
    SQLSetConnectAttrW(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout)), 0);
  std::u16string text(connection_string);
  SQLWCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc = SQLDriverConnectW(h->dbc, nullptr, w(text.c_str()), static_cast<SQLSMALLINT>(text.size()), out, 1024,
                                         &out_length, SQL_DRIVER_NOPROMPT);
  // The completed string may hold the password: wipe both copies.
  std::memset(out, 0, sizeof out);
  std::fill(text.begin(), text.end(), u'\0');
  // This check follows the wiping because fail throws. Clearing local memory leaves the handle's
  // diagnostics intact, so they can still be read here.
  if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_DBC, h->dbc, "08001");
  // Set before the statement is allocated, so that a failure there still disconnects.
  h->connected = true;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &h->stmt))) fail(SQL_HANDLE_DBC, h->dbc, "HY001");
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Connection>(new Connection(std::move(h)));
}

namespace {

// Reads every row of the current result into the sink.
void deliver(SQLHSTMT stmt, SQLSMALLINT column_count, RowSink &sink) {
  std::vector<ColumnInfo> columns(static_cast<std::size_t>(column_count));
  for (SQLSMALLINT c = 1; c <= column_count; ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    check(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name, 256, &name_length, &type, &size, &digits, &nullable),
          SQL_HANDLE_STMT, stmt);
    if (name_length > 255) name_length = 255;
    // ODBC numbers columns from 1, the vector from 0.
    ColumnInfo &info = columns[static_cast<std::size_t>(c - 1)];
    info.name.assign(reinterpret_cast<const char16_t *>(name), static_cast<std::size_t>(name_length));
    info.type = sql_type(type);
    info.size = size;
    info.digits = digits;
  }
  // Sent before the first fetch, so a result without rows still gives its columns.
  sink.columns(columns);

  std::u16string text;
  std::vector<unsigned char> bytes;
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    check(rc, SQL_HANDLE_STMT, stmt);
    // Columns are read in ascending order and each one to its end, since many drivers let
    // SQLGetData move only forward within a row.
    for (SQLSMALLINT c = 1; c <= column_count; ++c) {
      const auto column = static_cast<SQLUSMALLINT>(c);
      SQLLEN indicator = 0;
      switch (columns[static_cast<std::size_t>(c - 1)].type) {
        // All integer widths are fetched as 64 bits; the sink narrows them by the column's type.
        case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Integer: case SqlType::BigInt: {
          SQLBIGINT v = 0;
          check(SQLGetData(stmt, column, SQL_C_SBIGINT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt);
          if (indicator == SQL_NULL_DATA) sink.null_value(); else sink.integer_value(v);
          break;
        }
        case SqlType::Bit: {
          SQLCHAR v = 0;
          check(SQLGetData(stmt, column, SQL_C_BIT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt);
          if (indicator == SQL_NULL_DATA) sink.null_value(); else sink.bit_value(v != 0);
          break;
        }
        case SqlType::Real: case SqlType::Double: {
          SQLDOUBLE v = 0;
          check(SQLGetData(stmt, column, SQL_C_DOUBLE, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt);
          if (indicator == SQL_NULL_DATA) sink.null_value(); else sink.real_value(v);
          break;
        }
        case SqlType::Date: case SqlType::Time: case SqlType::Timestamp: {
          SQL_TIMESTAMP_STRUCT v{};
          // One C type serves dates, times and timestamps: the driver converts and sets the time
          // fields of a plain date to zero.
          check(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt);
          if (indicator == SQL_NULL_DATA) {
            sink.null_value();
          } else {
            Timestamp t;
            // For a time column the driver fills in the current date. Skipping those fields keeps
            // Timestamp's default day, so 08:30 becomes 1899-12-30 08:30, which is a pure time of
            // day as an OLE date.
            if (columns[static_cast<std::size_t>(c - 1)].type != SqlType::Time) {
              t.year = v.year;
              t.month = v.month;
              t.day = v.day;
            }
            t.hour = v.hour;
            t.minute = v.minute;
            t.second = v.second;
            t.nanoseconds = v.fraction;
            sink.time_value(t);
          }
          break;
        }
        case SqlType::Binary: case SqlType::VarBinary: case SqlType::LongVarBinary: {
          bytes.clear();
          unsigned char chunk[4096];
          bool null = false;
          for (;;) {
            rc = SQLGetData(stmt, column, SQL_C_BINARY, chunk, sizeof chunk, &indicator);
            if (rc == SQL_NO_DATA) break;
            check(rc, SQL_HANDLE_STMT, stmt);
            if (indicator == SQL_NULL_DATA) {
              null = true;
              break;
            }
            // The indicator gives the bytes that were left before this call, not the bytes copied.
            // A 10000-byte value reports 10000, 5904 and 1808, so the pieces taken are 4096, 4096
            // and 1808. SQL_NO_TOTAL means the driver can't tell the length, and the chunk is
            // full.
            const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(sizeof chunk));
            const std::size_t got = more ? sizeof chunk : static_cast<std::size_t>(indicator);
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (!more) break;
          }
          if (null) sink.null_value(); else sink.binary_value(bytes.data(), bytes.size());
          break;
        }
        // Character types, decimals, GUIDs and unknown types arrive as text, so no digits of a
        // decimal are lost to a double here.
        default: {
          text.clear();
          SQLWCHAR chunk[1024];
          constexpr SQLLEN chunk_bytes = sizeof chunk;
          bool null = false;
          for (;;) {
            rc = SQLGetData(stmt, column, SQL_C_WCHAR, chunk, chunk_bytes, &indicator);
            if (rc == SQL_NO_DATA) break;
            check(rc, SQL_HANDLE_STMT, stmt);
            if (indicator == SQL_NULL_DATA) {
              null = true;
              break;
            }
            // As for binary data, but each chunk ends in a terminator that uses one of its 1024
            // units. A text of 3000 units reports 6000 bytes, then 3954, then 1908; the first two
            // exceed 2046 and give 1023 units each, the last gives 954.
            const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                              (indicator == SQL_NO_TOTAL || indicator > chunk_bytes - static_cast<SQLLEN>(sizeof(SQLWCHAR)));
            const std::size_t units = more ? 1023 : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
            text.append(reinterpret_cast<const char16_t *>(chunk), units);
            if (!more) break;
          }
          if (null) sink.null_value(); else sink.text_value(text);
          break;
        }
      }
    }
  }
}

// Closes the statement's cursor whatever happens, so the handle serves the next command.
struct CursorCloser {
  SQLHSTMT stmt;
  // SQL_CLOSE also discards results not yet read and does nothing harmful when no cursor is open.
  ~CursorCloser() { SQLFreeStmt(stmt, SQL_CLOSE); }
};

}  // namespace

bool Connection::execute(std::u16string_view command, long timeout, RowSink *sink, long *affected) {
  SQLHSTMT stmt = h_->stmt;
  // The attribute stays on the reused statement, so it is set only when the value changes.
  // Negative values are sent as 0, which in ODBC means no limit.
  if (timeout != h_->stmt_timeout) {
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout < 0 ? 0 : timeout)), 0);
    h_->stmt_timeout = timeout;
  }
  std::u16string text(command);
  // Declared before the command runs, so the cursor is closed even if the sink throws. A failed
  // call's diagnostics are already copied into the Error by then.
  CursorCloser closer{stmt};
  SQLRETURN rc = SQLExecDirectW(stmt, w(text.c_str()), static_cast<SQLINTEGER>(text.size()));
  check(rc, SQL_HANDLE_STMT, stmt);
  bool delivered = false;
  // Stays -1 unless a result without columns reports a count. For an INSERT of 3 rows, a SELECT
  // and an UPDATE of 2 rows, it becomes 3 and then 2, and the caller receives 2.
  long count = -1;
  if (rc != SQL_NO_DATA) {
    for (;;) {
      SQLSMALLINT columns = 0;
      check(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt);
      if (columns > 0) {
        if (sink && !delivered) {
          deliver(stmt, columns, *sink);
          delivered = true;
        }
      } else {
        SQLLEN rows = -1;
        if (SQL_SUCCEEDED(SQLRowCount(stmt, &rows)) && rows >= 0) count = static_cast<long>(rows);
      }
      // Moving on drops rows that were not fetched. An error in a later statement of the batch
      // shows up here, possibly after the sink has already received rows.
      rc = SQLMoreResults(stmt);
      if (rc == SQL_NO_DATA) break;
      check(rc, SQL_HANDLE_STMT, stmt);
    }
  } else {
    // ODBC 3 answers SQL_NO_DATA when an UPDATE or DELETE matched no rows, so the count is a known
    // 0 rather than -1.
    count = 0;
  }
  if (affected) *affected = count;
  return delivered;
}

void Connection::tables(long timeout, RowSink &sink) {
  SQLHSTMT stmt = h_->stmt;
  if (timeout != h_->stmt_timeout) {
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout < 0 ? 0 : timeout)), 0);
    h_->stmt_timeout = timeout;
  }
  CursorCloser closer{stmt};
  check(SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_HANDLE_STMT, stmt);
  SQLSMALLINT columns = 0;
  check(SQLNumResultCols(stmt, &columns), SQL_HANDLE_STMT, stmt);
  deliver(stmt, columns, sink);
}

namespace {
std::u16string info_text(SQLHDBC dbc, SQLUSMALLINT what) {
  SQLWCHAR buf[256] = {};
  SQLSMALLINT length = 0;
  // For this call both the buffer size and the returned length are in bytes, unlike
  // SQLDescribeColW, which counts characters. A length of 20 therefore means 10 units.
  check(SQLGetInfoW(dbc, what, buf, sizeof buf, &length), SQL_HANDLE_DBC, dbc);
  std::size_t units = static_cast<std::size_t>(length) / sizeof(SQLWCHAR);
  if (units > 255) units = 255;
  return std::u16string(reinterpret_cast<const char16_t *>(buf), units);
}
}  // namespace

std::u16string Connection::dbms_name() { return info_text(h_->dbc, SQL_DBMS_NAME); }
std::u16string Connection::identifier_quote() { return info_text(h_->dbc, SQL_IDENTIFIER_QUOTE_CHAR); }

// Switching from off to on commits an open transaction, so a rollback has to come first.
void Connection::set_autocommit(bool on) {
  check(SQLSetConnectAttrW(h_->dbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0),
        SQL_HANDLE_DBC, h_->dbc);
}

void Connection::end_transaction(bool commit) {
  check(SQLEndTran(SQL_HANDLE_DBC, h_->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, h_->dbc);
}

}  // namespace hostkit::platform::odbc
