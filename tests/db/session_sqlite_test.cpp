// CDB on SQLite files (the Jet kind): connection, statements, recordsets, failures.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <thread>

#include <hostkit/db.h>

#include "db_test_support.h"
#include "platform/ado/com_init.h"
#include "support/temp_dir.h"

namespace {

using hostkit::test::ComCountUnchanged;
using hostkit::test::field_text;
using hostkit::test::make_jet_file;

// Every test starts from a file with three people, one of them with a NULL city, and opens its own
// sessions on setting_. The session in SetUp is a local, so it is gone before the test body runs.
// com_ is constructed before SetUp, and tests compare its before value with the current COM
// initialisation count.
class JetSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setting_ = make_jet_file(dir_, "a.db");
    CDB db(setting_);
    ASSERT_EQ(db.m_bConnected, 1);
    ASSERT_EQ(db.Exec(L"CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, city CHAR(10))", 1), 1);
    ASSERT_EQ(db.Exec(L"INSERT INTO people (id, name, city) VALUES (1, 'Ann', 'Oslo'), (2, 'Bo', NULL), (3, 'Cy', 'Rome')", 1), 1);
  }

  hostkit::test::IsolatedState state_;
  hostkit::test::TempDir dir_;
  DBSetting setting_;
  ComCountUnchanged com_;
};

TEST_F(JetSession, DefaultSessionRefusesStatementsWithoutTouchingTheRecordset) {
  CDB db;
  EXPECT_EQ(db.m_bConnected, 0);
  EXPECT_EQ(db.IsConOpen(), 0);
  EXPECT_EQ(db.Exec(L"SELECT 1", 1), 0);
  _RecordsetPtr rs;
  // The refusal comes before a recordset is created, so a null reference stays null and the caller
  // can't mistake it for an empty result.
  EXPECT_EQ(db.Open(rs, L"SELECT 1"), 0);
  EXPECT_FALSE(rs) << "no recordset was made";
  EXPECT_FALSE(db.Open(L"SELECT 1"));
  EXPECT_EQ(hostkit::platform::ado::com_init_count(), com_.before) << "a default session initialises nothing";
}

TEST_F(JetSession, QueriesReadRowsAndFields) {
  CDB db(setting_);
  _RecordsetPtr rs = db.Open(L"SELECT id, name, city FROM people ORDER BY id");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->GetState(), adStateOpen);
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(rs->GetCursorType(), adOpenStatic) << "a keyset request is answered with a static snapshot";
  EXPECT_EQ(rs->GetLockType(), adLockReadOnly);
  FieldsPtr fields = rs->GetFields();
  ASSERT_EQ(fields->GetCount(), 3);
  EXPECT_TRUE(fields->GetItem(_variant_t(1))->GetName() == L"name");
  // GetItem takes either a zero-based index, as with 1 for name above, or a name. Here ID finds
  // the column declared as id.
  EXPECT_EQ(fields->GetItem(_variant_t(L"ID"))->GetType(), adInteger) << "field names ignore letter case";
  EXPECT_EQ(fields->GetItem(_variant_t(L"city"))->GetType(), adWChar);
  std::vector<std::wstring> names;
  while (!rs->GetadoEOF()) {
    // field_text renders the NULL city as (null), which keeps it distinct from an empty text in
    // the expected list.
    names.push_back(field_text(rs, L"name") + L"/" + field_text(rs, L"city"));
    rs->MoveNext();
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Ann/Oslo", L"Bo/(null)", L"Cy/Rome"}));
  // Past the end: no current record.
  EXPECT_THROW(rs->MoveNext(), _com_error);
  try {
    rs->GetCollect(_variant_t(L"name"));
    FAIL() << "no exception at EOF";
  } catch (const _com_error &e) {
    EXPECT_EQ(e.Error(), static_cast<HRESULT>(0x800A0BCDu));
  }
  // MoveLast is allowed from the end position and makes row 3 current again. The three steps back
  // then go to row 2, to row 1 and to the position before the first row.
  rs->MoveLast();
  EXPECT_EQ(field_text(rs, L"id"), L"3");
  rs->MovePrevious();
  rs->MovePrevious();
  rs->MovePrevious();
  EXPECT_TRUE(rs->GetBOF());
  try {
    // There is no current record here either, yet the error is the one for an unknown field. The
    // name is therefore looked up before the record position is checked.
    rs->GetCollect(_variant_t(L"nosuch"));
    FAIL() << "no exception for a missing field";
  } catch (const _com_error &e) {
    EXPECT_EQ(e.Error(), static_cast<HRESULT>(0x800A0CC1u));
  }
}

TEST_F(JetSession, EmptyResultIsBothBofAndEof) {
  CDB db(setting_);
  _RecordsetPtr rs = db.Open(L"SELECT * FROM people WHERE id > 100");
  ASSERT_TRUE(rs);
  EXPECT_TRUE(rs->GetadoEOF());
  EXPECT_TRUE(rs->GetBOF());
  EXPECT_EQ(rs->GetRecordCount(), 0);
  // Moving to the first row needs a row to land on, so callers must test for an empty result
  // before calling MoveFirst.
  EXPECT_THROW(rs->MoveFirst(), _com_error);
}

TEST_F(JetSession, SyntaxErrorDisconnectsUntilReconnected) {
  CDB db(setting_);
  _RecordsetPtr rs;
  // A failed statement costs the whole session: the flag is cleared and the connection reference
  // dropped. Later calls are refused until InitDataBase connects again with the settings the
  // object still holds.
  EXPECT_EQ(db.Open(rs, L"SELEC name FROM people"), 0);
  EXPECT_FALSE(rs) << "the caller's reference is dropped";
  EXPECT_EQ(db.m_bConnected, 0);
  EXPECT_FALSE(db.m_pConnection);
  EXPECT_EQ(db.Exec(L"SELECT 1", 1), 0) << "disconnected until InitDataBase";
  EXPECT_EQ(db.InitDataBase(), 1);
  EXPECT_EQ(db.Exec(L"SELECT 1", 1), 1);
  EXPECT_FALSE(db.Open(L"SELECT nothing FROM nowhere")) << "the returning form gives null";
  EXPECT_EQ(db.m_bConnected, 0);
  EXPECT_EQ(db.InitDataBase(), 1);
  // Exec follows the same rule as both forms of Open, so a caller has to reconnect after any of
  // the three fails.
  EXPECT_EQ(db.Exec(L"INSERT INTO nowhere VALUES (1)", 1), 0);
  EXPECT_EQ(db.m_bConnected, 0);
}

TEST_F(JetSession, ReusingAnOpenRecordsetFailsAndDisconnects) {
  CDB db(setting_);
  _RecordsetPtr rs;
  ASSERT_EQ(db.Open(rs, L"SELECT * FROM people"), 1);
  ASSERT_TRUE(rs);
  // rs still holds an open result, so the second Open fails and takes the caller's reference and
  // the connection with it. Callers that reuse a variable must close it first.
  EXPECT_EQ(db.Open(rs, L"SELECT * FROM people"), 0);
  EXPECT_FALSE(rs);
  EXPECT_EQ(db.m_bConnected, 0);
  // A closed recordset may be opened again.
  ASSERT_EQ(db.InitDataBase(), 1);
  ASSERT_EQ(db.Open(rs, L"SELECT * FROM people"), 1);
  // Closing keeps the object but ends its result, which is enough for the next Open to use the
  // same reference.
  rs->Close();
  EXPECT_EQ(db.Open(rs, L"SELECT name FROM people WHERE id = 2"), 1);
  EXPECT_EQ(field_text(rs, L"name"), L"Bo");
}

TEST_F(JetSession, ExecOfRowReturningStatementLeavesNothingBehind) {
  CDB db(setting_);
  EXPECT_EQ(db.Exec(L"SELECT * FROM people", 1), 1);
  // The second argument makes no difference to the outcome here: a statement that returns rows
  // succeeds with 1 and with 0.
  EXPECT_EQ(db.Exec(L"SELECT * FROM people", 0), 1);
  EXPECT_EQ(db.Exec(L"UPDATE people SET name = 'Al' WHERE id = 1", 1), 1);
  EXPECT_EQ(db.IsConOpen(), 1);
}

TEST_F(JetSession, OneStatementPerCommandAsJetRequires) {
  CDB db(setting_);
  // The text is refused as a whole before its first statement runs. If the DELETE had been
  // executed, the count below would be 2 instead of 3. The refusal disconnects like any other
  // failure, hence the InitDataBase that follows.
  EXPECT_EQ(db.Exec(L"DELETE FROM people WHERE id = 1; DROP TABLE people", 1), 0);
  ASSERT_EQ(db.InitDataBase(), 1);
  _RecordsetPtr rs = db.Open(L"SELECT count(*) AS n FROM people");
  ASSERT_TRUE(rs);
  EXPECT_EQ(field_text(rs, L"n"), L"3") << "nothing of the refused command ran";
  // Text after the semicolon counts as a second statement only if it holds one; a comment and a
  // line break do not.
  EXPECT_EQ(db.Exec(L"UPDATE people SET name = 'X' WHERE id = 3; -- a closing comment\n", 1), 1);
  EXPECT_EQ(db.Exec(L"   ", 1), 0) << "an empty command";
}

TEST_F(JetSession, CloseRsLeavesNullAloneAndKeepsTheReference) {
  CDB db(setting_);
  _RecordsetPtr none;
  EXPECT_NO_THROW(db.CloseRs(none));
  EXPECT_NO_THROW(CDB::CloseRs_S(none));
  _RecordsetPtr rs = db.Open(L"SELECT * FROM people");
  ASSERT_TRUE(rs);
  db.CloseRs(rs);
  ASSERT_TRUE(rs) << "the reference is kept";
  EXPECT_EQ(rs->GetState(), adStateClosed);
  EXPECT_NO_THROW(CDB::CloseRs_S(rs)) << "closing a closed recordset does nothing";
  // A closed recordset has no position, so even asking for the end throws. Check GetState before
  // looping over a recordset that may have been closed.
  EXPECT_THROW(rs->GetadoEOF(), _com_error);
}

TEST_F(JetSession, CopiesShareOneConnection) {
  CDB a(setting_);
  CDB b(a);
  CDB c;
  c = a;
  ASSERT_TRUE(b.m_pConnection == a.m_pConnection);
  ASSERT_TRUE(c.m_pConnection == a.m_pConnection);
  // ExitDatabase closes the connection that all three objects refer to, but it can update only its
  // own flag. In a copy, m_bConnected may therefore be 1 while the connection is closed, and
  // IsConOpen is the call that tells.
  a.ExitDatabase();
  EXPECT_EQ(b.m_bConnected, 1) << "the copy keeps its flag";
  EXPECT_EQ(b.IsConOpen(), 0) << "but its connection is closed";
  // The copy learns of the closed connection when its statement fails, and only then is its own
  // flag cleared.
  EXPECT_EQ(c.Exec(L"SELECT 1", 1), 0);
  EXPECT_EQ(c.m_bConnected, 0);
}

TEST_F(JetSession, ResetForgetsWithoutClosing) {
  CDB a(setting_);
  CDB b(a);
  // Reset drops this object's reference and flag and leaves the connection to its other holders,
  // in contrast to ExitDatabase.
  a.Reset();
  EXPECT_EQ(a.m_bConnected, 0);
  EXPECT_FALSE(a.m_pConnection);
  EXPECT_EQ(b.IsConOpen(), 1) << "the shared connection stays open";
}

TEST_F(JetSession, CreateObjAndSettings) {
  CDB db;
  EXPECT_EQ(db.CreateObj(nullptr), 0) << "the default settings reach no file";
  EXPECT_EQ(db.CreateObj(&setting_), 1);
  EXPECT_TRUE(db.GetDBSetting().IsSame(&setting_));
  DBSetting other = setting_;
  other.SetDBServer(L"/nonexistent/x.db");
  // SetDBSet replaces the stored settings only, so the session keeps working on the old file. The
  // new path is first used by InitDataBase, which fails because the file can't be reached.
  db.SetDBSet(other);
  EXPECT_EQ(db.IsConOpen(), 1) << "new settings wait for the next InitDataBase";
  EXPECT_EQ(db.InitDataBase(), 0);
  auto *heap = new CDB(setting_);
  // After this call the pointer is dangling; it must be neither used nor deleted again.
  heap->Destroy(1);  // deletes itself
}

TEST_F(JetSession, IsDBSettingOKChecksTheFileAndThePassword) {
  // The password contains a semicolon, which separates the parts of a connection string. It has to
  // arrive whole: the wrong password tried below is exactly the piece in front of the semicolon.
  DBSetting locked = make_jet_file(dir_, "locked.db", L"s3cret;x");
  EXPECT_EQ(CDB::IsDBSettingOK(&locked), 1);
  DBSetting wrong = locked;
  wrong.SetDBPwd(L"s3cret");
  EXPECT_EQ(CDB::IsDBSettingOK(&wrong), 0);
  wrong.SetDBPwd(L"");
  EXPECT_EQ(CDB::IsDBSettingOK(&wrong), 0) << "a missing password fails too";
  DBSetting missing = setting_;
  missing.SetDBServer((dir_ / "absent.db").wstring().c_str());
  EXPECT_EQ(CDB::IsDBSettingOK(&missing), 0);
  // SQLite creates a missing file by default when opening it, so the check has to rule that out or
  // a mistyped path would leave an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.db")) << "a missing file is not created";
  DBSetting not_db = setting_;
  std::FILE *f = std::fopen((dir_ / "text.db").c_str(), "w");
  // SQLite reads the header at the first access and not on opening, so a check that only opened
  // the file would accept this text.
  std::fputs("this is not a database, only some text that is long enough to have a header", f);
  std::fclose(f);
  not_db.SetDBServer((dir_ / "text.db").wstring().c_str());
  EXPECT_EQ(CDB::IsDBSettingOK(&not_db), 0);
  DBSetting other_type = setting_;
  // The file itself is good and only the kind is changed, so the 0 can come from nothing but the
  // kind.
  other_type.SetDBType(static_cast<DBType>(5));
  EXPECT_EQ(CDB::IsDBSettingOK(&other_type), 0);
}

TEST_F(JetSession, ConnectionErrorsCarryTheProviderText) {
  // The connection object is used directly here, without a CDB to initialise COM, so the test does
  // it. The inner block releases the object before CoUninitialize.
  CoInitialize(nullptr);
  {
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(L"ADODB.Connection"), S_OK);
    DBSetting locked = make_jet_file(dir_, "p.db", L"right");
    locked.SetDBPwd(L"wrong");
    try {
      c->Open(_bstr_t(hostkit::db::ConnectionString(locked).c_str()), L"", L"", -1);
      FAIL() << "opened with a wrong password";
    } catch (const _com_error &e) {
      EXPECT_EQ(e.Error(), DB_SEC_E_AUTH_FAILED);
      EXPECT_TRUE(e.Description() == L"Not a valid password.");
    }
    try {
      // The provider is rejected by name, with a code of its own, so a caller can tell a wrong
      // provider from a wrong password.
      c->Open(L"Provider=NoSuch.Provider;Data Source=x", L"", L"", -1);
      FAIL() << "opened with an unknown provider";
    } catch (const _com_error &e) {
      EXPECT_EQ(e.Error(), static_cast<HRESULT>(0x800A0E7Au));
    }
  }
  CoUninitialize();
}

TEST_F(JetSession, SchemaRowsetListsTablesAndViewsButNotThePasswordRecord) {
  DBSetting locked = make_jet_file(dir_, "schema.db", L"pw");
  CDB db(locked);
  ASSERT_EQ(db.Exec(L"CREATE TABLE b (x)", 1), 1);
  // AUTOINCREMENT makes SQLite create sqlite_sequence, which is the one system table in the
  // expected rows.
  ASSERT_EQ(db.Exec(L"CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT)", 1), 1);
  ASSERT_EQ(db.Exec(L"CREATE VIEW v AS SELECT * FROM a", 1), 1);
  ASSERT_EQ(db.Exec(L"CREATE INDEX bx ON b (x)", 1), 1);
  _RecordsetPtr rs = db.m_pConnection->OpenSchema(adSchemaTables);
  std::vector<std::wstring> rows;
  // The rows come ordered by type and then by name: table a precedes b although b was created
  // first. The index bx is absent because only tables and views are listed.
  for (; !rs->GetadoEOF(); rs->MoveNext()) rows.push_back(field_text(rs, L"TABLE_TYPE") + L":" + field_text(rs, L"TABLE_NAME"));
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"SYSTEM TABLE:sqlite_sequence", L"TABLE:a", L"TABLE:b", L"VIEW:v"}));
}

TEST_F(JetSession, CommandTimeoutInterruptsALongStatement) {
  CDB db(setting_);
  db.m_pConnection->PutCommandTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  // The recursion has no end condition, so the statement can stop only by being interrupted. The
  // limit is one second; the bound of 20 leaves room for a slow machine while still catching a
  // hang.
  EXPECT_EQ(db.Exec(L"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n", 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(JetSession, LockedFileWaitsBoundedly) {
  // Another writer holds the file: the statement fails after the busy wait instead of hanging.
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(hostkit::compat::to_utf8(setting_.m_szServer).c_str(), &other), SQLITE_OK);
  // An exclusive transaction keeps readers out as well as writers, so opening the file is enough
  // to run into the lock.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  CoInitialize(nullptr);
  {
    _ConnectionPtr c;
    ASSERT_EQ(c.CreateInstance(L"ADODB.Connection"), S_OK);
    // The limit has to be set before Open, because the wait it bounds happens during Open.
    c->PutCommandTimeout(1);  // also bounds the busy wait
    EXPECT_THROW(c->Open(_bstr_t(hostkit::db::ConnectionString(setting_).c_str()), L"", L"", -1), _com_error);
  }
  CoUninitialize();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST_F(JetSession, SessionUndoesOnlyItsOwnComInitialisation) {
  // The host initialised COM on this thread; a session made, copied and destroyed here leaves
  // the host's initialisation in place.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    CDB a(setting_);
    CDB copy(a);
    // A session that never connected must be neutral too: its destructor has no initialisation to
    // undo.
    CDB idle;
  }
  EXPECT_EQ(hostkit::platform::ado::com_init_count(), com_.before + 1);
  // A session connected on another thread is destroyed here: it undoes nothing on this thread.
  CDB *elsewhere = nullptr;
  // The join makes sure the session is fully built and the pointer visible before the delete on
  // this thread.
  std::thread([&] { elsewhere = new CDB(setting_); }).join();
  delete elsewhere;
  EXPECT_EQ(hostkit::platform::ado::com_init_count(), com_.before + 1);
  CoUninitialize();
}

TEST(JetFile, CreationIsExclusiveAndPrivate) {
  hostkit::test::TempDir dir;
  const std::wstring path = (dir / "new.db").wstring();
  std::string error;
  ASSERT_TRUE(hostkit::db::CreateDatabaseFile(path, L"", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.db").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which give access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(hostkit::db::CreateDatabaseFile(path, L"", error)) << "an existing file is not replaced";
  // The message carries the system's text for an existing file, so the caller can report why
  // creation was refused.
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;
}

TEST(JetFile, PasswordVerifierFormatIsStable) {
  // A file written by hand with the stored form: PBKDF2-HMAC-SHA256, 200000 rounds, the salt
  // 00 01 .. 0f and the password "Secret-1".
  hostkit::test::IsolatedState state;
  hostkit::test::TempDir dir;
  const std::string path = (dir / "pinned.db").string();
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The bytes are fixed, so a change to the derivation, the table or its columns makes this test
  // fail. Such a change would also lock users out of files that already have a password.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE hostkit_password (kdf TEXT NOT NULL, iterations INTEGER NOT NULL, salt BLOB NOT NULL, "
                         "verifier BLOB NOT NULL);"
                         "INSERT INTO hostkit_password VALUES ('pbkdf2-sha256', 200000, x'000102030405060708090a0b0c0d0e0f', "
                         "x'33698a1d1fdf71d937ac4f718a0031da3dc96dbe8da7960c38a4bcbf829d7372');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The handle is closed first, so the check below opens the file as a separate user of it would.
  sqlite3_close(db);
  DBSetting s;
  s.SetInfo(hostkit::compat::from_utf8(path).c_str(), L"", L"", L"Secret-1", DBTypeAccess);
  EXPECT_EQ(CDB::IsDBSettingOK(&s), 1);
  // Only the case of the first letter differs, which is enough to derive another verifier.
  s.SetDBPwd(L"secret-1");
  EXPECT_EQ(CDB::IsDBSettingOK(&s), 0);
}

}  // namespace
