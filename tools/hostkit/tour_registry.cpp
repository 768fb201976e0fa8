// Tour step: the registry store in a temporary folder: keys, typed values, the protector, a .reg file.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>
#include <hostkit/registry.h>

#include "command.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Points the store at the tour's folder for the step, so the machine's own registry is not touched.
class StoreIn {
 public:
  // Each old value is copied into a std::string before the first setenv, because a later setenv
  // may invalidate the pointer getenv returned. An unset variable is kept as nullopt, apart from
  // one set to empty text.
  explicit StoreIn(const std::filesystem::path &dir) {
    for (const char *name : kNames) {
      const char *v = ::getenv(name);
      old_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOSTKIT_STATE_DIR", (dir / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("HOSTKIT_RUNTIME_DIR", (dir / "run").c_str(), 1);
  }
  // Puts the environment back by index, so old_ has to keep the order of kNames. A variable that
  // was unset is removed again rather than left empty.
  ~StoreIn() {
    for (std::size_t i = 0; i < 3; ++i) {
      if (old_[i]) ::setenv(kNames[i], old_[i]->c_str(), 1);
      else ::unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char *kNames[3] = {"HOSTKIT_STATE_DIR", "XDG_CONFIG_HOME", "HOSTKIT_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> old_;
};

bool tour_registry() {
  // Declared before the store, so it is destroyed after it: the variables no longer point into the
  // folder when the folder's destructor runs.
  const TourFolder folder;
  if (!folder.made()) return false;
  const StoreIn store(folder.path());

  CRegistry reg;
  bool ok = reg.CreateKey(L"SOFTWARE\\Example\\Settings") == 1;
  // The call stands left of && so that it runs even when an earlier step has failed.
  ok = reg.Write(L"Server", L"db1") == 1 && ok;
  ok = reg.Write(L"Port", 1433) == 1 && ok;
  ok = reg.WriteB(L"Blob", L"hi") == 1 && ok;
  DWORD size = 0, type = 0;
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\EXAMPLE\\settings", 0, KEY_READ, &key);
  // With no data buffer the query reports only type and size: "db1" is three units and a NUL, so 8
  // bytes.
  RegQueryValueExW(key, L"server", nullptr, &type, nullptr, &size);
  std::printf("   HKLM\\SOFTWARE\\Example\\Settings in %s/state:\n", folder.path().c_str());
  std::printf("   \"Server\" = \"db1\" is type %u, %u bytes (UTF-16LE with its NUL); names ignore case\n",
              static_cast<unsigned>(type), static_cast<unsigned>(size));
  RegQueryValueExW(key, L"Blob", nullptr, &type, nullptr, &size);
  std::printf("   WriteB(\"hi\") is type %u, %u bytes (two UTF-16 units and one zero byte)\n", static_cast<unsigned>(type),
              static_cast<unsigned>(size));

  RegProtector protector;
  protector.AddItem(L"SOFTWARE\\Example\\Settings", L"Server", L"db1");
  // Written past the protector to play the other program. The final comparison with "db1" succeeds
  // only if DoProtect put the value back.
  reg.Write(L"Server", L"someone else's");
  protector.DoProtect();
  wchar_t text[251] = {};
  ok = reg.Read(L"Server", text) == 1 && ok;
  std::printf("   changed by another program, then RegProtector::DoProtect: \"Server\" = \"%s\"\n",
              compat::to_utf8(text).c_str());

  const auto file = folder.path() / "example.reg";
  // The export reads through the open key, so RegCloseKey has to come after it.
  ok = hostkit::registry::export_key(key, file.wstring().c_str(), false) == 0 && ok;
  RegCloseKey(key);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string exported = compat::to_utf8(compat::from_utf16le(bytes.data() + 2, bytes.size() - 2));
  std::printf("   exported as a .reg file (UTF-16LE, shown here as text):\n");
  std::size_t start = 0;
  // Steps over both characters of each line end; text after the last one would not be printed.
  for (std::size_t nl; (nl = exported.find("\r\n", start)) != std::string::npos; start = nl + 2)
    std::printf("     | %s\n", exported.substr(start, nl - start).c_str());
  return ok && compat::to_utf8(text) == "db1";
}

HOSTKIT_TOUR_STEP(62, "Registry store", tour_registry);

}  // namespace
}  // namespace hostkit::cli
