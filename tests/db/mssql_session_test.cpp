// CDB on SQL Server itself, where a test server is named: HOSTKIT_TEST_MSSQL=host[,port] (or
// host\instance), with HOSTKIT_TEST_MSSQL_USER (default sa) and HOSTKIT_TEST_MSSQL_PASSWORD; the
// driver is the setting sqlserver_driver (FreeTDS unless set). Skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "db_test_support.h"

namespace {

// Builds one connection setting from the environment before every test. GTEST_SKIP returns from
// SetUp and keeps the test body from running, so no connection is tried without a named server.
class MsSqlSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *server = std::getenv("HOSTKIT_TEST_MSSQL");
    if (!server || !*server) GTEST_SKIP() << "skipped: HOSTKIT_TEST_MSSQL names no SQL Server to test against";
    const char *user = std::getenv("HOSTKIT_TEST_MSSQL_USER");
    const char *password = std::getenv("HOSTKIT_TEST_MSSQL_PASSWORD");
    // An unset or empty user becomes "sa", while an unset password becomes empty text and is still
    // sent, so a wrong login shows up as a failed connection, not a skip.
    setting_.SetInfo(hostkit::compat::from_utf8(server).c_str(), L"master", hostkit::compat::from_utf8(user && *user ? user : "sa").c_str(),
                     hostkit::compat::from_utf8(password ? password : "").c_str(), DBTypeSQLServer);
  }
  DBSetting setting_;
};

TEST_F(MsSqlSession, ConnectsQueriesAndDisconnectsOnErrors) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1) << "cannot reach the SQL Server named by HOSTKIT_TEST_MSSQL";
  _RecordsetPtr rs = db.Open(L"SELECT CAST(42 AS int) AS n, CAST('abc' AS char(10)) AS c, CAST(1 AS bit) AS b, CAST(NULL AS int) AS z");
  ASSERT_TRUE(rs);
  EXPECT_EQ(CPubFuncString::GetFieldIntger(rs, L"n"), 42);
  // The server pads 'abc' to ten characters; GetFieldString drops the trailing spaces.
  EXPECT_STREQ(CPubFuncString::GetFieldString(rs, L"c").GetString(), L"abc");
  // A bit of 1 arrives as a variant boolean, whose true value is -1.
  EXPECT_STREQ(CPubFuncString::GetFieldString(rs, L"b").GetString(), L"-1");
  EXPECT_STREQ(CPubFuncString::GetFieldString(rs, L"z").GetString(), L"");
  // A failed statement also closes the session, so the password check below works from a setting
  // and not from db.
  EXPECT_EQ(db.Exec(L"SELEC 1", 1), 0);
  EXPECT_EQ(db.m_bConnected, 0);
  DBSetting wrong = setting_;
  wrong.SetDBPwd(L"surely-not-the-password");
  EXPECT_EQ(CDB::IsDBSettingOK(&wrong), 0);
}

}  // namespace
