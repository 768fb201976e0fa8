#pragma once
// The baseline of the database benchmarks: plain ODBC calls (wide-character forms, as the
// library makes them) on one connection and one statement handle. The ODBC headers clash with
// the library's Windows types, so only odbc_direct.cpp includes them.
#include <cstddef>
#include <string>

namespace hostkit::bench {

class DirectOdbc {
 public:
  explicit DirectOdbc(const std::u16string &connection_string);  // throws std::runtime_error
  ~DirectOdbc();
  DirectOdbc(const DirectOdbc &) = delete;
  DirectOdbc &operator=(const DirectOdbc &) = delete;

  // Runs a command and drops its results.
  void exec(const std::u16string &command);
  // Runs a query and reads every cell of every row as text; the number of rows.
  std::size_t query(const std::u16string &command);

 private:
  void *env_, *dbc_, *stmt_;
};

}  // namespace hostkit::bench
