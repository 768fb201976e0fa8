/*
 * Runs statements through the ODBC driver manager with as little around them as possible. The
 * constructor opens environment, connection and statement handles in that order, and exec and
 * query then reuse the one statement handle, each closing its cursor before returning. Since that
 * handle is shared, an object serves one thread at a time.
 */
#include "db_support/odbc_direct.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdexcept>

namespace hostkit::bench {
namespace {

SQLWCHAR *w(const std::u16string &s) { return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(s.c_str())); }

// SQL_NO_DATA passes, because ODBC 3 returns it for an UPDATE or DELETE that matches no row.
void check(SQLRETURN rc, const char *what) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw std::runtime_error(std::string("ODBC call failed: ") + what);
}

}  // namespace

DirectOdbc::DirectOdbc(const std::u16string &connection_string) : env_(nullptr), dbc_(nullptr), stmt_(nullptr) {
  SQLHENV env;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "environment");
  env_ = env;
  // The version must be declared before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
  SQLHDBC dbc;
  check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "connection");
  dbc_ = dbc;
  check(SQLDriverConnectW(dbc, nullptr, w(connection_string), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), "connect");
  SQLHSTMT stmt;
  check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "statement");
  stmt_ = stmt;
}

DirectOdbc::~DirectOdbc() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (dbc_) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void DirectOdbc::exec(const std::u16string &command) {
  check(SQLExecDirectW(stmt_, w(command), SQL_NTS), "exec");
  while (SQLMoreResults(stmt_) == SQL_SUCCESS) {
  }
  // Closes the cursor but keeps the handle, so the next statement can run on it.
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

std::size_t DirectOdbc::query(const std::u16string &command) {
  check(SQLExecDirectW(stmt_, w(command), SQL_NTS), "query");
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt_, &columns);
  std::size_t rows = 0;
  SQLWCHAR buffer[1024];
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLLEN indicator = 0;
      SQLGetData(stmt_, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    }
    ++rows;
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return rows;
}

}  // namespace hostkit::bench
