#include "platform/scm/unit_file.h"

#include <cerrno>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hostkit/settings.h>

#include "platform/scm/quoting.h"

namespace hostkit::platform::scm {

std::optional<std::string> unit_file_text(const UnitRequest &request) {
  if (request.argv.empty() || request.argv.front().empty()) return std::nullopt;
  // The manager reads these at the front of the program, quoted or not, as its own marks ("-"
  // ignores a failure, "@" takes the next word as argv[0], "+" and "!" change the rights): a
  // program named so (a bare name not found on PATH) would be run otherwise than asked.
  if (std::string_view("-@:+!|").find(request.argv.front().front()) != std::string_view::npos) return std::nullopt;
  // A line that ends in a backslash goes on in the next line, so such a value cannot be written.
  if (has_control(request.description) || (!request.description.empty() && request.description.back() == '\\'))
    return std::nullopt;
  for (const std::string &a : request.argv)
    if (has_control(a)) return std::nullopt;
  std::string deps;
  for (const std::string &d : request.dependencies) {
    if (has_control(d) || d.find(' ') != std::string::npos) return std::nullopt;
    deps += (deps.empty() ? "" : " ") + unit_value(d);
  }

  std::string text = "[Unit]\n";
  if (!request.description.empty()) text += "Description=" + unit_value(request.description) + "\n";
  if (!deps.empty()) text += "After=" + deps + "\nWants=" + deps + "\n";
  text += "\n[Service]\nType=simple\nExecStart=" + exec_line(request.argv) + "\n";
  if (request.start_type == kStartAuto) text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

std::string unit_dir() { return hostkit::settings::value_or("unit_dir", "/usr/local/lib/systemd/system"); }

bool write_whole_file(const std::string &dir, const std::string &name, const std::string &text, bool replace) {
  // A hidden name that neither the manager nor the desktop reads; short enough for the longest
  // unit name.
  std::string temp = dir + "/." + name.substr(0, 64) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  ::close(fd);
  const std::string path = dir + "/" + name;
  if (ok && (replace ? ::rename(temp.c_str(), path.c_str()) : ::link(temp.c_str(), path.c_str())) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok || !replace) ::unlink(temp.c_str());
  errno = error;
  return ok;
}

}  // namespace hostkit::platform::scm
