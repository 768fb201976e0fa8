// Database maintenance on SQLite files (the Access kind), the SQL Server statements as built text,
// and the SQL Server instance check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <hostkit/db.h>
#include <hostkit/registry.h>
#include <hostkit/text.h>

#include "db/maintenance_sql.h"
#include "db_test_support.h"
#include "platform/ui/scripted.h"
#include "support/system_root.h"
#include "support/temp_dir.h"

namespace {

namespace ui = hostkit::platform::ui;
using hostkit::test::make_jet_file;

TEST(MaintenanceStatements, SqlServerTextQuotesNamesAndPaths) {
  using namespace hostkit::db;
  // Mode 1 adds WITH INIT, which overwrites the backups already in the file; mode 0 leaves it out.
  EXPECT_EQ(sqlserver_backup(L"sales", L"D:\\bak\\s.bak", 1), L"BACKUP DATABASE [sales] TO DISK = N'D:\\bak\\s.bak' WITH INIT");
  EXPECT_EQ(sqlserver_backup(L"a]b [c", L"it's.bak", 0), L"BACKUP DATABASE [a]]b [c] TO DISK = N'it''s.bak'");
  EXPECT_EQ(sqlserver_backup(L"sales", L"x.bak", 2), L"") << "no command for another mode";
  EXPECT_EQ(sqlserver_restore(L"sales", L"x.bak", false), L"RESTORE DATABASE [sales] FROM DISK = N'x.bak'");
  // Each kind of quoting doubles only its own closing mark. In brackets, o'k] becomes [o'k]]],
  // where two of the last three are the name's own bracket, while the apostrophe needs doubling
  // only in the path literal.
  EXPECT_EQ(sqlserver_restore(L"o'k]", L"x'.bak", true), L"RESTORE DATABASE [o'k]]] FROM DISK = N'x''.bak' WITH REPLACE");
  // The name is a parameter here, so unlike in the statements above it needs no quoting.
  EXPECT_EQ(database_query(Dialect::sqlserver), L"SELECT name FROM master..sysdatabases WHERE name = ?");
  EXPECT_EQ(table_query(Dialect::sqlserver), L"SELECT name FROM sysobjects WHERE name = ? AND type = 'U'");
  EXPECT_EQ(double_quoted(L"a\"b"), L"\"a\"\"b\"");
  EXPECT_EQ(dialect_of(L"Microsoft SQL Server"), Dialect::sqlserver);
  EXPECT_EQ(dialect_of(L"PostgreSQL"), Dialect::postgresql);
  EXPECT_EQ(dialect_of(L"SQLite"), Dialect::sqlite);
  // An unrecognised product name falls back to the SQL Server dialect.
  EXPECT_EQ(dialect_of(L"Something Else"), Dialect::sqlserver);
}

// Each test gets its own password-protected file with two tables, a view and two rows in people.
// Message boxes go to script_, which records them and supplies the prepared answers, so nothing
// waits for a user.
class JetMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    setting_ = make_jet_file(dir_, "shop.db", L"pw");
    CDB db(setting_);
    ASSERT_EQ(db.Exec(L"CREATE TABLE people (id INTEGER)", 1), 1);
    ASSERT_EQ(db.Exec(L"CREATE TABLE orders (id INTEGER)", 1), 1);
    ASSERT_EQ(db.Exec(L"CREATE VIEW recent AS SELECT * FROM orders", 1), 1);
    // Two rows go in and the result is still 1: Exec reports success here, not a number of rows.
    ASSERT_EQ(db.Exec(L"INSERT INTO people VALUES (1), (2)", 1), 1);
  }
  // Opens a connection of its own for each call, so after a restore it reads the file as it is
  // now. A failed query gives -1, which no expected count can equal.
  int people() {
    CDB db(setting_);
    _RecordsetPtr rs = db.Open(L"SELECT count(*) AS n FROM people");
    return rs ? CPubFuncString::GetFieldIntger(rs, L"n") : -1;
  }
  std::wstring backup_path(const char *name) const { return (dir_ / name).wstring(); }
  // The texts of the boxes shown, with their kinds.
  std::vector<std::wstring> boxes() const {
    // Of the recorded arguments, 1 is the text, 2 the caption and 3 the flags. The caption is
    // checked here once for all boxes, so the tests compare only text and flags.
    std::vector<std::wstring> out;
    for (const auto &c : script_.calls("message_box")) {
      EXPECT_EQ(c.args[2], L"系统提示");
      out.push_back(c.args[1] + L"|" + c.args[3]);
    }
    return out;
  }

  hostkit::test::IsolatedState state_;
  hostkit::test::TempDir dir_;
  DBSetting setting_;
  ui::ScriptedService script_;
  // Must come after script_, to which it refers: members are destroyed in reverse order, so this
  // one is gone before the script is.
  ui::ScopedService use_{script_};
};

// 0x40 is the information icon with a lone OK button; 0x21 is the question icon, 0x20, plus OK and
// Cancel, 1. As text they read 64 and 33, the form in which boxes() returns them.
const std::wstring kInfo = std::to_wstring(0x40), kQuestion = std::to_wstring(0x21);

TEST_F(JetMaintenance, TableListIsAppendedAndIsExitTblCountsLetterCase) {
  CDB db(setting_);
  CStringArray tables;
  tables.Add(L"first");
  tables.Add(L"second");
  // The result is the size of the array after appending: the two entries already there plus
  // orders, people and recent, the view included.
  EXPECT_EQ(db.GetAccessTbls(tables), 5);
  EXPECT_STREQ(tables[0].GetString(), L"first");
  EXPECT_STREQ(tables[2].GetString(), L"orders");
  EXPECT_STREQ(tables[4].GetString(), L"recent");
  EXPECT_EQ(db.IsExitTbl(L"people"), 1);
  EXPECT_EQ(db.IsExitTbl(L"People"), 0) << "letter case counts on the Access kind";
  EXPECT_EQ(db.IsExitTbl(L"hostkit_password"), 0) << "the password record is no table of the user's";
  // With no open connection nothing is appended, so the result is just the one entry already
  // present.
  CDB idle;
  CStringArray none;
  none.Add(L"kept");
  EXPECT_EQ(idle.GetAccessTbls(none), 1);
  EXPECT_EQ(idle.IsExitTbl(L"people"), 0);
}

TEST_F(JetMaintenance, DatabaseIsASchemaOfTheFile) {
  EXPECT_EQ(CDB::IsExistDataBase(setting_, L"main"), 1);
  EXPECT_EQ(CDB::IsExistDataBase(setting_, L"it's"), 0) << "a quote in the name is only a character";
  DBSetting missing = setting_;
  missing.SetDBServer(backup_path("absent.db").c_str());
  EXPECT_EQ(CDB::IsExistDataBase(missing, L"main"), 0);
}

TEST_F(JetMaintenance, BackupModesAndTheirMessages) {
  const std::wstring file = backup_path("shop.bak");
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"main", 1), 1);
  struct stat st {};
  ASSERT_EQ(::stat(hostkit::compat::to_utf8(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a backup is readable by its owner only";
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"main", 1), 1) << "mode 1 replaces";
  // The size is taken before the refused call, to show below that the earlier backup was not
  // rewritten.
  const auto size = std::filesystem::file_size(file);
  EXPECT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"main", 0), 0) << "mode 0 keeps the earlier backup";
  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(CDB::BackUpDataBase(setting_, backup_path("new.bak").c_str(), L"main", 0), 1) << "mode 0 to a new file";
  EXPECT_EQ(CDB::BackUpDataBase(setting_, backup_path("two.bak").c_str(), L"main", 2), 0);
  EXPECT_FALSE(std::filesystem::exists(backup_path("two.bak")));
  DBSetting missing = setting_;
  missing.SetDBServer(backup_path("absent.db").c_str());
  EXPECT_EQ(CDB::BackUpDataBase(missing, file.c_str(), L"main", 1), 0);
  // One box for each call, in call order. The unknown mode 2 also reports failure, and a missing
  // database gets a message of its own.
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"数据库备份成功！|" + kInfo, L"数据库备份成功！|" + kInfo, L"数据库备份失败！|" + kInfo,
                                                L"数据库备份成功！|" + kInfo, L"数据库备份失败！|" + kInfo, L"数据库不存在！|" + kInfo}));
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".backup-", 0), 0u) << "a temporary file was left: " << entry.path();
}

TEST_F(JetMaintenance, RestoreAsksBeforeReplacingAndOnlyOkReplaces) {
  const std::wstring file = backup_path("shop.bak");
  ASSERT_EQ(CDB::BackUpDataBase(setting_, file.c_str(), L"main", 1), 1);
  {
    // The third row tells the current data from the backup, which has two. The block closes this
    // connection before the file is to be replaced.
    CDB db(setting_);
    ASSERT_EQ(db.Exec(L"INSERT INTO people VALUES (3)", 1), 1);
  }
  // Drops the record of the backup's success box, so that boxes() below lists only what the
  // restores showed.
  script_.clear();
  script_.answer(ui::kIdCancel);
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"main"), 0);
  EXPECT_EQ(people(), 3) << "Cancel runs nothing";
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"main"), 0) << "a box that cannot be shown answers 0: no consent";
  EXPECT_EQ(people(), 3);
  script_.answer(ui::kIdOk);
  EXPECT_EQ(CDB::RestoreDataBase(setting_, file.c_str(), L"main"), 1);
  EXPECT_EQ(people(), 2) << "the backup's rows";
  // Three questions but one result box: a restore without consent ends with no further message.
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"确定要覆盖现有的数据库？|" + kQuestion, L"确定要覆盖现有的数据库？|" + kQuestion,
                                                L"确定要覆盖现有的数据库？|" + kQuestion, L"数据库还原成功！|" + kInfo}));
}

TEST_F(JetMaintenance, RestoreOfAMissingOrBrokenFile) {
  // For a missing backup file the box only informs, so OK and Cancel must both end in 0.
  for (int answer : {ui::kIdOk, ui::kIdCancel}) {
    script_.answer(answer);
    EXPECT_EQ(CDB::RestoreDataBase(setting_, backup_path("none.bak").c_str(), L"main"), 0);
  }
  std::ofstream(dir_ / "broken.bak") << "not a database file, but long enough for SQLite to look at its header bytes";
  script_.answer(ui::kIdOk);
  // Consent was given, so the attempt really runs; its failure must leave the two present rows as
  // they were.
  EXPECT_EQ(CDB::RestoreDataBase(setting_, backup_path("broken.bak").c_str(), L"main"), 0);
  EXPECT_EQ(people(), 2);
  DBSetting missing = setting_;
  missing.SetDBServer(backup_path("absent.db").c_str());
  EXPECT_EQ(CDB::RestoreDataBase(missing, backup_path("broken.bak").c_str(), L"main"), 0);
  // The last entry stands alone: when the database cannot be opened, the user is not asked about
  // overwriting it.
  EXPECT_EQ(boxes(), (std::vector<std::wstring>{L"数据库备份文件不存在？|" + kQuestion, L"数据库备份文件不存在？|" + kQuestion,
                                                L"确定要覆盖现有的数据库？|" + kQuestion, L"数据库还原失败！\n请检查数据库是否被使用！|" + kInfo,
                                                L"数据库连接失败！|" + kInfo}));
}

// Registry text is made of 16-bit units, while wchar_t is wider on Linux, hence u16string and a
// byte size of twice the length. Creating an existing key just opens it, so each call replaces the
// earlier list. A failed ASSERT leaves only this helper, and the calling test goes on.
void set_instances(const std::u16string &list) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Microsoft SQL Server", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"InstalledInstances", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(list.data()),
                           static_cast<DWORD>(list.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(VerifySqlServer, FirstInstanceOfTheRegistryOrSqlServerForLinux) {
  hostkit::test::IsolatedState state;
  hostkit::test::SystemRoot root;
  EXPECT_EQ(CDB::VerifySQLSERVER(), 0) << "no key";
  // The explicit count keeps the NULs, at which a plain literal would be cut: 11 letters, the NUL
  // that ends the name and the one that ends the list make 13.
  set_instances(std::u16string(u"MSSQLSERVER\0\0", 13));
  EXPECT_EQ(CDB::VerifySQLSERVER(), 1);
  // 10 letters and a NUL, 11 letters and a NUL, and the final NUL make 24.
  set_instances(std::u16string(u"SQLEXPRESS\0MSSQLSERVER\0\0", 24));
  EXPECT_EQ(CDB::VerifySQLSERVER(), 0) << "only the first name counts";
  set_instances(std::u16string(u"MSSQLSERVER\0") + std::u16string(40, u'X') + std::u16string(2, u'\0'));
  EXPECT_EQ(CDB::VerifySQLSERVER(), 0) << "a list longer than 80 bytes";
  set_instances(std::u16string(u"mssqlserver\0\0", 13));
  EXPECT_EQ(CDB::VerifySQLSERVER(), 0) << "letter case counts";
  root.write("/opt/mssql/bin/sqlservr", "#!/bin/sh\n");
  std::filesystem::permissions(root.path() / "opt/mssql/bin/sqlservr", std::filesystem::perms::owner_all);
  // The registry still holds the lowercase name that just gave 0, so this 1 can only come from the
  // program file.
  EXPECT_EQ(CDB::VerifySQLSERVER(), 1) << "SQL Server for Linux, whose one instance is the default one";
}

}  // namespace
