/*
 * Drives the installed PostgreSQL programs as child processes to give tests a disposable server.
 * The constructor finds the programs and the ODBC driver, makes the cluster once with initdb, then
 * tries ports until start_on() gets a server that answers. init_cluster() must come first, because
 * it decides in run_as_ which account start_on() uses. process_ is the only record that a server
 * is up: start_on() fills it, and a failed start or stop() clears it. The data folder and port_
 * outlive a stop, so start() brings back the same databases at the same address.
 */
#include "support/postgres.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/process/spawn.h"

namespace hostkit::test {
namespace {

namespace process = hostkit::platform::process;

// No match or a failed glob gives an empty list. Zeroing `g` first lets globfree() run on both
// paths.
std::vector<std::string> glob_paths(const std::string &pattern) {
  std::vector<std::string> out;
  glob_t g{};
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  ::globfree(&g);
  return out;
}

bool executable(const std::string &path) { return ::access(path.c_str(), X_OK) == 0; }

// PostgreSQL's server programs: $HOSTKIT_TEST_PG_BIN, else the newest /usr/lib/postgresql/N/bin.
std::string find_bin_dir() {
  // The override is returned unchecked, so a wrong folder shows up later, when initdb is run. An
  // empty value counts as unset.
  if (const char *dir = std::getenv("HOSTKIT_TEST_PG_BIN"); dir && *dir) return dir;
  std::vector<std::string> dirs = glob_paths("/usr/lib/postgresql/*/bin");
  // Compares versions as numbers, since as text "9.6" would sort after "16". For
  // "/usr/lib/postgresql/16/bin", atoi starts at "16/bin" and stops at the slash, giving 16.
  std::sort(dirs.begin(), dirs.end(), [](const std::string &a, const std::string &b) {
    return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);  // after "/usr/lib/postgresql/"
  });
  // Goes from the highest version down and passes over folders that lack either server program,
  // such as those holding client tools alone.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
    if (executable(*it + "/initdb") && executable(*it + "/postgres")) return *it;
  return std::string();
}

std::string find_odbc_driver() {
  if (const char *path = std::getenv("HOSTKIT_TEST_PG_ODBC"); path && *path) return path;
  // The first readable match wins, in the order of the patterns. Read access is enough, as the
  // driver is a library to load and not a program to run.
  for (const char *pattern : {"/usr/lib/*/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so", "/usr/lib64/psqlodbcw.so"})
    for (const auto &p : glob_paths(pattern))
      if (::access(p.c_str(), R_OK) == 0) return p;
  return std::string();
}

// Gives 24 characters from 26 letters and 10 digits. With no quotes, spaces or separators among
// them, the password fits a line of the password file without escaping.
std::string random_password() {
  std::random_device rd;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 24; ++i) out.push_back(digits[rd() % 36]);
  return out;
}

// Binds to port 0 so that the kernel picks an unused port, then reads the choice back with
// getsockname(). The port is free again once the socket closes, so another program may take it
// before postgres does; callers have to be ready to retry. Returns 0 on failure.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// A file that cannot be opened gives an empty string, so an error message built from a missing log
// still works.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Defined here so that the header needs no process code. The unique_ptr to it requires the
// constructor and destructor to be defined below this point, where the type is complete.
struct PostgresServer::Process {
  process::Child child;
};

// The static initialiser runs once, even with several threads calling. A failure is remembered
// too: later calls return null with the same reason and do not try again.
PostgresServer *PostgresServer::shared(std::string *why) {
  static std::string failure;
  static std::unique_ptr<PostgresServer> server = []() -> std::unique_ptr<PostgresServer> {
    try {
      return std::make_unique<PostgresServer>();
    } catch (const std::exception &e) {
      failure = e.what();
      return nullptr;
    }
  }();
  if (!server && why) *why = failure;
  return server.get();
}

PostgresServer::PostgresServer() {
  bin_dir_ = find_bin_dir();
  if (bin_dir_.empty()) throw std::runtime_error("PostgreSQL's server programs (initdb, postgres) are not installed");
  odbc_driver_ = find_odbc_driver();
  if (odbc_driver_.empty()) throw std::runtime_error("psqlODBC (psqlodbcw.so) is not installed");
  password_ = random_password();
  init_cluster();
  std::string why;
  // Each attempt asks for a new port, as the last one may have been taken in the meantime. If all
  // five fail, the throw skips the destructor, but start_on() has already cleared process_, so no
  // server is left to stop.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = free_loopback_port();
    if (port != 0 && start_on(port, why)) return;
  }
  throw std::runtime_error("the PostgreSQL server did not start: " + why);
}

PostgresServer::~PostgresServer() { stop(); }

void PostgresServer::init_cluster() {
  // PostgreSQL refuses to run as root: the cluster then belongs to "nobody".
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  // Only root switches account. With uid and gid 65534, run_as_ becomes "65534:65534"; otherwise
  // it stays empty, and the chown calls below just name the current owner.
  if (uid == 0) {
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("running as root and there is no account 'nobody' to run PostgreSQL as");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    run_as_ = std::to_string(uid) + ":" + std::to_string(gid);
  }
  const std::string base = root_.str();
  if (::chown(base.c_str(), uid, gid) != 0 || ::chmod(base.c_str(), 0700) != 0)
    throw std::runtime_error("cannot hand the cluster folder to the server's account");
  {
    // The inner block closes the stream, so the password is on file before initdb reads it.
    std::ofstream pw(base + "/pwfile");
    pw << password_ << "\n";
  }
  if (::chown((base + "/pwfile").c_str(), uid, gid) != 0) throw std::runtime_error("cannot hand the password file over");
  ::mkdir((base + "/socket").c_str(), 0700);
  // The server creates its Unix socket here under its own account, so it needs write access.
  if (::chown((base + "/socket").c_str(), uid, gid) != 0) throw std::runtime_error("cannot hand the socket folder over");

  process::SpawnRequest request;
  // setpriv replaces itself with the program after "--". With run_as_ empty it gets no options and
  // changes no account.
  request.program = "/usr/bin/setpriv";
  if (!run_as_.empty()) {
    // Splits run_as_ at the colon again. setpriv demands a decision on supplementary groups when
    // the gid changes, and clearing them drops root's.
    request.args = {"--reuid=" + run_as_.substr(0, run_as_.find(':')), "--regid=" + run_as_.substr(run_as_.find(':') + 1),
                    "--clear-groups"};
  }
  // Password checks apply to TCP logins, while the Unix socket accepts local users without one.
  // The C locale makes sort order the same on all machines, and --no-sync saves time on data
  // nobody keeps.
  request.args.insert(request.args.end(), {"--", bin_dir_ + "/initdb", "-D", base + "/data", "-U", user_, "--pwfile=" + base + "/pwfile",
                                           "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"});
  request.env = {{"LC_ALL", "C"}, {"TZ", "UTC"}};
  // Puts initdb's error text into the captured output, which the exception below quotes.
  request.err_to_out = true;
  int error = 0;
  auto result = process::run_and_capture(request, 1 << 16, 120000, error);
  // Success needs a normal exit with code 0. A null result means initdb could not be run, and then
  // `error` holds the reason instead of the output.
  if (!result || !result->status || !result->status->exited || result->status->code != 0)
    throw std::runtime_error("initdb failed: " + (result ? result->output : std::string(std::strerror(error))));
  ::unlink((base + "/pwfile").c_str());
}

// Starts postgres on the port and waits until it accepts connections. On false, `why` is filled
// and process_ is null, so the caller may simply call again. Needs the cluster from
// init_cluster().
bool PostgresServer::start_on(int port, std::string &why) {
  const std::string base = root_.str();
  process::SpawnRequest request;
  // As setpriv becomes postgres in place, the child's pid is the server's own, and the signals
  // sent by stop() reach it directly.
  request.program = "/usr/bin/setpriv";
  if (!run_as_.empty()) {
    request.args = {"--reuid=" + run_as_.substr(0, run_as_.find(':')), "--regid=" + run_as_.substr(run_as_.find(':') + 1),
                    "--clear-groups"};
  }
  // The server ends with this program whatever happens to it. The pool benchmark keeps every
  // connection of its 1-, 4- and 8-thread runs open at once (about 65), hence the connection limit.
  request.args.insert(request.args.end(),
                      {"--pdeathsig", "INT", "--", bin_dir_ + "/postgres", "-D", base + "/data", "-p", std::to_string(port), "-c",
                       "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + base + "/socket", "-c", "fsync=off", "-c",
                       "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=120", "-c",
                       "shared_buffers=16MB", "-c", "logging_collector=on", "-c", "log_directory=" + base + "/log", "-c",
                       "log_filename=server.log"});
  request.env = {{"LC_ALL", "C"}, {"TZ", "UTC"}};
  // Nothing is read from these streams; the logging collector writes server.log, which the failure
  // messages below quote.
  request.out = process::SpawnRequest::Out::null;
  request.err = process::SpawnRequest::Out::null;
  int error = 0;
  auto child = process::spawn(request, error);
  if (!child) {
    why = std::string("cannot start postgres: ") + std::strerror(error);
    return false;
  }
  // Stored before the server is ready, so each failure path from here on must reset it.
  process_ = std::make_unique<Process>(Process{std::move(*child)});
  port_ = port;
  // Ready when pg_isready says so; a server that ended meanwhile (its port was taken) failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // wait(0) only polls. It comes before pg_isready, which would equally accept a different
    // server already holding the port.
    if (process_->child.wait(0)) {
      why = "postgres ended at start-up: " + file_text(base + "/log/server.log");
      process_.reset();
      return false;
    }
    process::SpawnRequest ready;
    ready.program = bin_dir_ + "/pg_isready";
    // Probes the TCP address that clients use, not the Unix socket, and gives up on one probe
    // after 2 seconds.
    ready.args = {"-q", "-h", host(), "-p", std::to_string(port), "-t", "2"};
    auto r = process::run_and_capture(ready, 4096, 10000, error);
    if (r && r->status && r->status->exited && r->status->code == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why = "postgres did not become ready within 60 s: " + file_text(base + "/log/server.log");
  process_->child.kill(SIGKILL);
  process_->child.wait(10000);
  process_.reset();
  return false;
}

// Tells that a start succeeded and stop() has not been called since; it does not probe the
// process.
bool PostgresServer::running() const { return process_ != nullptr; }

// Does nothing without a server, so the destructor may follow an explicit stop(). A server still
// there after 30 seconds is killed.
void PostgresServer::stop() {
  if (!process_) return;
  process_->child.kill(SIGINT);  // fast shutdown: clients are disconnected
  if (!process_->child.wait(30000)) {
    process_->child.kill(SIGKILL);
    process_->child.wait(10000);
  }
  process_.reset();
}

void PostgresServer::start() {
  if (process_) return;
  std::string why;
  // The same port, so that sessions made before the stop find the server again; it may be busy
  // for a moment after the stop.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // With 250 ms between tries, 20 failures allow at least 5 seconds for the port to come free.
    if (start_on(port_, why)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  throw std::runtime_error("the PostgreSQL server did not start again: " + why);
}

std::string PostgresServer::psql(const std::string &sql, const std::string &database) const {
  // psql reads a -d value holding "=" as connection settings: quoted, the name is only a name.
  std::string dbname = "dbname='";
  // Escapes backslash and quote for the connection string: the name a'b becomes dbname='a\'b'.
  for (char c : database) {
    if (c == '\\' || c == '\'') dbname.push_back('\\');
    dbname.push_back(c);
  }
  dbname.push_back('\'');
  process::SpawnRequest request;
  request.program = bin_dir_ + "/psql";
  // -X ignores the user's psqlrc, and the other switches leave bare rows, so "SELECT 1" returns
  // "1" and a newline.
  request.args = {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", host(), "-p", std::to_string(port_), "-U", user_, "-d", dbname,
                  "-c", sql};
  // The environment carries the password, which keeps it out of the argument list and avoids a
  // prompt.
  request.env = {{"PGPASSWORD", password_}, {"PGCONNECT_TIMEOUT", "10"}, {"LC_ALL", "C"}};
  // Captured apart from the output, so notices do not mix with the rows returned.
  request.err = process::SpawnRequest::Out::capture;
  int error = 0;
  auto result = process::run_and_capture(request, 1 << 20, 60000, error);
  if (!result) throw std::runtime_error(std::string("cannot run psql: ") + std::strerror(error));
  if (!result->status || !result->status->exited || result->status->code != 0)
    throw std::runtime_error("psql failed: " + result->errors + result->output);
  return result->output;
}

}  // namespace hostkit::test
