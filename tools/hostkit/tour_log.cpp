// Tour step: a leveled log file, written into a temporary folder and printed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <hostkit/log.h>

#include "command.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Writes a few messages through CAmLog at two log levels, then reads the file back and prints it
// line by line. The path is first rewritten relative to the executable's folder, since that is
// where the logger starts from. The logger lives in an inner block and is destroyed before the
// file is opened for reading. The step passes if the file name was accepted and the file is not
// empty; the wording of the lines is not checked.
bool tour_log() {
  namespace fs = std::filesystem;
  const TourFolder folder;
  if (!folder.made()) return false;
  const fs::path &dir = folder.path();

  // The log folder is the executable's folder; a name with sub-folders reaches the temporary one.
  std::error_code ec;
  const fs::path exe_folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // For example, from /opt/bin the file /tmp/x/tour.log becomes ../../tmp/x/tour.log.
  const fs::path name = fs::relative(dir / "tour.log", exe_folder, ec);
  bool ok = !ec && !name.empty();

  if (ok) {
    CAmLog log;
    ok = log.SetFileName(name.wstring().c_str());
    log.SetLogLevel(LogLevelInfo);
    // Lock is called anew before each message, including the one that the level filters out below.
    log.Lock();
    log.LogError(L"disk %s is %d%% full", L"/var", 97);
    log.Lock();
    log.LogInfo(L"backup job %d started\r\nwith two lines", 7);
    log.Lock();
    log.LogDevInfo(L"not written: the level is Info");
    // Raises the level, so the next LogDevInfo is written, unlike the one before it.
    log.SetLogLevel(LogLevelDevInfo);
    log.Lock();
    // File name and line are set after Lock and before the message they belong to.
    log.SetSourceFileName(__FILE__);
    log.SetLineNumber(__LINE__);
    log.LogDevInfo(L"at level %d lines carry the source position", 3);
  }

  if (ok) {
    std::printf("CAmLog wrote %s (TAB-separated, CR LF ends shown as lines):\n", (dir / "tour.log").c_str());
    std::ifstream in(dir / "tour.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      // The last line may lack its CR LF. It then runs to the end of the text, and start = end + 2
      // goes past the size, which ends the loop.
      if (end == std::string::npos) end = text.size();
      std::printf("   %s\n", text.substr(start, end - start).c_str());
      start = end + 2;
    }
    ok = !text.empty();
  }
  return ok;
}

HOSTKIT_TOUR_STEP(40, "Logs", tour_log);

}  // namespace
}  // namespace hostkit::cli
