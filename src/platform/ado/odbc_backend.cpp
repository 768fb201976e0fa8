// The SQL Server provider's backend: an ODBC connection, its results read into row sets.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include <hostkit/compat.h>

#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/number_text.h"
#include "platform/ado/odbc_api.h"
#include "platform/ado/text_rules.h"

namespace hostkit::platform::ado {
namespace {

using odbc::SqlType;

std::u16string utf16(std::wstring_view text) { return hostkit::compat::to_utf16(text); }
std::wstring wide(std::u16string_view text) { return hostkit::compat::from_utf16(text); }

// The HRESULT an OLE DB provider gives for a SQLSTATE. A refused login is 28000, but some drivers
// (psqlODBC) report it as a failed connection (08001) with the server's text.
HRESULT result_for(const std::string &state, const std::wstring &message, bool connecting) {
  // Code 28P01 is PostgreSQL's own state for a wrong password. The order of these tests matters:
  // refused logins and time-outs must be recognised before the broad connection test below turns
  // what remains into E_FAIL.
  if (state == "28000" || state == "28P01") return DB_SEC_E_AUTH_FAILED;
  // The message text is searched only while connecting; later, a command's error could contain the
  // same words without a login having failed.
  if (connecting && (message.find(L"authentication failed") != std::wstring::npos || message.find(L"Login failed") != std::wstring::npos))
    return DB_SEC_E_AUTH_FAILED;
  if (state == "HYT00" || state == "HYT01") return DB_E_ABORTLIMITREACHED;
  // Class 08 covers connection failures and IM the driver manager's own errors, such as IM002 for
  // an unknown data source.
  if (connecting || state.rfind("08", 0) == 0 || state.rfind("IM", 0) == 0) return E_FAIL;
  if (state == "42S02") return DB_E_NOTABLE;
  if (state.rfind("23", 0) == 0) return static_cast<HRESULT>(0x80040E2Fu);  // DB_E_INTEGRITYVIOLATION
  return DB_E_ERRORSINCOMMAND;
}

// The message goes through scrub_secrets before it is classified or raised. Only the opening of a
// connection passes a secret.
[[noreturn]] void raise_odbc(const odbc::Error &e, bool connecting, std::wstring_view secret = {}) {
  const std::wstring message = scrub_secrets(wide(e.message()), secret);
  raise(result_for(e.sqlstate(), message, connecting), message, L"Microsoft OLE DB Provider for SQL Server");
}

DataTypeEnum ado_type(SqlType t) {
  switch (t) {
    case SqlType::Char: return adChar;
    case SqlType::VarChar: return adVarChar;
    case SqlType::LongVarChar: return adLongVarChar;
    case SqlType::WChar: return adWChar;
    case SqlType::WVarChar: return adVarWChar;
    case SqlType::WLongVarChar: return adLongVarWChar;
    case SqlType::Decimal: return adDecimal;
    case SqlType::Numeric: return adNumeric;
    case SqlType::TinyInt: return adUnsignedTinyInt;
    case SqlType::SmallInt: return adSmallInt;
    case SqlType::Integer: return adInteger;
    case SqlType::BigInt: return adBigInt;
    case SqlType::Bit: return adBoolean;
    case SqlType::Real: return adSingle;
    case SqlType::Double: return adDouble;
    case SqlType::Date: return adDBDate;
    case SqlType::Time: return adDBTime;
    case SqlType::Timestamp: return adDBTimeStamp;
    case SqlType::Binary: return adBinary;
    case SqlType::VarBinary: return adVarBinary;
    case SqlType::LongVarBinary: return adLongVarBinary;
    case SqlType::Guid: return adGUID;
    case SqlType::Other: return adVarWChar;
  }
  // Reached only by a value outside the enumeration. With no default label, the compiler can warn
  // when a new SqlType has no case.
  return adVarWChar;
}

// Builds the rows of a result as ADO's SQL Server provider types them.
class RowSetSink final : public odbc::RowSink {
 public:
  explicit RowSetSink(RowSet &out) : out_(out) {}

  void columns(const std::vector<odbc::ColumnInfo> &columns) override {
    // The types are kept beside the output columns because current_type needs the ODBC type of
    // each cell. The cells are not cleared, so the RowSet must come in without any.
    types_.clear();
    out_.columns.clear();
    for (const auto &c : columns) {
      Column column;
      column.name = wide(c.name);
      column.type = ado_type(c.type);
      // Drivers may report very large sizes for long types; capping at the largest 32-bit signed
      // value keeps the number positive.
      column.defined_size = static_cast<ADO_LONGPTR>(c.size > 0x7FFFFFFF ? 0x7FFFFFFF : c.size);
      // For these types the reported size is the precision: decimal(18,4) arrives as size 18 and
      // digits 4. Both are limited to what an unsigned char holds.
      if (c.type == SqlType::Decimal || c.type == SqlType::Numeric) {
        column.precision = static_cast<unsigned char>(c.size > 255 ? 255 : c.size);
        column.scale = static_cast<unsigned char>(c.digits < 0 ? 0 : c.digits > 255 ? 255 : c.digits);
      }
      out_.columns.push_back(std::move(column));
      types_.push_back(c.type);
    }
  }
  void null_value() override {
    _variant_t v;
    v.vt = VT_NULL;
    push(std::move(v));
  }
  void integer_value(long long value) override {
    _variant_t v;
    // The variant takes the column's own width. The type must be looked up before push, which
    // moves the position on to the next cell.
    switch (current_type()) {
      case SqlType::TinyInt: v.vt = VT_UI1; v.bVal = static_cast<BYTE>(value); break;
      case SqlType::SmallInt: v.vt = VT_I2; v.iVal = static_cast<SHORT>(value); break;
      case SqlType::Integer: v.vt = VT_I4; v.lVal = static_cast<LONG>(value); break;
      default: v.vt = VT_I8; v.llVal = value; break;
    }
    push(std::move(v));
  }
  void bit_value(bool value) override { push(_variant_t(value)); }
  void real_value(double value) override {
    if (current_type() == SqlType::Real) push(_variant_t(static_cast<float>(value)));
    else push(_variant_t(value));
  }
  void time_value(const odbc::Timestamp &t) override {
    COleDateTime when(t.year, t.month, t.day, t.hour, t.minute, t.second);
    // A date that COleDateTime can't represent becomes a null rather than failing the whole
    // result. The null still fills the cell, so later cells keep their columns.
    if (when.GetStatus() != COleDateTime::valid) {
      null_value();
      return;
    }
    double value = when.m_dt;
    const double fraction = t.nanoseconds / 86400e9;
    // In an OLE date the day is signed but the time of day is a magnitude: -1.25 is 06:00 on
    // 1899-12-29. Half a second is about 0.0000058 of a day and must move the value away from
    // zero, giving -1.2500058; adding it would make the time earlier.
    value += value < 0 ? -fraction : fraction;
    push(_variant_t(value, VT_DATE));
  }
  void binary_value(const unsigned char *data, std::size_t size) override {
    _variant_t v;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!v.parray) _com_issue_error(E_OUTOFMEMORY);
    if (size) std::memcpy(v.parray->pvData, data, size);
    // The type is set only after the array exists, so if the allocation fails the variant is still
    // empty when it is destroyed.
    v.vt = VT_ARRAY | VT_UI1;
    push(std::move(v));
  }
  void text_value(std::u16string_view text) override {
    std::wstring value = wide(text);
    const SqlType type = current_type();
    // Decimals come as text from the ODBC layer. An exact parse gives a decimal, an inexact one a
    // double, and text that doesn't parse is kept as a string.
    if (type == SqlType::Decimal || type == SqlType::Numeric) {
      auto parsed = parse_number(value, L".");
      if (parsed && parsed->exact) {
        push(_variant_t(parsed->decimal));
        return;
      }
      if (parsed) {
        push(_variant_t(parsed->real));
        return;
      }
    } else if (type == SqlType::Guid) {
      // GUIDs are given in upper case and in braces, so ab12-... becomes {AB12-...}; braces
      // already present are not doubled.
      for (auto &c : value) c = static_cast<wchar_t>(std::towupper(c));
      if (value.empty() || value.front() != L'{') value = L"{" + value + L"}";
    }
    push(_variant_t(value.c_str()));
  }

 private:
  // The column follows from the number of cells stored so far: with 3 columns and 7 cells, 7 % 3 =
  // 1, the second column. This holds only if each cell causes exactly one push, and it needs at
  // least one column.
  SqlType current_type() const { return types_[out_.cells.size() % types_.size()]; }
  void push(_variant_t &&v) { out_.cells.push_back(std::move(v)); }

  RowSet &out_;
  std::vector<SqlType> types_;
};

class OdbcBackend final : public Backend {
 public:
  explicit OdbcBackend(std::unique_ptr<odbc::Connection> connection) : c_(std::move(connection)) {
    try {
      dbms_ = wide(c_->dbms_name());
    } catch (const odbc::Error &) {
      dbms_.clear();
    }
  }

  bool execute(std::wstring_view command, const std::vector<std::wstring> &parameters, long timeout, RowSet *rows,
               long *affected) override {
    try {
      std::vector<std::u16string> bound;
      for (const auto &p : parameters) bound.push_back(utf16(p));
      if (!rows) return c_->execute(utf16(command), &bound, timeout, nullptr, affected);
      RowSetSink sink(*rows);
      return c_->execute(utf16(command), &bound, timeout, &sink, affected);
    } catch (const odbc::Error &e) {
      raise_odbc(e, false);
    }
  }

  RowSet tables(long timeout) override {
    RowSet raw;
    try {
      RowSetSink sink(raw);
      c_->tables(timeout, sink);
    } catch (const odbc::Error &e) {
      raise_odbc(e, false);
    }
    // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS -> the OLE DB names.
    RowSet out;
    out.columns = tables_schema_columns();
    const std::size_t width = raw.columns.size();
    // With fewer than five columns the rows can't be mapped, so the result keeps its column
    // definitions and has no rows.
    if (width < 5) return out;
    // Cells lie row after row, so row r starts at r * width. Columns beyond the fifth are skipped:
    // with a width of 6, row 2 starts at cell 12 and cell 17 is left out.
    for (std::size_t r = 0; r < raw.row_count(); ++r)
      for (std::size_t c = 0; c < 5; ++c) out.cells.push_back(raw.cells[r * width + c]);
    return out;
  }

  std::wstring dbms_name() override { return dbms_; }

  std::wstring quote_identifier(std::wstring_view name) override {
    // The driver is asked once and the answer is kept for later names.
    if (quote_.empty()) {
      try {
        quote_ = wide(c_->identifier_quote());
      } catch (const odbc::Error &) {
        quote_ = L"\"";
      }
      // ODBC reports a single blank when quoting isn't supported; the standard double quote is
      // used then and when the call fails.
      if (quote_.empty() || quote_ == L" ") quote_ = L"\"";
    }
    const wchar_t open = quote_[0];
    const wchar_t close = open == L'[' ? L']' : open;
    return enclosed(name, open, close);
  }

  void begin_transaction() override {
    try {
      // ODBC has no begin call. With autocommit off, the next statement opens the transaction.
      c_->set_autocommit(false);
    } catch (const odbc::Error &e) {
      raise_odbc(e, false);
    }
  }

  void end_transaction(bool commit) override {
    try {
      // The order matters: switching autocommit on first would commit the work, and a requested
      // rollback would come too late.
      c_->end_transaction(commit);
      c_->set_autocommit(true);
    } catch (const odbc::Error &e) {
      raise_odbc(e, false);
    }
  }

 private:
  std::unique_ptr<odbc::Connection> c_;
  std::wstring dbms_;
  std::wstring quote_;
};

}  // namespace

std::unique_ptr<Backend> open_odbc(const std::wstring &connection_string, long login_timeout, std::wstring_view secret) {
  std::u16string text = utf16(connection_string);
  try {
    auto connection = odbc::Connection::connect(text, login_timeout);
    // This copy of the connection string is wiped on both paths; connect wipes the one it makes
    // for itself. In the handler this must precede raise_odbc, which doesn't return.
    std::fill(text.begin(), text.end(), u'\0');
    return std::make_unique<OdbcBackend>(std::move(connection));
  } catch (const odbc::Error &e) {
    std::fill(text.begin(), text.end(), u'\0');
    raise_odbc(e, true, secret);
  }
}

std::vector<Column> tables_schema_columns() {
  // The order matches the first five columns of SQLTables, because OdbcBackend::tables copies
  // cells by position.
  std::vector<Column> columns(5);
  columns[0] = {L"TABLE_CATALOG", adVarWChar, 128};
  columns[1] = {L"TABLE_SCHEMA", adVarWChar, 128};
  columns[2] = {L"TABLE_NAME", adVarWChar, 128};
  columns[3] = {L"TABLE_TYPE", adVarWChar, 32};
  columns[4] = {L"DESCRIPTION", adVarWChar, 255};
  return columns;
}

}  // namespace hostkit::platform::ado
