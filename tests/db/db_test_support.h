#pragma once
// Shared pieces of the database tests: settings for a fresh SQLite file, and a guard that checks
// a test leaves the thread's COM count as it found it.
#include <gtest/gtest.h>

#include <string>

#include <hostkit/db.h>

#include "platform/ado/com_init.h"
#include "support/temp_dir.h"

namespace hostkit::test {

// A new SQLite database file in the folder, with the password when one is given.
inline DBSetting make_jet_file(const TempDir &dir, const std::string &name, const std::wstring &password = L"") {
  const std::wstring path = (dir / name).wstring();
  std::string error;
  EXPECT_TRUE(hostkit::db::CreateDatabaseFile(path, password, error)) << error;
  DBSetting s;
  s.SetInfo(path.c_str(), L"", L"Admin", password.c_str(), DBTypeAccess);
  return s;
}

struct ComCountUnchanged {
  int before = hostkit::platform::ado::com_init_count();
  ~ComCountUnchanged() { EXPECT_EQ(hostkit::platform::ado::com_init_count(), before) << "COM count changed"; }
};

// The text of a field of the current row, "(null)" for NULL.
inline std::wstring field_text(const _RecordsetPtr &rs, const wchar_t *name) {
  _variant_t v = rs->GetCollect(_variant_t(name));
  if (v.vt == VT_NULL) return L"(null)";
  _variant_t t;
  EXPECT_EQ(VariantChangeType(&t, &v, 0, VT_BSTR), S_OK);
  return std::wstring(t.bstrVal, SysStringLen(t.bstrVal));
}

}  // namespace hostkit::test
