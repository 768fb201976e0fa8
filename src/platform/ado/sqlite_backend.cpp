// The Jet provider's backend: an existing SQLite database file, opened directly.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cwctype>

#include <hostkit/compat.h>

#include "platform/ado/backend.h"
#include "platform/ado/errors.h"
#include "platform/ado/jet_password.h"
#include "platform/ado/number_text.h"

namespace hostkit::platform::ado {
namespace {

constexpr const wchar_t *kSource = L"Microsoft JET Database Engine";

std::wstring wide(const char *utf8) { return hostkit::compat::from_utf8(utf8 ? utf8 : ""); }

// What a column's declared type makes of its values.
enum class Kind { Integer, BigInt, SmallInt, TinyInt, Double, Numeric, Currency, Boolean, Date, Text, FixedText, Binary, Dynamic };

// Matches fragments of the declared type, ignoring case, so lengths and prefixes do no harm:
// "nvarchar(50)" is Text and "char(10)" FixedText. No declaration, as for an expression, means
// Dynamic; an unknown word means Text.
Kind kind_of(const char *declared) {
  if (!declared || !*declared) return Kind::Dynamic;
  std::string t(declared);
  for (auto &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto has = [&](const char *s) { return t.find(s) != std::string::npos; };
  // The order of these tests matters. "BIGINT", "SMALLINT" and "TINYINT" all contain "INT" and
  // must be caught before it, just as "VARCHAR" must come before "CHAR" further down.
  if (has("BIGINT")) return Kind::BigInt;
  if (has("SMALLINT")) return Kind::SmallInt;
  if (has("TINYINT")) return Kind::TinyInt;
  if (has("BOOL") || t == "BIT" || has("YESNO")) return Kind::Boolean;
  if (has("INT") || has("COUNTER")) return Kind::Integer;
  if (has("MONEY") || has("CURRENCY")) return Kind::Currency;
  if (has("DEC") || has("NUMERIC")) return Kind::Numeric;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Kind::Double;
  if (has("DATE") || has("TIME")) return Kind::Date;
  if (has("VARCHAR") || has("TEXT") || has("CLOB") || has("MEMO")) return Kind::Text;
  if (has("CHAR")) return Kind::FixedText;
  if (has("BLOB") || has("BINARY") || has("IMAGE")) return Kind::Binary;
  return Kind::Text;
}

// Text and Dynamic share the default. For Dynamic this is provisional: read_rows replaces it once
// it has seen a value.
DataTypeEnum ado_type(Kind k) {
  switch (k) {
    case Kind::Integer: return adInteger;
    case Kind::BigInt: return adBigInt;
    case Kind::SmallInt: return adSmallInt;
    case Kind::TinyInt: return adUnsignedTinyInt;
    case Kind::Double: return adDouble;
    case Kind::Numeric: return adNumeric;
    case Kind::Currency: return adCurrency;
    case Kind::Boolean: return adBoolean;
    case Kind::Date: return adDate;
    case Kind::FixedText: return adWChar;
    case Kind::Binary: return adLongVarBinary;
    default: return adVarWChar;
  }
}

// A default _variant_t is VT_EMPTY, which is not a database null; FieldImpl::GetActualSize, for
// one, tests for VT_NULL.
_variant_t null_variant() {
  _variant_t v;
  v.vt = VT_NULL;
  return v;
}

// The text must be fetched before its byte count, because sqlite3_column_text may convert the
// value and the count then refers to the converted form. Passing the length keeps embedded null
// characters.
_variant_t text_variant(sqlite3_stmt *s, int c) {
  const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
  const int bytes = sqlite3_column_bytes(s, c);
  const std::wstring w = hostkit::compat::from_utf8(std::string_view(text ? text : "", static_cast<std::size_t>(bytes)));
  _variant_t v;
  v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  if (!v.bstrVal) _com_issue_error(E_OUTOFMEMORY);
  v.vt = VT_BSTR;
  return v;
}

// Picks the narrowest type the column's kind allows, and widens rather than cuts. In a SmallInt
// column 12 becomes VT_I2 but 40000 VT_I4; an Integer column gives 3000000000 as VT_I8. A BigInt
// column yields VT_I8 even for 5, so its type does not change from row to row.
_variant_t integer_variant(long long value, Kind k) {
  _variant_t v;
  if (k == Kind::SmallInt && value >= SHRT_MIN && value <= SHRT_MAX) {
    v.vt = VT_I2;
    v.iVal = static_cast<SHORT>(value);
  } else if (k == Kind::TinyInt && value >= 0 && value <= 255) {
    v.vt = VT_UI1;
    v.bVal = static_cast<BYTE>(value);
  } else if (k != Kind::BigInt && value >= INT_MIN && value <= INT_MAX) {
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
  } else {
    v.vt = VT_I8;
    v.llVal = value;
  }
  return v;
}

// The value of a cell as the column's kind types it; a value stored in another class than the
// column declares keeps its own class.
_variant_t cell(sqlite3_stmt *s, int c, Kind k) {
  // Read before any other access: after sqlite3_column_text has converted a value, SQLite no
  // longer defines what this call returns.
  const int stored = sqlite3_column_type(s, c);
  if (stored == SQLITE_NULL) return null_variant();
  switch (k) {
    case Kind::Boolean:
      if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT) return _variant_t(sqlite3_column_double(s, c) != 0);
      break;
    case Kind::Double:
      if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT) return _variant_t(sqlite3_column_double(s, c));
      break;
    case Kind::Numeric:
    case Kind::Currency:
      // Numbers go through their text form, so that a stored 12.5 is parsed from "12.5" into a
      // decimal where that is exact, and into a double otherwise. Text that is not a number falls
      // through to the code for its stored class.
      if (stored == SQLITE_INTEGER || stored == SQLITE_FLOAT || stored == SQLITE_TEXT) {
        const std::wstring text = wide(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
        if (auto parsed = parse_number(text, L".")) {
          _variant_t v;
          if (parsed->exact) v = _variant_t(parsed->decimal);
          else v = _variant_t(parsed->real);
          // A value that does not fit the currency type is not an error; it falls through and is
          // returned in its stored class.
          if (k == Kind::Currency && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_CY))) return v;
          if (k == Kind::Numeric) return v;
        }
      }
      break;
    case Kind::Date:
      if (stored == SQLITE_TEXT) {
        COleDateTime when;
        const std::wstring text = wide(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
        // Text that cannot be read as a date stays text, so one bad cell does not fail the whole
        // query.
        if (when.ParseDateTime(text.c_str())) return _variant_t(when.m_dt, VT_DATE);
      }
      break;
    default:
      break;
  }
  switch (stored) {
    case SQLITE_INTEGER: return integer_variant(sqlite3_column_int64(s, c), k);
    case SQLITE_FLOAT: return _variant_t(sqlite3_column_double(s, c));
    case SQLITE_BLOB: {
      const int size = sqlite3_column_bytes(s, c);
      _variant_t v;
      v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
      if (!v.parray) _com_issue_error(E_OUTOFMEMORY);
      // SQLite returns a null pointer for an empty blob, hence the test before the copy. The
      // variant's type is set last, after the array exists.
      if (size) std::memcpy(v.parray->pvData, sqlite3_column_blob(s, c), static_cast<std::size_t>(size));
      v.vt = VT_ARRAY | VT_UI1;
      return v;
    }
    default: return text_variant(s, c);
  }
}

// Only white space and comments may follow the one statement of a command, as Jet requires.
bool only_trivia(const char *tail) {
  // SQLite compiles one statement and points the tail behind it. A tail such as " -- done" or ";"
  // passes, while " DELETE FROM t" is reported as extra text.
  const char *p = tail;
  while (*p) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      ++p;
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char *end = std::strstr(p + 2, "*/");
      if (!end) return true;  // an unterminated comment runs to the end
      p = end + 2;
    } else if (*p == ';') {
      ++p;  // a closing semicolon
    } else {
      return false;
    }
  }
  return true;
}

// Finalizes the statement on every way out, including an exception from fail(), which has already
// copied SQLite's message by then. Finalizing null does nothing.
struct Statement {
  sqlite3_stmt *s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

class SqliteBackend final : public Backend {
 public:
  // Takes over the connection and closes it in the destructor. SQLite calls progress about every
  // 4096 virtual machine steps with this object's address, so the object must stay in place while
  // the connection is open.
  explicit SqliteBackend(sqlite3 *db) : db_(db) { sqlite3_progress_handler(db_, 4096, &SqliteBackend::progress, this); }
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

  // Compiles one statement, checks that nothing follows it, and runs it to the end. It returns
  // true only when the caller asked for rows and the statement has columns; otherwise rows are
  // stepped over and dropped. Errors leave through fail() or raise().
  bool execute(std::wstring_view command, long timeout, RowSet *rows, long *affected) override {
    const std::string sql = hostkit::compat::to_utf8(command);
    Statement st;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &st.s, &tail) != SQLITE_OK) fail();
    // SQLite compiles an empty or comment-only command without an error but hands back no
    // statement.
    if (!st.s)
      raise(DB_E_ERRORSINCOMMAND, L"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.", kSource);
    if (tail && !only_trivia(tail)) raise(DB_E_ERRORSINCOMMAND, L"Characters found after end of SQL statement.", kSource);
    arm(timeout);
    // The difference of the running totals gives the count for this statement alone: 10 before and
    // 13 after an UPDATE means 3. A statement that changes no rows gives 0, where sqlite3_changes
    // would still show the previous one's count.
    const long long before = sqlite3_total_changes64(db_);
    const int columns = sqlite3_column_count(st.s);
    bool delivered = false;
    if (rows && columns > 0) {
      read_rows(st.s, columns, *rows);
      delivered = true;
    } else {
      int rc;
      while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) fail();
    }
    // Clears the deadline, or the progress callback would interrupt later work on this connection
    // after the time had passed.
    deadline_ = {};
    // A statement with result columns reports -1, also when it writes, as an INSERT with RETURNING
    // does.
    if (affected) *affected = columns > 0 ? -1 : static_cast<long>(sqlite3_total_changes64(db_) - before);
    return delivered;
  }

  // Builds the schema listing in two passes: read names and types from sqlite_master, then sort
  // and lay them out in the column order of tables_schema_columns(). The table hostkit_password is
  // left out, so callers do not see it.
  RowSet tables(long timeout) override {
    RowSet listing;
    execute(L"SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name <> 'hostkit_password'", timeout, &listing,
            nullptr);
    struct Entry {
      std::wstring type, name;
    };
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < listing.row_count(); ++r) {
      // The listing has two columns, so row r has its name in cell 2r and its type in cell 2r + 1.
      std::wstring name(listing.cells[r * 2].bstrVal, SysStringLen(listing.cells[r * 2].bstrVal));
      const std::wstring_view type(listing.cells[r * 2 + 1].bstrVal, SysStringLen(listing.cells[r * 2 + 1].bstrVal));
      std::wstring kind = type == L"view" ? L"VIEW" : (_wcsnicmp(name.c_str(), L"sqlite_", 7) == 0 ? L"SYSTEM TABLE" : L"TABLE");
      entries.push_back({std::move(kind), std::move(name)});
    }
    // Sorts by type and then by name, which puts SYSTEM TABLE before TABLE before VIEW.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
      return a.type != b.type ? a.type < b.type : a.name < b.name;
    });
    RowSet out;
    out.columns = tables_schema_columns();
    for (const auto &e : entries) {
      // Five cells per entry, in the order of tables_schema_columns(). Cells are found by
      // arithmetic on the column count, so one cell too few would shift every row after it.
      out.cells.push_back(null_variant());
      out.cells.push_back(null_variant());
      out.cells.push_back(_variant_t(e.name.c_str()));
      out.cells.push_back(_variant_t(e.type.c_str()));
      out.cells.push_back(null_variant());
    }
    return out;
  }

  std::wstring dbms_name() override { return L"SQLite"; }

  // Doubles inner quotes, so that a"b becomes "a""b" and the name cannot end early.
  std::wstring quote_identifier(std::wstring_view name) override {
    std::wstring out(1, L'"');
    for (wchar_t c : name) {
      out.push_back(c);
      if (c == L'"') out.push_back(c);
    }
    out.push_back(L'"');
    return out;
  }

  // A timeout of 0 sets no deadline, so neither the start nor the end of a transaction is
  // interrupted by the progress callback.
  void begin_transaction() override { execute(L"BEGIN", 0, nullptr, nullptr); }
  void end_transaction(bool commit) override { execute(commit ? L"COMMIT" : L"ROLLBACK", 0, nullptr, nullptr); }

 private:
  [[noreturn]] void fail() {
    // Keeps the primary code in the low byte: an extended code such as 2067 becomes 19,
    // SQLITE_CONSTRAINT. Code and message are both taken before anything else can use the
    // connection.
    const int code = sqlite3_errcode(db_) & 0xFF;
    const std::wstring message = wide(sqlite3_errmsg(db_));
    deadline_ = {};
    switch (code) {
      // The progress callback stops a statement with this code, so it is reported as a timeout.
      case SQLITE_INTERRUPT: raise(DB_E_ABORTLIMITREACHED, L"Query timeout expired", kSource);
      case SQLITE_CONSTRAINT: raise(static_cast<HRESULT>(0x80040E2Fu), message, kSource);
      case SQLITE_ERROR: raise(DB_E_ERRORSINCOMMAND, message, kSource);
      default: raise(E_FAIL, message, kSource);
    }
  }

  // Sets up the columns first, so an empty result still has names and types, then appends the
  // cells row by row.
  void read_rows(sqlite3_stmt *s, int columns, RowSet &out) {
    std::vector<Kind> kinds(static_cast<std::size_t>(columns));
    out.columns.assign(static_cast<std::size_t>(columns), Column{});
    for (int c = 0; c < columns; ++c) {
      kinds[static_cast<std::size_t>(c)] = kind_of(sqlite3_column_decltype(s, c));
      Column &column = out.columns[static_cast<std::size_t>(c)];
      column.name = wide(sqlite3_column_name(s, c));
      column.type = ado_type(kinds[static_cast<std::size_t>(c)]);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      for (int c = 0; c < columns; ++c) out.cells.push_back(cell(s, c, kinds[static_cast<std::size_t>(c)]));
    if (rc != SQLITE_DONE) fail();
    // Columns without a declared type (expressions) take the type of their first value.
    const std::size_t width = static_cast<std::size_t>(columns);
    for (std::size_t c = 0; c < width; ++c) {
      if (kinds[c] != Kind::Dynamic) continue;
      // Looks down the column for the first value that is not null: count(*) giving 7 is a VT_I4
      // and makes the column adInteger. A column of nothing but nulls keeps adVarWChar.
      for (std::size_t r = 0; r < out.row_count(); ++r) {
        const VARTYPE vt = out.cells[r * width + c].vt;
        if (vt == VT_NULL) continue;
        out.columns[c].type = vt == VT_I4 ? adInteger : vt == VT_I8 ? adBigInt : vt == VT_R8 ? adDouble
                              : vt == (VT_ARRAY | VT_UI1) ? adLongVarBinary : adVarWChar;
        break;
      }
    }
  }

  // The zero time point stands for "no deadline"; a timeout of 0 or less, in seconds, sets it.
  void arm(long timeout) {
    deadline_ = timeout > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(timeout) : std::chrono::steady_clock::time_point{};
  }

  // A C callback, so it is static and gets the object as a pointer. A nonzero result makes SQLite
  // interrupt the running statement.
  static int progress(void *self) {
    auto *me = static_cast<SqliteBackend *>(self);
    return me->deadline_ != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() > me->deadline_;
  }

  sqlite3 *db_;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

std::unique_ptr<Backend> open_sqlite(const std::wstring &path, std::wstring_view password, long busy_timeout) {
  // "\" and "/" both separate, a drive prefix goes through the drive map.
  const std::string native = hostkit::compat::to_native_path(path.c_str());
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    raise(E_FAIL, L"Could not find file '" + path + L"'.", kSource);
  sqlite3 *db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error here too, so a file that vanishes after
  // the check above is not replaced by an empty database.
  const int rc = sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. It carries the message,
    // which must be copied before the connection is closed; it is null only when memory ran out.
    const std::wstring message = db ? wide(sqlite3_errmsg(db)) : L"out of memory";
    sqlite3_close_v2(db);
    raise(E_FAIL, L"Could not open file '" + path + L"': " + message, kSource);
  }
  sqlite3_extended_result_codes(db, 0);
  // Seconds become milliseconds, capped so that the product fits an int: at most 2147483 * 1000.
  // For example, 30 gives 30000, and 0 or less means a locked database fails at once.
  sqlite3_busy_timeout(db, busy_timeout > 0 ? static_cast<int>(std::min<long>(busy_timeout, INT_MAX / 1000) * 1000) : 0);
  // A file that is not a database fails here (SQLite reads the header on first use).
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    raise(E_FAIL, L"Unrecognized database format '" + path + L"'.", kSource);
  }
  // No backend owns the connection yet, so each refusing branch has to close it before it raises.
  switch (check_password(db, password)) {
    case PasswordCheck::no_password:
    case PasswordCheck::accepted:
      break;
    case PasswordCheck::refused:
      sqlite3_close_v2(db);
      raise(DB_SEC_E_AUTH_FAILED, L"Not a valid password.", kSource);
    case PasswordCheck::unreadable:
      sqlite3_close_v2(db);
      raise(E_FAIL, L"Unrecognized database format '" + path + L"'.", kSource);
  }
  return std::make_unique<SqliteBackend>(db);
}

}  // namespace hostkit::platform::ado
