// CDBFactory: one session, reconnected on demand.
#include <exception>

#include <hostkit/db.h>

CDBFactory::CDBFactory() {}

CDBFactory::CDBFactory(CDBFactory const &other) : m_DB(other.m_DB), m_DBSetting(other.m_DBSetting) {}

CDBFactory &CDBFactory::operator=(CDBFactory const &other) {
  if (this != &other) {
    m_DB = other.m_DB;
    m_DBSetting.CopyFrom(const_cast<DBSetting *>(&other.m_DBSetting));
  }
  return *this;
}

CDBFactory::~CDBFactory() {}

void CDBFactory::SetDBSet(DBSetting *setting) { m_DBSetting.CopyFrom(setting); }

DBSetting *CDBFactory::GetDBSetting() { return &m_DBSetting; }

namespace {
bool open_now(CDB &session) {
  try {
    return session.IsConOpen() != 0;
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  return false;
}
}  // namespace

CDB *CDBFactory::GetDBInstance() {
  if (open_now(m_DB)) return &m_DB;
  m_DB.SetDBSet(&m_DBSetting);
  return m_DB.InitDataBase() ? &m_DB : nullptr;
}

void CDBFactory::Reset() {
  if (open_now(m_DB)) m_DB.ExitDatabase();
}
