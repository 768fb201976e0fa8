// CDBFactory: one session, reconnected on demand.
#include <exception>

#include <hostkit/db.h>

#include "db/session_open.h"

// Pairs one session with its own copy of the settings. GetDBInstance lends a pointer to that
// member, logging in first if it is closed, and gives null when the login fails. New settings
// reach an open session only after Reset.
CDBFactory::CDBFactory() {}

CDBFactory::CDBFactory(CDBFactory const &other) : m_DB(other.m_DB), m_DBSetting(other.m_DBSetting) {}

CDBFactory &CDBFactory::operator=(CDBFactory const &other) {
  if (this != &other) {
    m_DB = other.m_DB;
    // The cast only satisfies the signature: CopyFrom reads its argument and changes nothing in
    // it.
    m_DBSetting.CopyFrom(const_cast<DBSetting *>(&other.m_DBSetting));
  }
  return *this;
}

CDBFactory::~CDBFactory() {}

void CDBFactory::SetDBSet(DBSetting *setting) { m_DBSetting.CopyFrom(setting); }

DBSetting *CDBFactory::GetDBSetting() { return &m_DBSetting; }

CDB *CDBFactory::GetDBInstance() {
  if (hostkit::db::session_open(m_DB)) return &m_DB;
  m_DB.SetDBSet(&m_DBSetting);
  return m_DB.InitDataBase() ? &m_DB : nullptr;
}

void CDBFactory::Reset() {
  if (hostkit::db::session_open(m_DB)) m_DB.ExitDatabase();
}
