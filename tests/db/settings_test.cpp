// DBSetting and its INI persistence with the protected password (CMyUsing), and the information
// box.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <hostkit/db.h>

#include "platform/protect/data_protection.h"
#include "platform/ui/scripted.h"
#include "support/temp_dir.h"

namespace {

namespace protect = hostkit::platform::protect;
namespace ui = hostkit::platform::ui;

// A file that can't be opened gives an empty string and no error, so a missing file looks the same
// as an empty one.
std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the next
// line can read the complete file. Earlier contents are replaced.
void write_text(const std::filesystem::path &path, const std::string &text) { std::ofstream(path) << text; }

// The password holds a non-ASCII letter, a semicolon, an equals sign and both quotes, which are
// easily damaged in an INI value or a connection string. The type differs from the default, so
// losing it on the way would show.
DBSetting sample() {
  DBSetting s;
  s.SetInfo(L"db1,1433", L"sales", L"sa", L"pä;ss=\"w'", DBTypeSQLServer);
  return s;
}

TEST(DBSettingRecord, DefaultsDifferFromThoseOfAMissingFile) {
  DBSetting fresh;
  EXPECT_EQ(fresh.GetDBType(), DBTypeAccess);
  EXPECT_STREQ(fresh.m_szServer, L".");
  EXPECT_STREQ(fresh.m_szUID, L"");
  EXPECT_STREQ(fresh.m_szPwd, L"");
  EXPECT_STREQ(fresh.m_szDBName, L"");

  hostkit::test::IsolatedState state;
  // Nothing has written this file, so every value is the fallback for an absent key. Code that
  // reads a missing file gets SQL Server settings, whereas a default-constructed record has the
  // Access kind.
  DBSetting read = CMyUsing::GetDBSet((state.root() / "missing.ini").wstring().c_str());
  EXPECT_EQ(read.GetDBType(), DBTypeSQLServer);
  EXPECT_STREQ(read.m_szServer, L"127.0.0.1");
  EXPECT_STREQ(read.m_szUID, L"sa");
  EXPECT_STREQ(read.m_szPwd, L"");
  EXPECT_STREQ(read.m_szDBName, L"master");
}

TEST(DBSettingRecord, ComparisonsAndSetInfoOrder) {
  DBSetting a = sample();
  EXPECT_STREQ(a.m_szDBName, L"sales") << "SetInfo's second argument is the database name";
  EXPECT_STREQ(a.m_szUID, L"sa");
  DBSetting b = a;
  EXPECT_EQ(a == b, 1);
  EXPECT_EQ(a.IsSame(&b), 1);
  // Only the type changes here, which separates the two comparisons. Use IsSame wherever the kind
  // of database matters.
  b.SetDBType(DBTypeAccess);
  EXPECT_EQ(a == b, 1) << "operator== ignores the type";
  EXPECT_EQ(a.IsSame(&b), 0);
  DBSetting c = a;
  c.SetDBUID(L"SA");
  EXPECT_EQ(a == c, 0) << "letter case counts";
  EXPECT_EQ(a.IsSame(&c), 0);
  DBSetting d;
  // The result of the assignment is used as a value, so operator= has to give back the assigned
  // record.
  DBSetting assigned = (d = a);
  EXPECT_EQ(assigned.IsSame(&a), 1);
  EXPECT_EQ(d.IsSame(&a), 1);
  DBSetting e;
  e.CopyFrom(&a);
  EXPECT_EQ(e.IsSame(&a), 1);
  e.SetDBType(static_cast<DBType>(9));
  EXPECT_EQ(e.GetDBType(), 9) << "other kinds are kept as they are";
}

TEST(DBSettingRecord, LongTextsAreCutTo259Characters) {
  // 400 characters exceed what each field keeps, 259 and the terminating null. Longer input is cut
  // silently, so a long path or password is stored changed.
  const std::wstring long_text(400, L'x');
  DBSetting s;
  s.SetInfo(long_text.c_str(), long_text.c_str(), long_text.c_str(), long_text.c_str(), DBTypeAccess);
  for (const wchar_t *field : {s.m_szServer, s.m_szDBName, s.m_szUID, s.m_szPwd}) EXPECT_EQ(std::wcslen(field), 259u);
  // A null pointer clears the field instead of leaving the long text in place.
  s.SetDBServer(nullptr);
  EXPECT_STREQ(s.m_szServer, L"");
}

// The INI file sits in the root of the isolated state, next to the state directory with the
// machine key. Saving and reading in one test therefore use the same key unless the test removes
// it.
class DBSettingFile : public ::testing::Test {
 protected:
  std::filesystem::path ini() const { return state_.root() / "app.ini"; }
  hostkit::test::IsolatedState state_;
};

TEST_F(DBSettingFile, RoundTripKeepsThePasswordOutOfTheFile) {
  // The file exists beforehand with a section of its own, so saving has to merge into it and not
  // write it anew.
  write_text(ini(), "[Other]\nkey=value\n");
  DBSetting saved = sample();
  ASSERT_EQ(CMyUsing::SaveDBSet(ini().wstring().c_str(), saved), 1);
  const std::string text = read_text(ini());
  EXPECT_EQ(text.find("pä;ss"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]\nkey=value\n"), std::string::npos) << "other sections are left alone";
  // The five keys in their order.
  const std::size_t server = text.find("ServerName=db1,1433"), user = text.find("UserName=sa"), password = text.find("Password=HKDP1:M:"),
                    type = text.find("DBType=1"), name = text.find("DatabaseName=sales");
  // The value begins with HKDP1:M:, the sealed form made with the machine key, in place of the
  // password itself.
  ASSERT_NE(password, std::string::npos) << text;
  EXPECT_TRUE(server < user && user < password && password < type && type < name) << text;
  DBSetting read = CMyUsing::GetDBSet(ini().wstring().c_str());
  EXPECT_EQ(read.IsSame(&saved), 1);
  EXPECT_STREQ(read.m_szPwd, L"pä;ss=\"w'");
}

TEST_F(DBSettingFile, PlainPasswordsAndTypeTextsAreRead) {
  // One file covers three cases: a password without the sealed prefix is taken literally, keys
  // present with no value stay empty or 0, and UserName is absent and falls back to sa.
  write_text(ini(), "[DBSetting]\nPassword=typed-by-hand\nDBType=\nServerName=\n");
  DBSetting read = CMyUsing::GetDBSet(ini().wstring().c_str());
  EXPECT_STREQ(read.m_szPwd, L"typed-by-hand");
  EXPECT_EQ(read.GetDBType(), 0) << "a present but empty type reads as 0";
  EXPECT_STREQ(read.m_szServer, L"") << "a present but empty key is not the default";
  EXPECT_STREQ(read.m_szUID, L"sa");
  // With the value 2 for Access here and 1 for SQL Server in the saved file above, these numbers
  // are part of the file format and must not be renumbered.
  write_text(ini(), "[DBSetting]\nDBType=2\n");
  EXPECT_EQ(CMyUsing::GetDBSet(ini().wstring().c_str()).GetDBType(), DBTypeAccess);
}

TEST_F(DBSettingFile, PasswordFromAnotherMachineReadsAsEmpty) {
  ASSERT_EQ(CMyUsing::SaveDBSet(ini().wstring().c_str(), sample()), 1);
  // Another machine: another machine key.
  std::filesystem::remove(state_.root() / "state" / "machine.key");
  // Sealing any value creates a fresh key file. Reading then meets a different key, which is the
  // case under test, and not an absent one.
  protect::seal("x");  // makes a new key
  DBSetting read = CMyUsing::GetDBSet(ini().wstring().c_str());
  EXPECT_STREQ(read.m_szPwd, L"");
  EXPECT_STREQ(read.m_szUID, L"sa") << "the rest of the record is read";
}

TEST_F(DBSettingFile, UnwritableFileGivesZero) {
  write_text(ini(), "[DBSetting]\n");
  ::chmod(ini().c_str(), 0444);
  DBSetting saved = sample();
  EXPECT_EQ(CMyUsing::SaveDBSet(ini().wstring().c_str(), saved), 0);
  // A failed save must leave the old contents whole, with no partly written record.
  EXPECT_EQ(read_text(ini()), "[DBSetting]\n");
  EXPECT_EQ(CMyUsing::SaveDBSet(L"", saved), 0);
}

TEST_F(DBSettingFile, ConcurrentSavesNeverMixTwoRecords) {
  DBSetting a = sample(), b = sample();
  // The two records differ in all five values, the type included, so any mixture of them equals
  // neither one.
  b.SetInfo(L"other-host", L"other-db", L"other-user", L"other-password", DBTypeAccess);
  std::thread first([&] {
    for (int i = 0; i < 40; ++i) CMyUsing::SaveDBSet(ini().wstring().c_str(), a);
  });
  for (int i = 0; i < 40; ++i) {
    // The first save comes before the first read, so a complete record is always expected and the
    // defaults for a missing file would fail the check.
    CMyUsing::SaveDBSet(ini().wstring().c_str(), b);
    DBSetting read = CMyUsing::GetDBSet(ini().wstring().c_str());
    EXPECT_TRUE(read.IsSame(&a) || read.IsSame(&b)) << hostkit::compat::to_utf8(read.m_szServer);
  }
  first.join();
}

TEST(DataProtection, PinnedSealedFormsOpen) {
  // Sealed elsewhere (an independent AES-GCM) under the key 00 01 .. 1f, with nonce a0 .. ab.
  hostkit::test::TempDir machine, user;
  std::string key;
  // The key file holds 32 raw bytes, the values 0 to 31, and not hexadecimal text.
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(i));
  write_text(machine.path() / "machine.key", key);
  // Explicit places keep this test away from the default key directories.
  const protect::KeyPlaces places{machine.str(), user.str()};
  auto opened = protect::open("HKDP1:M:630dcd2966c43366:oKGio6SlpqeoqaqrltvYXja8bc0G02iwRDTnbSonPYV8Q8dDOw==", places);
  EXPECT_EQ(opened.status, protect::Opened::recovered);
  EXPECT_EQ(opened.secret, "pässword");
  // One changed character of the data, and of the authenticated header.
  EXPECT_EQ(protect::open("HKDP1:M:630dcd2966c43366:oKGio6SlpqeoqaqrltvYXja8bc0G02iwRDTnbSonPYV8Q8dDOW==", places).status,
            protect::Opened::damaged);
  // The hexadecimal field names the key. With its last digit changed from 6 to 7 the value is
  // taken to belong to another key, which is reported separately from damage.
  EXPECT_EQ(protect::open("HKDP1:M:630dcd2966c43367:oKGio6SlpqeoqaqrltvYXja8bc0G02iwRDTnbSonPYV8Q8dDOw==", places).status,
            protect::Opened::machine_key_differs);
  // A value sealed for a user carries the user id. Unless the test itself runs as 4242, the id
  // alone decides the answer.
  EXPECT_EQ(protect::open("HKDP1:U4242:630dcd2966c43366:oKGio6Slpqeoqaqrnr1zOJBC1P33V+7KxnUw1Vs=", places).status,
            ::geteuid() == 4242 ? protect::Opened::machine_key_differs : protect::Opened::other_user);
  EXPECT_EQ(protect::open("not sealed", places).status, protect::Opened::plain);
}

TEST(DataProtection, KeysAreMadeOnceAndReadableByAll) {
  hostkit::test::TempDir machine, user;
  // The state directory does not exist yet, so the first seal has to create it together with the
  // key.
  const protect::KeyPlaces places{(machine / "state").string(), user.str()};
  auto first = protect::seal("one", places);
  auto second = protect::seal("one", places);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "a fresh nonce per value";
  // The prefix HKDP1:M: has 8 characters, the key field 16 and the colon after it 1, which makes
  // 25. Everything up to there is equal under one key, and the fresh nonce starts behind it.
  EXPECT_EQ(first->substr(0, 25), second->substr(0, 25)) << "one key";
  struct stat st {};
  ASSERT_EQ(::stat((machine / "state" / "machine.key").c_str(), &st), 0);
  // Other accounts on the machine have to open values sealed here, so the key is readable by all
  // but writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(protect::open(*first, places).secret, "one");
}

TEST(DataProtection, WithoutTheMachineKeyTheUsersKeyIsUsed) {
  hostkit::test::TempDir machine, user;
  write_text(machine.path() / "machine.key", "short");  // a key file of the wrong kind is never replaced
  const protect::KeyPlaces places{machine.str(), user.str()};
  auto sealed = protect::seal("mine", places);
  ASSERT_TRUE(sealed);
  // rfind with position 0 tests for a prefix. The U and the user id mark the value as sealed with
  // the user's key.
  EXPECT_EQ(sealed->rfind("HKDP1:U" + std::to_string(::geteuid()) + ":", 0), 0u) << *sealed;
  EXPECT_EQ(read_text(machine.path() / "machine.key"), "short");
  struct stat st {};
  ASSERT_EQ(::stat((user / "user.key").c_str(), &st), 0);
  // In contrast to the machine key, this one is readable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(protect::open(*sealed, places).secret, "mine");
}

TEST(InformationBox, ShowsTheTextWithTheNoticeCaption) {
  ui::ScriptedService script;
  ui::ScopedService use(script);
  // One answer is queued for two calls. The first box takes it and the second finds none, which
  // stands for a missing display.
  script.answer(ui::kIdOk);
  EXPECT_EQ(CMyUsing::Msg(L"备份完成"), 1);
  EXPECT_EQ(CMyUsing::Msg(L"no display"), 0) << "a box that cannot be shown answers 0";
  auto calls = script.calls("message_box");
  // The box that could not be shown is recorded as well, so the count is 2.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args[1], L"备份完成");
  EXPECT_EQ(calls[0].args[2], L"系统提示");
  EXPECT_EQ(calls[0].args[3], std::to_wstring(ui::kMbOk | ui::kMbIconInformation));
}

}  // namespace
