#pragma once
// The ADO objects behind _ConnectionPtr and _RecordsetPtr, and what the library's own database
// code asks of a connection beyond ADO's members.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <hostkit/ado.h>

#include "platform/ado/backend.h"

namespace hostkit::platform::ado {

// Reference counting shared by the objects.
template <class Base>
class Counted : public Base {
 public:
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class ConnectionImpl final : public Counted<_Connection> {
 public:
  HRESULT Open(_bstr_t ConnectionString, _bstr_t UserID, _bstr_t Password, long Options) override;
  HRESULT Close() override;
  long GetState() override;
  _RecordsetPtr Execute(_bstr_t CommandText, VARIANT *RecordsAffected, long Options) override;
  _RecordsetPtr OpenSchema(SchemaEnum Schema, const _variant_t &Restrictions, const _variant_t &SchemaID) override;
  long GetConnectionTimeout() override { return connect_timeout_.load(); }
  void PutConnectionTimeout(long seconds) override;
  long GetCommandTimeout() override { return command_timeout_.load(); }
  void PutCommandTimeout(long seconds) override;
  _bstr_t GetProvider() override;
  long BeginTrans() override;
  HRESULT CommitTrans() override;
  HRESULT RollbackTrans() override;

  // Runs a command and keeps none of its rows (CDB::Exec); throws _com_error as Execute does.
  void ExecuteDiscard(const wchar_t *command);
  // Reads a query's rows (what a recordset opened on this connection holds), with the "?"
  // markers bound to the parameters as text; null when the command returns no rows.
  std::shared_ptr<const RowSet> Query(std::wstring_view command, const std::vector<std::wstring> &parameters = {});
  // The SQLite backend's whole-database copies (see Backend); E_NOTIMPL on other providers.
  void CopyToFile(std::wstring_view schema, const std::string &path);
  void CopyFromFile(std::wstring_view schema, const std::string &path);
  std::wstring QuoteIdentifier(std::wstring_view name);
  // The server's product name ("PostgreSQL", "Microsoft SQL Server", "SQLite"); throws
  // adErrObjectClosed when the connection is not open.
  std::wstring DbmsName();

 private:
  Backend &open_backend();  // under mutex_; adErrObjectClosed when closed

  std::mutex mutex_;  // one statement at a time; guards backend_ and provider_
  std::unique_ptr<Backend> backend_;
  std::atomic<bool> open_{false};  // backend_ is set; read without the lock by GetState
  std::wstring provider_;
  std::atomic<long> connect_timeout_{15};
  std::atomic<long> command_timeout_{30};
};

class RecordsetImpl;
// A recordset opened on the given rows (the schema rowset, a command's result) or a closed one.
_RecordsetPtr make_recordset(std::shared_ptr<const RowSet> rows, CursorTypeEnum cursor, _ConnectionPtr connection,
                             std::wstring source);
_RecordsetPtr make_closed_recordset();

// The library's own connection object behind a _Connection pointer, or null for a foreign one.
inline ConnectionImpl *implementation(_Connection *connection) { return dynamic_cast<ConnectionImpl *>(connection); }

}  // namespace hostkit::platform::ado
