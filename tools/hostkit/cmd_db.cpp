// hostkit db: database files, settings and statements through the library's session (CDB).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/ado.h>
#include <hostkit/db.h>
#include <hostkit/text.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// One line of standard input, without its line end; a password never travels in argv.
std::wstring password_from_stdin() {
  // At end of input getline leaves the line empty, so a closed or empty standard input gives an
  // empty password, not an error.
  std::string line;
  std::getline(std::cin, line);
  // getline drops the LF alone; input with CRLF line ends would otherwise leave a CR as the last
  // character of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::wstring out = compat::from_utf8(line);
  // The conversion has to come first, since this overwrites the narrow characters it reads from.
  std::fill(line.begin(), line.end(), '\0');
  return out;
}

// SETTINGS: --ini FILE (its "DBSetting" section), or --type sqlserver|access --server S
// [--database D] [--user U] [--password-stdin].
struct SettingsOptions {
  // Optionals keep "not given" apart from "given but empty": --user "" still counts as a given
  // option in the checks below.
  std::optional<std::string> ini, type, server, database, user;
  bool password_stdin = false;

  explicit SettingsOptions(Args &args)
      : ini(args.option("--ini")), type(args.option("--type")), server(args.option("--server")), database(args.option("--database")),
        user(args.option("--user")), password_stdin(args.flag("--password-stdin")) {}
  // Lets db create refuse every connection setting while it still accepts --password-stdin, which
  // is why that flag is left out here.
  bool any_but_password() const { return ini || type || server || database || user; }
};

// The two forms of SETTINGS exclude each other: with --ini everything comes from the file,
// otherwise --type and --server are required and the rest may be missing. A combination that does
// not fit throws UsageError before any connection is tried.
DBSetting settings_from(const SettingsOptions &o) {
  if (o.ini) {
    if (o.type || o.server || o.database || o.user || o.password_stdin) throw UsageError("--ini takes no other settings");
    return CMyUsing::GetDBSet(wide_arg(*o.ini));
  }
  if (!o.type) throw UsageError("give the settings: --ini FILE, or --type sqlserver|access --server S");
  if (*o.type != "sqlserver" && *o.type != "access") throw UsageError("--type is sqlserver or access");
  if (!o.server) throw UsageError("--type needs --server");
  DBSetting s;
  // Standard input is read after all the option checks, so a wrong command line fails at once and
  // does not wait for a password.
  const std::wstring secret = o.password_stdin ? password_from_stdin() : std::wstring();
  // A missing database or user goes in as an empty string. For the access kind the server field
  // holds the path of the database file.
  s.SetInfo(compat::from_utf8(*o.server).c_str(), compat::from_utf8(o.database.value_or("")).c_str(),
            compat::from_utf8(o.user.value_or("")).c_str(), secret.c_str(), *o.type == "sqlserver" ? DBTypeSQLServer : DBTypeAccess);
  return s;
}

// The default branch matters for settings read from an INI file, whose type may be neither of the
// two; run_settings prints the number beside this name.
const char *type_name(DBType type) {
  switch (type) {
    case DBTypeSQLServer: return "sqlserver";
    case DBTypeAccess: return "access";
    default: return "unknown";
  }
}

// Why the settings do not connect, in the provider's words (passwords are never part of them).
std::string connect_failure(const DBSetting &setting) {
  // This text is what the caller gets when the attempt below ends without a _com_error.
  std::string why = "the settings name no known kind of database";
  // Paired with CoUninitialize below. The connection pointer lives inside the try block, so it is
  // released before COM is closed down, also when Open throws.
  CoInitialize(nullptr);
  try {
    _ConnectionPtr c;
    const HRESULT hr = c.CreateInstance(L"ADODB.Connection");
    // CreateInstance reports failure by its return value while Open throws; turning the first into
    // a _com_error lets one handler produce the text for both.
    if (FAILED(hr)) _com_issue_error(hr);
    // The user and password arguments stay empty, so the connection string is the one source of
    // the settings.
    c->Open(_bstr_t(hostkit::db::ConnectionString(setting).c_str()), L"", L"", adConnectUnspecified);
  } catch (const _com_error &e) {
    why = e.Description().length() ? narrow_text(e.Description()) : narrow_text(e.ErrorMessage());
  }
  CoUninitialize();
  return why;
}

// The provider's own description is preferred; when it is empty, the general message for the
// HRESULT is used, so the user does not get a blank reason.
std::string error_text(const _com_error &e) {
  return e.Description().length() ? narrow_text(e.Description()) : narrow_text(e.ErrorMessage());
}

// A value as one cell of a tab-separated line: backslash, tab, CR and LF written \\ \t \r \n.
std::string cell(const CString &value) {
  // Escaping the backslash itself keeps the output reversible: a real tab becomes \t, while a
  // backslash followed by the letter t becomes \\t, so a reader can tell them apart.
  std::string out;
  for (char c : narrow_text(value)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// InitDataBase is used as a plain yes or no, so on failure connect_failure opens the connection a
// second time just to learn the reason. The cast is there because SetDBSet takes a non-const
// pointer; in both callers the setting outlives the CDB.
int connect(CDB &db, const DBSetting &setting) {
  db.SetDBSet(const_cast<DBSetting *>(&setting));
  if (db.InitDataBase()) return kSuccess;
  std::fprintf(stderr, "hostkit db: cannot connect: %s\n", connect_failure(setting).c_str());
  return kFailure;
}

// Rows are printed as they are fetched, so an error halfway leaves the header and the earlier rows
// on standard output, and the kFailure status is what marks the result as incomplete.
int run_query(const DBSetting &setting, const std::string &sql) {
  CDB db;
  if (connect(db, setting) != kSuccess) return kFailure;
  try {
    _RecordsetPtr rs;
    const HRESULT hr = rs.CreateInstance(L"ADODB.Recordset");
    if (FAILED(hr)) _com_issue_error(hr);
    // The recordset works on the connection db already holds instead of opening its own. It is
    // declared inside the try block, so it is released before db is destroyed.
    rs->Open(_variant_t(wide_arg(sql).GetString()), _variant_t(static_cast<IDispatch *>(db.m_pConnection.GetInterfacePtr())),
             adOpenKeyset, adLockReadOnly, adCmdText);
    FieldsPtr fields = rs->GetFields();
    const long count = fields->GetCount();
    // The tab goes before every column but the first, so three columns give two tabs and the line
    // has no trailing one. The row loop below does the same.
    for (long i = 0; i < count; ++i)
      std::printf("%s%s", i ? "\t" : "", cell(CString(static_cast<const wchar_t *>(fields->GetItem(_variant_t(static_cast<int>(i)))->GetName()))).c_str());
    std::printf("\n");
    // With no rows the loop body does not run and the header line alone is printed, which still
    // counts as success.
    for (; !rs->GetadoEOF(); rs->MoveNext()) {
      for (long i = 0; i < count; ++i)
        std::printf("%s%s", i ? "\t" : "", cell(CPubFuncString::VarToString(fields->GetItem(_variant_t(static_cast<int>(i)))->GetValue())).c_str());
      std::printf("\n");
    }
  } catch (const _com_error &e) {
    std::fprintf(stderr, "hostkit db: the query failed: %s\n", error_text(e).c_str());
    return kFailure;
  }
  // Output is buffered, so a write error such as a full disk may first appear at this flush; it
  // then turns into a failure status.
  return std::fflush(stdout) == 0 ? kSuccess : kFailure;
}

int run_exec(const DBSetting &setting, const std::string &sql) {
  CDB db;
  if (connect(db, setting) != kSuccess) return kFailure;
  try {
    _variant_t affected;
    db.m_pConnection->Execute(_bstr_t(wide_arg(sql).GetString()), &affected, adCmdText);
    // The count is printed if the provider returned it as a non-negative 32-bit number; -1, for
    // example, is passed over. It goes to stderr, so standard output stays empty.
    if (affected.vt == VT_I4 && affected.lVal >= 0) std::fprintf(stderr, "%d row(s) changed\n", static_cast<int>(affected.lVal));
  } catch (const _com_error &e) {
    std::fprintf(stderr, "hostkit db: the command failed: %s\n", error_text(e).c_str());
    return kFailure;
  }
  return kSuccess;
}

// The list still starts with the word "settings", so the operation is a[1] and the INI file a[2],
// three words in all.
int run_settings(const std::vector<std::string> &a, const SettingsOptions &options) {
  if (a.size() != 3) throw UsageError("db settings save|show takes an INI file");
  const std::string &op = a[1];
  const CString ini = wide_arg(a[2]);
  if (op == "save") {
    // The source may itself be --ini FILE, so "settings save new.ini --ini old.ini" copies the
    // section from one file to another.
    const DBSetting s = settings_from(options);
    if (CMyUsing::SaveDBSet(ini, s)) return kSuccess;
    std::fprintf(stderr, "hostkit db: cannot write the settings into %s\n", a[2].c_str());
    return kFailure;
  }
  if (op == "show") {
    if (options.any_but_password() || options.password_stdin) throw UsageError("db settings show takes only the INI file");
    DBSetting s = CMyUsing::GetDBSet(ini);
    // Only the first character of the password is looked at, to choose between the two words; the
    // password itself is not printed.
    std::printf("DBType\t%d (%s)\nServerName\t%s\nUserName\t%s\nPassword\t%s\nDatabaseName\t%s\n", static_cast<int>(s.m_DBType),
                type_name(s.m_DBType), narrow_text(s.m_szServer).c_str(), narrow_text(s.m_szUID).c_str(), s.m_szPwd[0] ? "(set)" : "(empty)",
                narrow_text(s.m_szDBName).c_str());
    return kSuccess;
  }
  throw UsageError("unknown db settings operation: " + op);
}

// Options are read before the positional words, as in the other sub-commands. The first word picks
// the operation, and each branch checks its word count before it touches a file, a database or
// standard input.
int run_db(Args &args) {
  const SettingsOptions options(args);
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which db operation?");
  const std::string &op = a[0];
  if (op == "create") {
    if (a.size() != 2) throw UsageError("db create takes one FILE");
    if (options.any_but_password()) throw UsageError("db create takes only --password-stdin");
    const std::wstring secret = options.password_stdin ? password_from_stdin() : std::wstring();
    std::string error;
    // On failure the error string filled by this call completes the message, in place of the path
    // from the command line.
    if (!hostkit::db::CreateDatabaseFile(compat::from_utf8(a[1]), secret, error)) {
      std::fprintf(stderr, "hostkit db: cannot create %s\n", error.c_str());
      return kFailure;
    }
    return kSuccess;
  }
  if (op == "query" || op == "exec") {
    if (a.size() != 2) throw UsageError("db " + op + " takes SETTINGS and one SQL text");
    const DBSetting s = settings_from(options);
    return op == "query" ? run_query(s, a[1]) : run_exec(s, a[1]);
  }
  if (op == "settings") return run_settings(a, options);
  throw UsageError("unknown db operation: " + op);
}

HOSTKIT_COMMAND("db", "database files, settings and statements",
                "  hostkit db create FILE [--password-stdin]          a new SQLite database file for the Access kind (mode 0600)\n"
                "  hostkit db query SETTINGS SQL                      a header line, then one tab-separated line per row\n"
                "  hostkit db exec SETTINGS SQL                       run a command (rows it returns are dropped)\n"
                "  hostkit db settings save INI SETTINGS              write the [DBSetting] section (password sealed)\n"
                "  hostkit db settings show INI                       print the section; the password as (set) or (empty)\n"
                "SETTINGS: --ini FILE (its [DBSetting] section), or\n"
                "          --type sqlserver|access --server S [--database D] [--user U] [--password-stdin]\n"
                "  (access: S is the database file; sqlserver: S is host, host,port or host\\instance, reached through\n"
                "  the ODBC driver of the setting sqlserver_driver). Cells write \\\\, \\t, \\r and \\n for those characters.\n",
                run_db);

}  // namespace
}  // namespace hostkit::cli
