// ADO connection strings: the session's two forms, the OLE DB quoting rules, and the ODBC string
// that the SQL Server provider makes for each driver family.
#include <gtest/gtest.h>

#include <hostkit/db.h>

#include "platform/ado/connection_string.h"
#include "platform/ado/errors.h"
#include "platform/ado/sqlserver_odbc.h"

namespace {

namespace ado = hostkit::platform::ado;

// SetInfo takes the type last; here it comes first, so each call names the kind of database before
// its values.
DBSetting setting(DBType type, const wchar_t *server, const wchar_t *database, const wchar_t *user, const wchar_t *password) {
  DBSetting s;
  s.SetInfo(server, database, user, password, type);
  return s;
}

TEST(SessionConnectionString, PlainValuesGiveTheExactStrings) {
  EXPECT_EQ(hostkit::db::ConnectionString(setting(DBTypeSQLServer, L"db1,1433", L"sales", L"sa", L"pw")),
            L"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=sales;Data Source=db1,1433");
  // The tab after the first semicolon belongs to the exact text. It does no harm on the way back,
  // because the parser drops blanks around keywords.
  EXPECT_EQ(hostkit::db::ConnectionString(setting(DBTypeAccess, L"/srv/data/a.mdb", L"", L"Admin", L"")),
            L"Provider=Microsoft.Jet.OLEDB.4.0;\tData Source=/srv/data/a.mdb;User ID=Admin;Jet OleDb:Database Password=");
  // A type that is neither kind gives an empty string rather than falling back to one of the two
  // providers.
  EXPECT_EQ(hostkit::db::ConnectionString(setting(static_cast<DBType>(7), L"x", L"y", L"z", L"w")), L"");
}

TEST(SessionConnectionString, HostileValuesCannotAddKeywords) {
  // Unquoted, the semicolon in the catalog name would start a second Data Source, and the last
  // entry of a name counts, so the session would go to another server. The password tries the same
  // with Provider and also holds both quote marks.
  const std::wstring text =
      hostkit::db::ConnectionString(setting(DBTypeSQLServer, L"db1", L"x;Data Source=evil", L"sa", L"p\"w';Provider=MSDASQL"));
  auto parsed = ado::parse_oledb(text);
  ASSERT_TRUE(parsed);
  // Exactly the six keywords the builder writes; a value that broke out of its quotes would raise
  // this number.
  EXPECT_EQ(parsed->size(), 6u);
  EXPECT_EQ(*ado::find_property(*parsed, L"Data Source"), L"db1");
  EXPECT_EQ(*ado::find_property(*parsed, L"Initial Catalog"), L"x;Data Source=evil");
  EXPECT_EQ(*ado::find_property(*parsed, L"Password"), L"p\"w';Provider=MSDASQL");
  EXPECT_EQ(*ado::find_property(*parsed, L"Provider"), L"SQLOLEDB.1");
}

TEST(OledbConnectionString, ParsesTheQuotingRules) {
  // Pairs are expected in text order with duplicates kept. A quote mark doubled inside its own
  // kind of quotes stands for one, and == within a keyword stands for a literal =. Empty segments
  // between semicolons are skipped, but a segment without =, an empty keyword, an unclosed quote
  // or text after a closing quote spoils the whole string.
  struct Case {
    const wchar_t *text;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;  // empty with malformed = true
    bool malformed;
  } cases[] = {
      {L"a=1;b=2", {{L"a", L"1"}, {L"b", L"2"}}, false},
      {L"  Data Source  =  x y  ;", {{L"Data Source", L"x y"}}, false},
      {L"Provider=P;\tData Source=f", {{L"Provider", L"P"}, {L"Data Source", L"f"}}, false},
      {L"a=\"x;y\";b='it''s'", {{L"a", L"x;y"}, {L"b", L"it's"}}, false},
      {L"a=\"say \"\"hi\"\"\"", {{L"a", L"say \"hi\""}}, false},
      {L"a==b=c", {{L"a=b", L"c"}}, false},
      {L"a=;;b=", {{L"a", L""}, {L"b", L""}}, false},
      {L"a=1;a=2", {{L"a", L"1"}, {L"a", L"2"}}, false},
      {L"", {}, false},
      {L"novalue", {}, true},
      {L"=x", {}, true},
      {L"a=\"open", {}, true},
      {L"a=\"x\" y", {}, true},
  };
  for (const auto &c : cases) {
    auto parsed = ado::parse_oledb(c.text);
    if (c.malformed) {
      EXPECT_FALSE(parsed) << static_cast<const char *>(_bstr_t(c.text));
      continue;
    }
    ASSERT_TRUE(parsed) << static_cast<const char *>(_bstr_t(c.text));
    ASSERT_EQ(parsed->size(), c.pairs.size());
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
      EXPECT_EQ((*parsed)[i].keyword, c.pairs[i].first);
      EXPECT_EQ((*parsed)[i].value, c.pairs[i].second);
    }
  }
  EXPECT_EQ(*ado::find_property(*ado::parse_oledb(L"A=1;a=2"), L"a"), L"2") << "the last one counts, case ignored";
}

TEST(OledbConnectionString, QuotedValuesReadBackAsThemselves) {
  // Blanks at either end would be trimmed if left unquoted. The value holding both kinds of mark
  // needs doubling, since whichever mark encloses it also occurs inside.
  for (const wchar_t *value : {L"plain", L"", L"=x", L"a;b", L" lead", L"trail ", L"it's", L"say \"x\"", L"both ' and \" ;", L"\"", L"'"}) {
    const std::wstring quoted = ado::oledb_quote(value);
    // The pair added behind the value shows where the quoting ends: a value that ran on would
    // swallow it, and one that ended early would split, so the count would not be 2.
    auto parsed = ado::parse_oledb(L"k=" + quoted + L";next=1");
    ASSERT_TRUE(parsed) << static_cast<const char *>(_bstr_t(quoted.c_str()));
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].value, value);
  }
  EXPECT_EQ(ado::oledb_quote(L"plain"), L"plain") << "no quotes where none are needed";
}

TEST(SqlServerOdbc, DataSourceForms) {
  // The accepted form is an optional tcp: prefix, a host, then an instance after a backslash or a
  // port after a comma. A dot and (local) both mean localhost. Ports run from 1 to 65535 and must
  // be all digits, so 0, 65536 and 14x are refused.
  struct Case {
    const wchar_t *text;
    bool ok;
    const wchar_t *host, *port, *instance;
  } cases[] = {
      {L"db1", true, L"db1", L"", L""},
      {L"db1,1433", true, L"db1", L"1433", L""},
      {L" db1 , 1433 ", true, L"db1", L"1433", L""},
      {L"db1\\SQLEXPRESS", true, L"db1", L"", L"SQLEXPRESS"},
      {L".", true, L"localhost", L"", L""},
      {L"(local)\\X", true, L"localhost", L"", L"X"},
      {L"tcp:10.0.0.5,1500", true, L"10.0.0.5", L"1500", L""},
      {L"db1,0", false, nullptr, nullptr, nullptr},
      {L"db1,65536", false, nullptr, nullptr, nullptr},
      {L"db1,14x", false, nullptr, nullptr, nullptr},
      {L"", false, nullptr, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    ado::DataSource d;
    EXPECT_EQ(ado::parse_data_source(c.text, d), c.ok) << static_cast<const char *>(_bstr_t(c.text));
    // Refused cases carry null pointers, which must not reach the text comparisons below.
    if (!c.ok) continue;
    EXPECT_EQ(d.host, c.host);
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.instance, c.instance);
  }
}

TEST(SqlServerOdbc, EachDriverFamilyGetsItsKeywords) {
  // Turns both outcomes into one string, with a refusal marked by its prefix, so that each check
  // is a single comparison. User and password are passed beside the parsed properties, not within
  // them.
  auto build = [](const wchar_t *driver, const wchar_t *source, const wchar_t *user, const wchar_t *password) {
    auto p = ado::parse_oledb(std::wstring(L"Provider=SQLOLEDB;Initial Catalog=sales;Data Source=") + source);
    std::wstring out, error;
    if (!ado::sqlserver_odbc_string(*p, driver, user, password, out, error)) return L"refused: " + error;
    return out;
  };
  EXPECT_EQ(build(L"FreeTDS", L"db1,1433", L"sa", L"pw"), L"Driver={FreeTDS};Server=db1;Port=1433;Database=sales;UID=sa;PWD=pw;");
  // A named instance stays part of Server. Inside braces a closing brace is doubled, so p}w
  // becomes {p}}w}.
  EXPECT_EQ(build(L"FreeTDS", L"db1\\INST", L"sa", L"p}w"), L"Driver={FreeTDS};Server=db1\\INST;Database=sales;UID=sa;PWD={p}}w};");
  // This driver takes the port after a comma in Server, where FreeTDS above has a keyword of its
  // own for it.
  EXPECT_EQ(build(L"ODBC Driver 18 for SQL Server", L"db1,1433", L"a;b", L"pw"),
            L"Driver={ODBC Driver 18 for SQL Server};Server=db1,1433;Database=sales;UID={a;b};PWD=pw;");
  // The driver may be given as a library path, and the family is still recognised. The braces keep
  // the leading blank and the semicolon inside the password.
  EXPECT_EQ(build(L"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", L"127.0.0.1,5432", L"sa", L" p;w"),
            L"Driver={/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so};Server=127.0.0.1;Port=5432;Database=sales;UID=sa;PWD={ p;w};"
            L"BoolsAsChar=0;");
  // psqlODBC and drivers of unknown habits read braces nowhere else: such values are refused.
  EXPECT_EQ(build(L"psqlodbcw.so", L"db1", L"a;Server=evil", L"pw").rfind(L"refused: ", 0), 0u);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with the prefix.
  EXPECT_EQ(build(L"libsqlite3odbc.so", L"db1", L"sa", L"x}").rfind(L"refused: ", 0), 0u);
  auto bad = ado::parse_oledb(L"Data Source=db1,99999");
  std::wstring out, error;
  EXPECT_FALSE(ado::sqlserver_odbc_string(*bad, L"FreeTDS", L"", L"", out, error));
  // The message has to repeat the rejected data source, so that a user can see which setting is
  // wrong.
  EXPECT_NE(error.find(L"db1,99999"), std::wstring::npos);
}

TEST(ErrorText, PasswordsAreRemoved) {
  // The first two checks go by keyword and need no known secret. A plain value ends at the
  // semicolon, while a braced one ends at its closing brace, so {a;b} disappears as a whole.
  EXPECT_EQ(ado::scrub_secrets(L"bad: UID=sa;PWD=hunter2;Server=x", L""), L"bad: UID=sa;PWD=***;Server=x");
  EXPECT_EQ(ado::scrub_secrets(L"Password={a;b} rest", L""), L"Password=*** rest");
  EXPECT_EQ(ado::scrub_secrets(L"login for hunter2 failed", L"hunter2"), L"login for *** failed");
  // Replacing a one-letter password everywhere would blank out ordinary letters and make messages
  // unreadable.
  EXPECT_EQ(ado::scrub_secrets(L"a b", L"a"), L"a b") << "short secrets are not hunted in free text";
}

}  // namespace
