/*
 * Backs up and restores a PostgreSQL database by running pg_dump and pg_restore as child
 * processes. Both calls build their command from the same request and find the programs through
 * pg_bin_dir. A dump is streamed from the child's output into the caller's descriptor, while a
 * restore reads a named file and captures the program's messages. Either returns false with a text
 * in error when the program can't start or doesn't end with status 0.
 */
#include "platform/ado/pg_tools.h"

#include <glob.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <hostkit/settings.h>

#include "platform/process/spawn.h"

namespace hostkit::platform::ado {
namespace {

namespace process = hostkit::platform::process;

process::SpawnRequest request_for(const std::string &program, const PgTarget &target) {
  process::SpawnRequest r;
  r.program = pg_bin_dir() + "/" + program;
  // With --no-password the program fails instead of waiting at a prompt that nobody can answer.
  r.args = {"--no-password", "-h", target.host.empty() ? "localhost" : target.host};
  if (!target.port.empty()) r.args.insert(r.args.end(), {"-p", target.port});
  if (!target.user.empty()) r.args.insert(r.args.end(), {"-U", target.user});
  // The password travels in the environment, not in the arguments, which other users can see in a
  // process list. Pointing the password and service files at /dev/null keeps the account's own
  // files from changing the connection.
  r.env = {{"PGPASSWORD", target.password}, {"PGCONNECT_TIMEOUT", "15"}, {"PGPASSFILE", "/dev/null"}, {"PGSERVICEFILE", "/dev/null"}};
  return r;
}

std::string status_text(const std::optional<process::ExitStatus> &status) {
  if (!status) return "did not end";
  if (status->exited) return "ended with status " + std::to_string(status->code);
  return "was ended by signal " + std::to_string(status->signal);
}

// Copies the child's standard output into fd and keeps up to 64 KiB of its standard error, until
// both end; then waits for the child.
bool drain(process::Child &child, int fd, std::string &errors, std::string &error) {
  bool out_open = child.out_fd() >= 0, err_open = child.err_fd() >= 0, write_failed = false;
  std::vector<char> buffer(1 << 16);
  while (out_open || err_open) {
    // poll ignores a negative descriptor and reports no events for it, so a finished stream drops
    // out while the other is still read. Reading both together keeps the child from blocking on a
    // full pipe.
    pollfd fds[2] = {{out_open ? child.out_fd() : -1, POLLIN, 0}, {err_open ? child.err_fd() : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      error = std::string("poll: ") + std::strerror(errno);
      child.kill(SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      if (i == 1) {
        // Once 64 KiB are kept, further error text is read and dropped so that the child can go
        // on. With 65000 bytes held and 1000 read, 536 are added.
        errors.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), (1u << 16) - std::min<std::size_t>(errors.size(), 1u << 16)));
        continue;
      }
      // A write may take only part of the data, so it repeats from where it stopped. After a
      // failure the child is killed, but the loop still reads both pipes to their end.
      for (ssize_t done = 0; done < n && !write_failed;) {
        const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          write_failed = true;
          error = std::string("cannot write the backup: ") + std::strerror(errno);
          child.kill(SIGKILL);
        } else {
          done += w;
        }
      }
    }
  }
  const auto status = child.wait(-1);
  // Tested before the exit status, so the cause is reported and not the SIGKILL that followed from
  // it.
  if (write_failed || !error.empty()) return false;
  if (!status || !status->exited || status->code != 0) {
    error = errors.empty() ? "pg_dump " + status_text(status) : errors;
    return false;
  }
  return true;
}

// The database as a connection string that names only it. The programs read a -d value holding
// "=" as a connection string, so a database name such as "x host=elsewhere" given raw would send
// the connection, and the password, to another server. Quoted, a name is only ever a name.
std::string dbname_option(const std::string &database) {
  std::string out = "dbname='";
  for (char c : database) {
    // Inside the quotes a backslash and a quote need a backslash before them: o'brien becomes
    // dbname='o\'brien'.
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::string pg_bin_dir() {
  if (auto dir = hostkit::settings::value("pg_bin_dir"); dir && !dir->empty()) return *dir;
  std::vector<std::string> dirs;
  glob_t g{};
  if (::glob("/usr/lib/postgresql/*/bin", 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) dirs.emplace_back(g.gl_pathv[i]);
  ::globfree(&g);
  // The fixed prefix is 20 characters long, so atoi reads the version number after it. Comparing
  // numbers puts 9 before 16, which comparing text would not.
  std::sort(dirs.begin(), dirs.end(), [](const std::string &a, const std::string &b) {
    return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
  });
  // Goes from the highest version down and takes the first directory with an executable pg_dump,
  // so one without that program is passed over.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
    if (::access((*it + "/pg_dump").c_str(), X_OK) == 0) return *it;
  return "/usr/bin";
}

bool pg_dump_to(const PgTarget &target, int fd, std::string &error) {
  process::SpawnRequest r = request_for("pg_dump", target);
  r.args.insert(r.args.end(), {"-Fc", "-d", dbname_option(target.database)});
  r.out = process::SpawnRequest::Out::capture;
  r.err = process::SpawnRequest::Out::capture;
  int err = 0;
  auto child = process::spawn(r, err);
  if (!child) {
    error = r.program + ": " + std::strerror(err);
    return false;
  }
  std::string errors;
  const bool ok = drain(*child, fd, errors, error);
  error = trim(error);
  return ok;
}

bool pg_restore_from(const PgTarget &target, const std::string &file, std::string &error) {
  process::SpawnRequest r = request_for("pg_restore", target);
  // The "--" ends the options, so a file name that starts with a dash is still taken as a file.
  // With --exit-on-error the restore stops at the first SQL error instead of carrying on.
  r.args.insert(r.args.end(), {"--no-owner", "--exit-on-error", "-d", dbname_option(target.database), "--", file});
  // Joins the error stream to the captured output, which becomes the error text below.
  r.err_to_out = true;
  int err = 0;
  auto result = process::run_and_capture(r, 1 << 16, -1, err);
  if (!result) {
    error = r.program + ": " + std::strerror(err);
    return false;
  }
  if (!result->status || !result->status->exited || result->status->code != 0) {
    error = trim(result->output.empty() ? "pg_restore " + status_text(result->status) : result->output);
    return false;
  }
  return true;
}

}  // namespace hostkit::platform::ado
