// CPubFuncFile::WriteReleaseLog and WriteLog: a time-stamped line appended to a caller's file.
#include <hostkit/files.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "log/time_stamp.h"
#include "platform/compat/utf.h"
#include "platform/files/file.h"

namespace {

// The file is a text-mode file of the Windows library: every LF of the text reaches the disk as
// CR LF, and the line ends with CR LF.
void append_text_mode(std::string &out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
}

}  // namespace

void CPubFuncFile::WriteReleaseLog(const wchar_t *path, const wchar_t *text) try {
  if (path == nullptr) return;
  const std::string native = hostkit::compat::to_native_path(path);

  char stamp[hostkit::log::kTimeStampBytes];
  std::string line(stamp, hostkit::log::local_time_stamp(std::time(nullptr), stamp));
  line += "    ";
  std::string body = hostkit::compat::to_ansi(text != nullptr ? std::wstring_view(text) : std::wstring_view());
  body.push_back('\n');
  append_text_mode(line, body);

  // O_APPEND puts every write at the end even when other processes append too; the line goes out
  // in one write, so lines of two writers do not mix.
  namespace pf = hostkit::platform::files;
  pf::File file;
  if (!file.open(native, pf::Access::kAppend, pf::Disposition::kOpenAlways)) return;
  file.write(line.data(), line.size());
} catch (...) {
  // Nothing is thrown to the host: a line that cannot be built is not written.
}

void CPubFuncFile::WriteLog(const wchar_t *, const wchar_t *) {}
