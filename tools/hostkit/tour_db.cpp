// Tour step: a database session on a SQLite file (the Access kind), no server needed.
#include <cstdio>

#include <hostkit/db.h>
#include <hostkit/text.h>

#include "command.h"
#include "text_io.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Creates a password-protected database file, fills a small table through a CDB session and walks
// the rows back out. It then provokes two failures, a malformed statement and a wrong password,
// and passes the settings through an INI file. One DBSetting feeds the session, the password
// checks and the INI file, so it must stay unchanged throughout. The folder is declared first and
// therefore destroyed last, after the recordset and the session that use its file.
bool tour_db() {
  const TourFolder folder;
  if (!folder.made()) return false;
  const std::wstring file = (folder.path() / "shop.db").wstring();
  std::string error;
  if (!hostkit::db::CreateDatabaseFile(file, L"tour;pw", error)) {
    std::printf("   cannot create the database: %s\n", error.c_str());
    return false;
  }
  DBSetting setting;
  // The password must equal the one given to CreateDatabaseFile above. Its ';' would end the field
  // in a connection string if it were not quoted.
  setting.SetInfo(file.c_str(), L"", L"Admin", L"tour;pw", DBTypeAccess);
  std::printf("   connection string (the password quoted, since it holds ';'):\n     %s\n",
              narrow_text(hostkit::db::ConnectionString(setting).c_str()).c_str());

  CDB db(setting);
  // The constructor has already tried to connect; m_bConnected holds the outcome.
  bool ok = db.m_bConnected == 1;
  ok = db.Exec(L"CREATE TABLE items (id INTEGER PRIMARY KEY, name CHAR(10), price NUMERIC)", 1) && ok;
  // The third row has a NULL name and a whole-number price, so the loop below also shows how the
  // field helpers turn these into text and integers.
  ok = db.Exec(L"INSERT INTO items (name, price) VALUES ('pen', '1.50'), ('ink', '12.5'), (NULL, '3')", 1) && ok;
  _RecordsetPtr rs = db.Open(L"SELECT id, name, price FROM items ORDER BY id");
  ok = rs != nullptr && ok;
  // A failed query gives a null recordset; ok is already false by then, and the walk is skipped.
  if (rs) {
    std::printf("   %ld rows; GetFieldString / GetFieldIntger of each:\n", static_cast<long>(rs->GetRecordCount()));
    // GetadoEOF is tested before the first row is read, so an empty result prints nothing. Without
    // MoveNext the loop would stay on one row.
    for (; !rs->GetadoEOF(); rs->MoveNext())
      std::printf("     id %d  name \"%s\"  price \"%s\" -> %d\n", CPubFuncString::GetFieldIntger(rs, L"id"),
                  narrow_text(CPubFuncString::GetFieldString(rs, L"name")).c_str(),
                  narrow_text(CPubFuncString::GetFieldString(rs, L"price")).c_str(), CPubFuncString::GetFieldIntger(rs, L"price"));
  }
  // This has to be the last use of db, since a failed statement is expected to leave the session
  // disconnected.
  const int bad = db.Exec(L"SELEC 1", 1);
  std::printf("   a statement with a syntax error: Exec = %d, and the session is disconnected: %d\n", bad, db.m_bConnected);
  // The wrong password goes into a copy; setting is still needed for the check with the right one
  // and for the INI file.
  DBSetting wrong = setting;
  wrong.SetDBPwd(L"guess");
  const int wrong_ok = CDB::IsDBSettingOK(&wrong);
  std::printf("   IsDBSettingOK with a wrong password: %d; with the right one: %d\n", wrong_ok, CDB::IsDBSettingOK(&setting));

  const CString ini((folder.path() / "app.ini").wstring().c_str());
  ok = CMyUsing::SaveDBSet(ini, setting) == 1 && ok;
  const DBSetting back = CMyUsing::GetDBSet(ini);
  // back is const and IsSame is called through a cast. The answer is printed but does not affect
  // the step's result.
  std::printf("   saved to an INI file and read back: IsSame = %d (the file holds the password sealed, never in the clear)\n",
              const_cast<DBSetting &>(back).IsSame(&setting));
  // Both provoked failures must have returned 0; a 1 from either fails the step.
  return ok && bad == 0 && wrong_ok == 0;
}

HOSTKIT_TOUR_STEP(66, "Database session on a SQLite file", tour_db);

}  // namespace
}  // namespace hostkit::cli
