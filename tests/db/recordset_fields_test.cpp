// CPubFuncString's recordset field helpers on a SQLite file's real column types.
#include <gtest/gtest.h>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "db_test_support.h"
#include "support/temp_dir.h"

namespace {

// The fixture gives each test a connected db_ and an rs_ standing on the table's single row, with
// one column for each kind of value under test. SetUp runs in a fixed order, since CreateObj needs
// the file and Open needs the filled table. Members are destroyed in reverse order, so rs_ and db_
// go before dir_ and the file's directory.
class RecordsetFields : public ::testing::Test {
 protected:
  void SetUp() override {
    setting_ = hostkit::test::make_jet_file(dir_, "fields.db");
    db_.CreateObj(&setting_);
    ASSERT_EQ(db_.m_bConnected, 1);
    ASSERT_EQ(db_.Exec(L"CREATE TABLE f (empty TEXT, padded CHAR(10), lead TEXT, tabbed TEXT, lf TEXT, n INTEGER, "
                       L"big INTEGER, txt TEXT, word TEXT, r REAL, amount NUMERIC, flag BOOLEAN, day DATETIME)",
                       1),
              1);
    // SQLite string literals have no escapes, so char(9) and char(10) supply the tab and the line
    // feed. CHAR(10) does not pad by itself, so the spaces after abc are written out. The NUMERIC
    // column turns '12.50' into the number 12.5, which is why the expected text has no final zero.
    ASSERT_EQ(db_.Exec(L"INSERT INTO f VALUES (NULL, 'abc       ', ' lead', 'tab' || char(9), 'lf' || char(10), 42, "
                       L"9000000000, '12.5', 'letters', 0.1, '12.50', 1, '2024-05-07 00:00:00')",
                       1),
              1);
    rs_ = db_.Open(L"SELECT * FROM f");
    ASSERT_TRUE(rs_);
  }

  hostkit::test::IsolatedState state_;
  hostkit::test::TempDir dir_;
  DBSetting setting_;
  CDB db_;
  _RecordsetPtr rs_;
};

// Each column is read twice, as text and as a number. The number comes from the leading digits:
// 12.5 gives 12 and the date gives 2024, while text without leading digits gives 0. A true flag
// gives -1, the value of VARIANT_TRUE.
TEST_F(RecordsetFields, TextAndNumbersOfEachColumn) {
  struct Case {
    const wchar_t *field;
    const wchar_t *text;
    int number;
  } cases[] = {
      {L"empty", L"", 0},
      {L"padded", L"abc", 0},
      {L"lead", L" lead", 0},
      {L"tabbed", L"tab\t", 0},
      {L"lf", L"lf\n", 0},
      {L"n", L"42", 42},
      {L"big", L"9000000000", 2147483647},  // _wtoi saturates
      {L"txt", L"12.5", 12},
      {L"word", L"letters", 0},
      {L"r", L"0.1", 0},
      {L"amount", L"12.5", 12},
      {L"flag", L"-1", -1},
      {L"day", L"2024-05-07", 2024},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(CPubFuncString::GetFieldString(rs_, c.field).GetString(), c.text) << hostkit::compat::to_utf8(c.field);
    EXPECT_EQ(CPubFuncString::GetFieldIntger(rs_, c.field), c.number) << hostkit::compat::to_utf8(c.field);
  }
}

TEST_F(RecordsetFields, FailuresReachTheCallerAsComErrors) {
  // A call that does not throw yields S_OK, so an unexpected success fails the comparison with the
  // error code.
  auto error_of = [](auto call) -> HRESULT {
    try {
      call();
    } catch (const _com_error &e) {
      return e.Error();
    }
    return S_OK;
  };
  _RecordsetPtr none;
  EXPECT_EQ(error_of([&] { CPubFuncString::GetFieldString(none, L"n"); }), E_POINTER);
  EXPECT_EQ(error_of([&] { CPubFuncString::GetFieldIntger(rs_, L"no_such_field"); }), static_cast<HRESULT>(0x800A0CC1u));
  // The table has one row, so a single step reaches the end. The missing-field check above has to
  // run before it, while a record is still current.
  rs_->MoveNext();
  EXPECT_EQ(error_of([&] { CPubFuncString::GetFieldString(rs_, L"n"); }), static_cast<HRESULT>(0x800A0BCDu)) << "at EOF";
  _variant_t array;
  array.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
  // Once vt names the array type, the variant's destructor frees the array; with vt left empty it
  // would leak.
  array.vt = VT_ARRAY | VT_UI1;
  EXPECT_EQ(error_of([&] { CPubFuncString::VarToString(array); }), DISP_E_TYPEMISMATCH);
}

TEST(VarToString, EmptyNullAndTrailingSpaces) {
  EXPECT_STREQ(CPubFuncString::VarToString(_variant_t()).GetString(), L"");
  _variant_t null_value;
  null_value.vt = VT_NULL;
  EXPECT_STREQ(CPubFuncString::VarToString(null_value).GetString(), L"");
  EXPECT_STREQ(CPubFuncString::VarToString(_variant_t(L"  a b  ")).GetString(), L"  a b");
  EXPECT_STREQ(CPubFuncString::VarToString(_variant_t(L"x \t ")).GetString(), L"x \t") << "only spaces are removed";
  EXPECT_STREQ(CPubFuncString::VarToString(_variant_t(2.50)).GetString(), L"2.5");
}

}  // namespace
