#pragma once
// A throwaway PostgreSQL server for the database tests and benchmarks: a cluster made with initdb
// in a temporary folder (as the unprivileged account "nobody" when the program runs as root, as
// PostgreSQL refuses root), listening on a free loopback port with password logins
// (scram-sha-256) and a Unix socket in its own folder. The server dies with the program (parent
// death signal), so a crashed test leaves none behind; the folder goes when the object does.
//
// One server per program: PostgresServer::shared() starts it on first use and stops it at exit.
// Tests reach it as the SQL Server kind: point the setting sqlserver_driver at odbc_driver() and
// use data_source(), user() and password().
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace hostkit::test {

class PostgresServer {
 public:
  // The program's server, or null with the reason in *why (PostgreSQL or psqlODBC not installed,
  // the server would not start).
  static PostgresServer *shared(std::string *why = nullptr);

  // A new server of its own (benchmarks); throws std::runtime_error when it cannot be started.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer &) = delete;
  PostgresServer &operator=(const PostgresServer &) = delete;

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1"; }
  std::string data_source() const { return host() + "," + std::to_string(port_); }  // "host,port"
  const std::string &user() const { return user_; }          // the superuser
  const std::string &password() const { return password_; }
  const std::string &odbc_driver() const { return odbc_driver_; }  // path of psqlODBC's Unicode driver
  const std::string &bin_dir() const { return bin_dir_; }          // initdb, pg_dump, psql, ...

  // Runs SQL through psql as the superuser; the output (unaligned, tuples only). Throws
  // std::runtime_error with psql's message when it fails.
  std::string psql(const std::string &sql, const std::string &database = "postgres") const;

  // Stops the server (fast shutdown) and starts it again on the same port, for restart tests.
  void stop();
  void start();
  bool running() const;

 private:
  struct Process;
  void init_cluster();
  bool start_on(int port, std::string &why);

  TempDir root_;
  std::string bin_dir_, odbc_driver_, user_ = "hostkit", password_, run_as_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

// In a test: the shared server, or GTEST_SKIP with the reason.
#define HOSTKIT_REQUIRE_POSTGRES(var)                                          \
  std::string var##_why;                                                       \
  ::hostkit::test::PostgresServer *var = ::hostkit::test::PostgresServer::shared(&var##_why); \
  if (var == nullptr) GTEST_SKIP() << "no PostgreSQL server: " << var##_why

}  // namespace hostkit::test
