// The SQL Server kind's ODBC path with another driver: the SQLite ODBC driver, on a file.
#include <gtest/gtest.h>

#include <glob.h>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "db_test_support.h"
#include "platform/ado/objects.h"
#include "support/temp_dir.h"

namespace {

using hostkit::test::field_text;

// Takes the first match for the driver library, with the wildcard standing for the architecture's
// directory, and returns empty text when there is none. g starts zeroed, so globfree has a defined
// structure to work on even after a failed glob.
std::string sqlite_odbc_driver() {
  std::string found;
  glob_t g{};
  if (::glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
  ::globfree(&g);
  return found;
}

// Sends the SQL Server kind through SQLite by overriding the driver setting. Members are destroyed
// in reverse order, so com_ goes first and the environment override ends before the temporary
// directory goes.
class OdbcSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string driver = sqlite_odbc_driver();
    if (driver.empty()) GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
    // The override must be in place before a test constructs its CDB. It is an optional because
    // the path is known only when SetUp runs.
    driver_.emplace("HOSTKIT_SQLSERVER_DRIVER", driver);
    // The database name carries the file's path here; the server name is just a placeholder for
    // this driver.
    setting_.SetInfo(L"localhost", (dir_ / "odbc.db").wstring().c_str(), L"", L"", DBTypeSQLServer);
  }

  hostkit::test::IsolatedState state_;
  hostkit::test::TempDir dir_;
  std::optional<hostkit::test::ScopedEnv> driver_;
  DBSetting setting_;
  hostkit::test::ComCountUnchanged com_;
};

TEST_F(OdbcSqlite, StatementsAndTypedFields) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  ASSERT_EQ(db.Exec(L"CREATE TABLE t (id INTEGER, name VARCHAR(20), score DOUBLE, note VARCHAR(10))", 1), 1);
  ASSERT_EQ(db.Exec(L"INSERT INTO t VALUES (42, 'Ünal', 2.5, NULL)", 1), 1);
  ASSERT_EQ(db.Exec(L"INSERT INTO t VALUES (7, ' x  ', 0.25, '12.5')", 1), 1);
  // Descending order puts the row with id 42 first and the one with id 7 second, which the checks
  // before and after MoveNext rely on.
  _RecordsetPtr rs = db.Open(L"SELECT * FROM t ORDER BY id DESC");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->GetRecordCount(), 2);
  EXPECT_EQ(field_text(rs, L"id"), L"42");
  EXPECT_EQ(field_text(rs, L"name"), L"Ünal");
  EXPECT_EQ(field_text(rs, L"score"), L"2.5");
  EXPECT_EQ(field_text(rs, L"note"), L"(null)");
  EXPECT_EQ(rs->GetFields()->GetItem(_variant_t(L"id"))->GetType(), adInteger);
  rs->MoveNext();
  // Only the trailing spaces go: ' x  ' becomes " x".
  EXPECT_STREQ(CPubFuncString::GetFieldString(rs, L"name").GetString(), L" x");
  // Text is read as a number up to its fraction: '12.5' gives 12.
  EXPECT_EQ(CPubFuncString::GetFieldIntger(rs, L"note"), 12);
  // Looks beneath the COM interface, because the driver's own product name proves that SQLite
  // answered although the setting says SQL Server.
  auto *impl = hostkit::platform::ado::implementation(db.m_pConnection.GetInterfacePtr());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->DbmsName(), L"SQLite");
}

TEST_F(OdbcSqlite, FailedStatementDisconnects) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  EXPECT_EQ(db.Exec(L"SELECT * FROM missing_table", 1), 0);
  EXPECT_EQ(db.m_bConnected, 0);
  // The same object can be connected again after a failure has closed it.
  EXPECT_EQ(db.InitDataBase(), 1);
  _RecordsetPtr rs;
  EXPECT_EQ(db.Open(rs, L"NOT SQL"), 0);
  EXPECT_FALSE(rs);
}

TEST_F(OdbcSqlite, ValuesTheDriverCannotTakeAreRefused) {
  DBSetting hostile = setting_;
  // A semicolon separates attributes in a connection string, so this name could smuggle in a
  // second one. The setting has to be refused before the driver opens a file called x.db in the
  // working directory.
  hostile.SetDBName(L"x.db;Timeout=1");
  EXPECT_EQ(CDB::IsDBSettingOK(&hostile), 0);
  EXPECT_FALSE(std::filesystem::exists("x.db")) << "no attribute of the value reached the driver";
}

}  // namespace
