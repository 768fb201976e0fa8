// CDB: one ADO session.
#include <algorithm>
#include <exception>

#include <hostkit/db.h>

#include "platform/ado/com_init.h"
#include "platform/ado/objects.h"

namespace {

// Wipes the connection string (it holds the password) once the open is done.
struct WipedString {
  std::wstring text;
  ~WipedString() { std::fill(text.begin(), text.end(), L'\0'); }
};

}  // namespace

CDB::CDB() : m_bConnected(0), com_thread_(0) {}

// Connects at once. A failed open raises no COM error here but leaves m_bConnected at 0, which the
// caller has to check.
CDB::CDB(DBSetting setting) : m_bConnected(0), m_DBSetting(setting), com_thread_(0) { m_bConnected = InitDataBase(); }

CDB::CDB(DBSetting *setting) : m_bConnected(0), m_DBSetting(*setting), com_thread_(0) { m_bConnected = InitDataBase(); }

// A copy shares the connection but holds no COM initialisation of its own.
CDB::CDB(CDB const &other)
    : m_pConnection(other.m_pConnection), m_bConnected(other.m_bConnected), m_DBSetting(other.m_DBSetting), com_thread_(0) {}

// com_thread_ is left alone on purpose: a COM initialisation made by this object stays its own to
// undo, whatever connection it now refers to.
CDB &CDB::operator=(CDB const &other) {
  if (this != &other) {
    m_pConnection = other.m_pConnection;
    m_bConnected = other.m_bConnected;
    m_DBSetting.CopyFrom(const_cast<DBSetting *>(&other.m_DBSetting));
  }
  return *this;
}

// The connection must be released before CoUninitialize, because a COM pointer may not be used
// after its thread's COM is shut down. The thread test is needed since CoUninitialize only
// balances a CoInitialize made on the same thread.
CDB::~CDB() {
  ExitDatabase();
  if (com_thread_ != 0 && com_thread_ == hostkit::platform::ado::thread_token()) CoUninitialize();
  m_pConnection = nullptr;
}

// With a nonzero argument the object must have come from new, and the caller may not touch it
// afterwards.
void CDB::Destroy(int delete_self) {
  ExitDatabase();
  if (delete_self) delete this;
}

// Drops the reference without calling Close, unlike ExitDatabase.
void CDB::Reset() {
  m_bConnected = 0;
  m_pConnection = nullptr;
}

// A null setting keeps the stored one, so this also serves to reconnect with unchanged settings.
int CDB::CreateObj(void *setting) {
  if (setting) m_DBSetting.CopyFrom(static_cast<DBSetting *>(setting));
  return InitDataBase();
}

DBSetting CDB::GetDBSetting() { return m_DBSetting; }
void CDB::SetDBSet(DBSetting &setting) { m_DBSetting.CopyFrom(&setting); }
void CDB::SetDBSet(DBSetting *setting) { m_DBSetting.CopyFrom(setting); }

// Tests the settings by really connecting with a temporary session, whose destructor also undoes
// its COM initialisation.
int CDB::IsDBSettingOK(DBSetting *setting) {
  CDB probe(*setting);
  if (!probe.m_bConnected) return 0;
  probe.ExitDatabase();
  return 1;
}

int CDB::InitDataBase() {
  // Cleared first, so that each early return below leaves the session marked as not connected.
  m_bConnected = 0;
  // One initialisation per thread is enough for this session; it is undone by the destructor
  // when that runs on the same thread.
  const std::uint64_t thread = hostkit::platform::ado::thread_token();
  // A reconnect on the same thread skips CoInitialize, so the one CoUninitialize in the destructor
  // keeps the count balanced.
  if (com_thread_ != thread) {
    if (FAILED(CoInitialize(nullptr))) return 0;
    com_thread_ = thread;
  }
  try {
    // Lives inside the try block, so the text is wiped also when CreateInstance fails or Open
    // throws.
    WipedString connection{hostkit::db::ConnectionString(m_DBSetting)};
    if (FAILED(m_pConnection.CreateInstance(L"ADODB.Connection"))) return 0;
    m_pConnection->Open(_bstr_t(connection.text.c_str()), _bstr_t(L""), _bstr_t(L""), adConnectUnspecified);
  } catch (const _com_error &) {
    return 0;
  } catch (const std::exception &) {
    return 0;
  }
  m_bConnected = 1;
  return 1;
}

// Errors from GetState or Close are swallowed, which lets the destructor call this, and the
// pointer and flag are cleared even when closing failed.
void CDB::ExitDatabase() {
  if (!m_pConnection) return;
  try {
    if (m_pConnection->GetState() != adStateClosed) m_pConnection->Close();
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  m_pConnection = nullptr;
  m_bConnected = 0;
}

int CDB::IsConOpen() {
  if (!m_bConnected) return 0;
  return m_pConnection->GetState() != adStateClosed ? 1 : 0;
}

// Uses the caller's recordset, or creates one when it is null. On failure the whole session is
// closed and the recordset set to null, so the caller must reconnect before the next query.
int CDB::Open(_RecordsetPtr &recordset, const wchar_t *query) {
  if (!m_bConnected) return 0;
  try {
    if (!recordset) {
      const HRESULT hr = recordset.CreateInstance(L"ADODB.recordset");
      // E_POINTER covers a creation that reports success but leaves the pointer null.
      if (FAILED(hr) || !recordset) _com_issue_error(FAILED(hr) ? hr : E_POINTER);
    }
    recordset->Open(_variant_t(query), _variant_t(static_cast<IDispatch *>(m_pConnection.GetInterfacePtr())), adOpenKeyset,
                    adLockReadOnly, adCmdText);
    return 1;
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  ExitDatabase();
  recordset = nullptr;
  return 0;
}

_RecordsetPtr CDB::Open(const wchar_t *const query) {
  if (!m_bConnected) return nullptr;
  _RecordsetPtr recordset;
  try {
    const HRESULT hr = recordset.CreateInstance(L"ADODB.recordset");
    if (FAILED(hr)) _com_issue_error(hr);
    recordset->Open(_variant_t(query), _variant_t(static_cast<IDispatch *>(m_pConnection.GetInterfacePtr())), adOpenKeyset,
                    adLockReadOnly, adCmdText);
    return recordset;
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  ExitDatabase();
  return nullptr;
}

int CDB::Exec(const wchar_t *const command, long options) {
  if (!m_bConnected) return 0;
  try {
    // Plain command text needs no recordset: run it and drop whatever it returns.
    const long type = options & 0x7FF;
    auto *own = hostkit::platform::ado::implementation(m_pConnection.GetInterfacePtr());
    // Options 0, 1 (adCmdText) and 8 (adCmdUnknown) take the direct path when the connection has
    // an own implementation behind it. A stored procedure call (4) or a bit outside the mask goes
    // through Execute with its options intact.
    if (own && (options <= 0 || type == adCmdText || type == adCmdUnknown) && !(options & ~(0x7FF | adExecuteNoRecords)))
      own->ExecuteDiscard(command);
    else
      m_pConnection->Execute(_bstr_t(command), nullptr, options);
    return 1;
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  ExitDatabase();
  return 0;
}

void CDB::CloseRs(_RecordsetPtr &recordset) { CloseRs_S(recordset); }

void CDB::CloseRs_S(_RecordsetPtr &recordset) {
  // ADO raises an error when a closed recordset is closed again, so the state is asked first and a
  // repeated call does nothing.
  if (recordset != nullptr && recordset->GetState() != adStateClosed) recordset->Close();
}

void CDB::PopDBError(_com_error) {}
