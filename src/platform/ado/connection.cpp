// The connection object: provider selection, and statements run through the backend.
#include <cwctype>

#include <hostkit/compat.h>

#include "platform/ado/connection_string.h"
#include "platform/ado/errors.h"
#include "platform/ado/objects.h"
#include "platform/ado/sqlserver_odbc.h"
#include "platform/ado/text_rules.h"

namespace hostkit::platform::ado {
namespace {

// A string without a body has a null pointer, which std::wstring cannot take, so it is replaced by
// an empty literal. Passing the length keeps characters after an embedded NUL.
std::wstring text_of(const _bstr_t &b) { return std::wstring(static_cast<const wchar_t *>(b) ? static_cast<const wchar_t *>(b) : L"", b.length()); }

// Wipes a string that held a secret before it is released.
struct Wiped {
  std::wstring value;
  ~Wiped() { std::fill(value.begin(), value.end(), L'\0'); }
};

enum class Provider { sqlserver, jet, odbc, unknown };

Provider provider_of(std::wstring_view name) {
  const std::wstring p = lower(name);
  // The character after the base must be a dot, so "sqlncli11.1" matches "sqlncli11" but not
  // "sqlncli". That is why each numbered name is listed separately below.
  auto is = [&](std::wstring_view base) {
    // The name alone or followed by a version (".1", ".4.0").
    return p == base || (p.size() > base.size() && p.compare(0, base.size(), base) == 0 && p[base.size()] == L'.');
  };
  if (is(L"sqloledb") || is(L"sqlncli") || is(L"sqlncli10") || is(L"sqlncli11") || is(L"msoledbsql")) return Provider::sqlserver;
  if (p == L"microsoft.jet.oledb.4.0" || is(L"microsoft.ace.oledb")) return Provider::jet;
  if (p.empty() || is(L"msdasql")) return Provider::odbc;
  return Provider::unknown;
}

// "Connect Timeout" wins over "Connection Timeout". A missing, empty or negative value gives the
// fallback, while an explicit 0 is passed on.
long timeout_property(const ConnectionProperties &properties, long fallback) {
  const std::wstring *value = find_property(properties, L"Connect Timeout");
  if (!value) value = find_property(properties, L"Connection Timeout");
  if (!value || value->empty()) return fallback;
  const long seconds = _wtol(value->c_str());
  return seconds >= 0 ? seconds : fallback;
}

}  // namespace

// Holds the lock through the whole connection attempt, so other locked calls wait for it. backend_
// is set only once a provider has opened, so an Open that throws leaves the object closed and can
// be tried again.
HRESULT ConnectionImpl::Open(_bstr_t connection_string, _bstr_t user_id, _bstr_t password, long) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (backend_) raise_ado(adErrObjectOpen);
  Wiped text{text_of(connection_string)};
  auto properties = parse_oledb(text.value);
  if (!properties) raise(E_FAIL, L"The connection string is malformed (a pair without an equals sign, an empty keyword or an unclosed quote).");
  const std::wstring *provider_name = find_property(*properties, L"Provider");
  // A string that names no provider is treated as ODBC.
  const Provider provider = provider_of(provider_name ? *provider_name : L"");
  if (provider == Provider::unknown) raise_ado(adErrProviderNotFound);
  if (properties->empty()) raise(E_FAIL, L"Data source name not found and no default driver specified");
  const long connect_timeout = timeout_property(*properties, connect_timeout_.load());

  const std::wstring *user_property = find_property(*properties, L"User ID");
  // A non-empty argument wins over the value in the connection string; an empty one counts as not
  // given. The password below follows the same rule.
  Wiped user{user_id.length() ? text_of(user_id) : (user_property ? *user_property : std::wstring())};
  const std::wstring *password_property = find_property(*properties, L"Password");
  Wiped secret{password.length() ? text_of(password) : (password_property ? *password_property : std::wstring())};

  switch (provider) {
    case Provider::sqlserver: {
      Wiped odbc;
      std::wstring error;
      if (!sqlserver_odbc_string(*properties, sqlserver_driver(), user.value, secret.value, odbc.value, error))
        raise(E_FAIL, error, L"Microsoft OLE DB Provider for SQL Server");
      // The secret is passed a second time, apart from the string, so that it can be removed from
      // error texts.
      backend_ = open_odbc(odbc.value, connect_timeout, secret.value);
      break;
    }
    case Provider::jet: {
      const std::wstring *source = find_property(*properties, L"Data Source");
      const std::wstring *jet_password = find_property(*properties, L"Jet OLEDB:Database Password");
      Wiped database_password{jet_password ? *jet_password : std::wstring()};
      // The command timeout as it stands now, not the connect timeout, bounds the wait for another
      // writer's lock.
      backend_ = open_sqlite(source ? *source : std::wstring(), database_password.value, command_timeout_.load());
      break;
    }
    case Provider::odbc: {
      // Everything but the provider goes to the driver manager as it stands.
      Wiped odbc;
      // Rebuilds the string pair by pair in its original order, bracing each value anew. A user or
      // password argument replaces the value of the UID or PWD pair.
      for (const auto &p : *properties) {
        if (lower(p.keyword) == L"provider") continue;
        std::wstring value = p.value;
        if (lower(p.keyword) == L"uid" && user_id.length()) value = user.value;
        if (lower(p.keyword) == L"pwd" && password.length()) value = secret.value;
        odbc.value += p.keyword + L"=" + odbc_brace(value) + L";";
      }
      backend_ = open_odbc(odbc.value, connect_timeout, secret.value);
      break;
    }
    case Provider::unknown:
      break;
  }
  provider_ = provider_name ? *provider_name : L"MSDASQL";
  // Set last, because GetState reads it without the lock and must not report an open connection
  // before the backend is in place.
  open_.store(true);
  return S_OK;
}

// Call only with mutex_ held, and use the reference no longer than that: Close moves the backend
// out under the same lock and then destroys it.
Backend &ConnectionImpl::open_backend() {
  if (!backend_) raise_ado(adErrObjectClosed);
  return *backend_;
}

HRESULT ConnectionImpl::Close() {
  // Declared outside the locked block so that the backend is destroyed after the lock is released,
  // and a slow disconnect does not hold up other callers. Taking the lock still waits for a
  // running statement to finish.
  std::unique_ptr<Backend> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!backend_) raise_ado(adErrObjectClosed);
    open_.store(false);
    closing = std::move(backend_);
  }
  return S_OK;
}

// Without the lock, so that asking for the state never waits for a running statement.
long ConnectionImpl::GetState() { return open_.load() ? adStateOpen : adStateClosed; }

void ConnectionImpl::PutConnectionTimeout(long seconds) {
  if (seconds < 0) raise_ado(adErrInvalidArgument);
  // Open reads this once, so a change made while connected counts only for the next Open.
  connect_timeout_ = seconds;
}

void ConnectionImpl::PutCommandTimeout(long seconds) {
  if (seconds < 0) raise_ado(adErrInvalidArgument);
  // Read again for each statement, so a change applies from the next one on.
  command_timeout_ = seconds;
}

_bstr_t ConnectionImpl::GetProvider() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Until an Open has succeeded this answers the default name; after Close it still names the last
  // provider used.
  return _bstr_t(provider_.empty() ? L"MSDASQL" : provider_.c_str());
}

_RecordsetPtr ConnectionImpl::Execute(_bstr_t command_text, VARIANT *affected, long options) {
  std::wstring command = text_of(command_text);
  const long type = options == adCmdUnspecified ? static_cast<long>(adCmdText) : (options & 0x7FF);
  auto rows = std::make_shared<RowSet>();
  long count = -1;
  bool has_rows;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Backend &backend = open_backend();
    // For a table command the text is only a name, so it is quoted as the server requires and
    // wrapped in a SELECT.
    if (type == adCmdTable || type == adCmdTableDirect) command = L"SELECT * FROM " + backend.quote_identifier(command);
    // adOptionUnspecified is -1, with every bit set, so it is compared first; testing the flag
    // alone would take it for adExecuteNoRecords and lose the rows.
    const bool keep_rows = options == adOptionUnspecified || !(options & adExecuteNoRecords);
    has_rows = backend.execute(command, {}, command_timeout_.load(), keep_rows ? rows.get() : nullptr, &count);
  }
  // Reached only when the command succeeded, so a throw leaves the caller's variant untouched.
  // Clearing it first frees whatever it held; a count of -1 means the command changed no rows.
  if (affected) {
    VariantClear(affected);
    affected->vt = VT_I4;
    affected->lVal = static_cast<LONG>(count);
  }
  // A command without rows answers a closed recordset rather than a null pointer, so callers can
  // ask for its state.
  if (!has_rows) return make_closed_recordset();
  // The rows were read whole under the lock, so the recordset can be built after it is released.
  return make_recordset(std::move(rows), adOpenForwardOnly, _ConnectionPtr(this), std::move(command));
}

void ConnectionImpl::ExecuteDiscard(const wchar_t *command) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null pointers for rows and count mean neither is wanted; a failing command still throws.
  open_backend().execute(command ? command : L"", {}, command_timeout_.load(), nullptr, nullptr);
}

std::shared_ptr<const RowSet> ConnectionImpl::Query(std::wstring_view command, const std::vector<std::wstring> &parameters) {
  auto rows = std::make_shared<RowSet>();
  std::lock_guard<std::mutex> lock(mutex_);
  // Null means the command returned no result set at all; a query that matches nothing gives a
  // RowSet with zero rows.
  if (!open_backend().execute(command, parameters, command_timeout_.load(), rows.get(), nullptr)) return nullptr;
  return rows;
}

void ConnectionImpl::CopyToFile(std::wstring_view schema, const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_backend().copy_to_file(schema, path);
}

void ConnectionImpl::CopyFromFile(std::wstring_view schema, const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_backend().copy_from_file(schema, path);
}

// Used by a backend that does not override it: the call fails with E_NOTIMPL instead of doing
// nothing unnoticed.
void Backend::copy_to_file(std::wstring_view, const std::string &) { raise(E_NOTIMPL, L"This provider has no file backup."); }
void Backend::copy_from_file(std::wstring_view, const std::string &) { raise(E_NOTIMPL, L"This provider has no file backup."); }

std::wstring ConnectionImpl::QuoteIdentifier(std::wstring_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_backend().quote_identifier(name);
}

std::wstring ConnectionImpl::DbmsName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_backend().dbms_name();
}

_RecordsetPtr ConnectionImpl::OpenSchema(SchemaEnum schema, const _variant_t &restrictions, const _variant_t &) {
  if (schema != adSchemaTables) raise_ado(adErrFeatureNotAvailable);
  // An omitted optional argument arrives as VT_ERROR. Real restrictions are refused, because
  // ignoring them would return more tables than were asked for.
  if (restrictions.vt != VT_ERROR && restrictions.vt != VT_EMPTY) raise_ado(adErrFeatureNotAvailable);
  std::shared_ptr<const RowSet> rows;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rows = std::make_shared<const RowSet>(open_backend().tables(command_timeout_.load()));
  }
  return make_recordset(std::move(rows), adOpenStatic, _ConnectionPtr(this), L"");
}

long ConnectionImpl::BeginTrans() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_backend().begin_transaction();
  // ADO answers the nesting level here; no level is counted, so the answer is 1 whenever the
  // backend does not throw.
  return 1;
}

HRESULT ConnectionImpl::CommitTrans() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_backend().end_transaction(true);
  return S_OK;
}

HRESULT ConnectionImpl::RollbackTrans() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_backend().end_transaction(false);
  return S_OK;
}

}  // namespace hostkit::platform::ado
