/*
 * Creates a uniquely named folder and changes environment variables, undoing both in destructors.
 * The isolated state is built from these two: its folder is declared first in the header, because
 * the variables after it hold paths inside it. Destruction runs backwards, so the variables get
 * their old values back before the folder is deleted.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace hostkit::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once: the setenv or unsetenv below may invalidate the pointer getenv returned.
  if (const char *old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

IsolatedState::IsolatedState()
    : conf_("HOSTKIT_CONF", (root_ / "hostkit.conf").string()),
      state_("HOSTKIT_STATE_DIR", (root_ / "state").string()),
      config_home_("XDG_CONFIG_HOME", (root_ / "config").string()),
      state_home_("XDG_STATE_HOME", (root_ / "xdg-state").string()),
      runtime_("HOSTKIT_RUNTIME_DIR", (root_ / "run").string()),
      shm_("HOSTKIT_SHM_DIR", (root_ / "shm").string()) {}

}  // namespace hostkit::test
