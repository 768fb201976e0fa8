// CDB on a real server: the throwaway PostgreSQL cluster reached as the SQL Server kind through
// psqlODBC (the setting sqlserver_driver names the driver).
#include <gtest/gtest.h>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "db_test_support.h"
#include "support/postgres.h"
#include "platform/ado/objects.h"
#include "support/temp_dir.h"

namespace {

using hostkit::test::ComCountUnchanged;
using hostkit::test::field_text;

// Gives every test a setting for the shared PostgreSQL server, reached through the SQL Server
// kind. Tables outlast a test there, which is why the tests drop the ones they use.
class PgSession : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = hostkit::test::PostgresServer::shared(&why_);
    if (!server_) GTEST_SKIP() << "no PostgreSQL server: " << why_;
    // The driver must be chosen before a CDB is constructed, as its constructor already connects.
    driver_.emplace("HOSTKIT_SQLSERVER_DRIVER", server_->odbc_driver());
    setting_.SetInfo(hostkit::compat::from_utf8(server_->data_source()).c_str(), L"postgres",
                     hostkit::compat::from_utf8(server_->user()).c_str(), hostkit::compat::from_utf8(server_->password()).c_str(),
                     DBTypeSQLServer);
  }

  hostkit::test::IsolatedState state_;
  std::string why_;
  hostkit::test::PostgresServer *server_ = nullptr;
  std::optional<hostkit::test::ScopedEnv> driver_;
  DBSetting setting_;
  // Declared last, so it is destroyed before the other members and after the objects local to the
  // test body.
  ComCountUnchanged com_;
};

TEST_F(PgSession, ConnectsRunsStatementsAndReadsRows) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  EXPECT_EQ(db.IsConOpen(), 1);
  // A run that stopped halfway may have left the table behind, and CREATE TABLE would then fail.
  ASSERT_EQ(db.Exec(L"DROP TABLE IF EXISTS pg_people", 1), 1);
  ASSERT_EQ(db.Exec(L"CREATE TABLE pg_people (id integer PRIMARY KEY, name varchar(40), city char(10))", 1), 1);
  ASSERT_EQ(db.Exec(L"INSERT INTO pg_people VALUES (1, 'Åsa', 'Oslo'), (2, 'Bo', NULL)", 1), 1);
  _RecordsetPtr rs = db.Open(L"SELECT id, name, city FROM pg_people ORDER BY id");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->GetRecordCount(), 2);
  EXPECT_EQ(field_text(rs, L"name"), L"Åsa") << "text arrives whole through the wide-character calls";
  // field_text returns the value as it came, with all ten characters; the trimming seen elsewhere
  // is done by GetFieldString.
  EXPECT_EQ(field_text(rs, L"city"), L"Oslo      ") << "a char(10) column is padded by the server";
  EXPECT_EQ(rs->GetFields()->GetItem(_variant_t(L"id"))->GetType(), adInteger);
  rs->MoveNext();
  EXPECT_EQ(field_text(rs, L"city"), L"(null)");
  // The rows are discarded and the session stays connected, as the DROP that follows needs it.
  EXPECT_EQ(db.Exec(L"SELECT * FROM pg_people", 1), 1) << "Exec of a row-returning statement";
  EXPECT_EQ(db.Exec(L"DROP TABLE pg_people", 1), 1);
}

TEST_F(PgSession, SyntaxErrorDisconnectsAndTheMessageIsTheServers) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  _RecordsetPtr rs;
  EXPECT_EQ(db.Open(rs, L"SELEC 1"), 0);
  EXPECT_FALSE(rs);
  EXPECT_EQ(db.m_bConnected, 0);
  // Exec does not reconnect by itself: after a failure even a valid statement returns 0 until
  // InitDataBase is called.
  EXPECT_EQ(db.Exec(L"SELECT 1", 1), 0);
  ASSERT_EQ(db.InitDataBase(), 1);
  // This form of Open has no status to return, so a null recordset is the sign of failure; the
  // session is closed just the same.
  EXPECT_FALSE(db.Open(L"SELECT * FROM no_such_table"));
  EXPECT_EQ(db.m_bConnected, 0);

  CoInitialize(nullptr);
  {
    ASSERT_EQ(db.InitDataBase(), 1);
    try {
      // Goes past CDB to the connection itself, because CDB turns the exception into a 0 and the
      // server's message would be lost.
      db.m_pConnection->Execute(L"SELEC 1", nullptr, adCmdText);
      FAIL() << "no exception";
    } catch (const _com_error &e) {
      EXPECT_EQ(e.Error(), DB_E_ERRORSINCOMMAND);
      const std::wstring text(static_cast<const wchar_t *>(e.Description()));
      EXPECT_NE(text.find(L"syntax error"), std::wstring::npos) << hostkit::compat::to_utf8(text);
    }
  }
  CoUninitialize();
}

TEST_F(PgSession, WrongPasswordFailsAndNeverAppearsInTheError) {
  DBSetting wrong = setting_;
  // The semicolon would end the password early if the connection string did not quote it. The
  // search below uses the part before it, so it would find a truncated password as well.
  wrong.SetDBPwd(L"not-the-password;x");
  EXPECT_EQ(CDB::IsDBSettingOK(&wrong), 0);
  // The same setting with the right password still works, so the failure above is due to the
  // password.
  EXPECT_EQ(CDB::IsDBSettingOK(&setting_), 1);
  CoInitialize(nullptr);
  {
    _ConnectionPtr c;
    // The inner scope releases the connection and the caught error before CoUninitialize runs.
    ASSERT_EQ(c.CreateInstance(L"ADODB.Connection"), S_OK);
    try {
      c->Open(_bstr_t(hostkit::db::ConnectionString(wrong).c_str()), L"", L"", -1);
      FAIL() << "opened with a wrong password";
    } catch (const _com_error &e) {
      // A refused login has an error code of its own, different from that of a failed statement.
      EXPECT_EQ(e.Error(), DB_SEC_E_AUTH_FAILED);
      const std::wstring text(static_cast<const wchar_t *>(e.Description()));
      EXPECT_EQ(text.find(L"not-the-password"), std::wstring::npos) << hostkit::compat::to_utf8(text);
    }
  }
  CoUninitialize();
}

TEST_F(PgSession, UnreachableServerFailsWithinTheConnectTimeout) {
  DBSetting nowhere = setting_;
  nowhere.SetDBServer(L"127.0.0.1,1");  // nothing listens on port 1
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CDB::IsDBSettingOK(&nowhere), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PgSession, CommandTimeoutEndsAStuckStatement) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  // The limit is one second and the statement sleeps for thirty, so finishing in under twenty
  // shows that the timeout ended it and not the sleep.
  db.m_pConnection->PutCommandTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(db.Exec(L"SELECT pg_sleep(30)", 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(PgSession, CopiesShareTheConnection) {
  CDB a(setting_);
  // The copy holds the same connection object, so ExitDatabase on a closes it for b too, and b's
  // statements then fail.
  CDB b(a);
  a.ExitDatabase();
  EXPECT_EQ(b.IsConOpen(), 0);
  EXPECT_EQ(b.Exec(L"SELECT 1", 1), 0);
}

TEST_F(PgSession, FieldsOfRealColumnTypes) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  ASSERT_EQ(db.Exec(L"DROP TABLE IF EXISTS pg_fields", 1), 1);
  ASSERT_EQ(db.Exec(L"CREATE TABLE pg_fields (k int, padded char(10), lead varchar(20), tabbed varchar(20), n integer, "
                    L"big bigint, txt varchar(10), word varchar(10), amount numeric(10,2), flag boolean, day timestamp, "
                    L"nothing varchar(5))",
                    1),
            1);
  ASSERT_EQ(db.Exec(L"INSERT INTO pg_fields VALUES (1, 'abc', ' lead', E'tab\\t', 42, 5000000000, '12.5', 'letters', 12.50, true, "
                    L"'2024-05-07 09:05:03', NULL)",
                    1),
            1);
  _RecordsetPtr rs = db.Open(L"SELECT * FROM pg_fields");
  ASSERT_TRUE(rs);
  // Each column is read both as text and as a number, since the two helpers convert the same
  // variant by different rules.
  struct Case {
    const wchar_t *field;
    const wchar_t *text;
    int number;
  } cases[] = {
      {L"nothing", L"", 0},
      {L"padded", L"abc", 0},
      {L"lead", L" lead", 0},
      {L"tabbed", L"tab\t", 0},
      {L"n", L"42", 42},
      {L"big", L"5000000000", 2147483647},
      {L"txt", L"12.5", 12},
      {L"word", L"letters", 0},
      {L"amount", L"12.5", 12},
      {L"flag", L"-1", -1},
      {L"day", L"2024-05-07 09:05:03", 2024},
  };
  // Null gives "" and 0. Trailing spaces are dropped, but leading spaces and a trailing tab stay.
  // 5000000000 does not fit an int and is held at 2147483647. Numbers are cut, not rounded, so
  // 12.5 gives 12; text without leading digits gives 0, and the date gives its year, 2024. Boolean
  // true is -1 in both forms.
  for (const auto &c : cases) {
    EXPECT_STREQ(CPubFuncString::GetFieldString(rs, c.field).GetString(), c.text) << hostkit::compat::to_utf8(c.field);
    EXPECT_EQ(CPubFuncString::GetFieldIntger(rs, c.field), c.number) << hostkit::compat::to_utf8(c.field);
  }
  // The numeric column arrives as an exact decimal, not as a double, and its text loses the final
  // zero: 12.50 reads "12.5".
  EXPECT_EQ(rs->GetFields()->GetItem(_variant_t(L"amount"))->GetValue().vt, VT_DECIMAL);
  EXPECT_EQ(rs->GetFields()->GetItem(_variant_t(L"flag"))->GetType(), adBoolean);
  EXPECT_EQ(db.Exec(L"DROP TABLE pg_fields", 1), 1);
}

TEST_F(PgSession, SchemaRowsetListsTheUsersTables) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  ASSERT_EQ(db.Exec(L"CREATE TABLE IF NOT EXISTS pg_listed (x int)", 1), 1);
  _RecordsetPtr rs = db.m_pConnection->OpenSchema(adSchemaTables);
  bool found = false;
  // The rowset also lists tables other than this one, so the loop looks for the name and then
  // requires the type to be an ordinary table, not a view or a system table.
  for (; !rs->GetadoEOF(); rs->MoveNext())
    if (field_text(rs, L"TABLE_NAME") == L"pg_listed") found = field_text(rs, L"TABLE_TYPE") == L"TABLE";
  EXPECT_TRUE(found);
  EXPECT_EQ(db.Exec(L"DROP TABLE pg_listed", 1), 1);
}

TEST_F(PgSession, ServerNameComesFromTheDriver) {
  CDB db(setting_);
  ASSERT_EQ(db.m_bConnected, 1);
  // The name is what the driver reports on connecting; the setting's type still says SQL Server.
  auto *impl = hostkit::platform::ado::implementation(db.m_pConnection.GetInterfacePtr());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->DbmsName(), L"PostgreSQL");
}

}  // namespace
