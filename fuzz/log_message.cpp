// The log's message path with outside text and numbers as arguments: each call writes exactly the
// line the level allows, and the message is the model's: the formatted text cut to 1023
// characters, CR and LF as "|", in UTF-8, after the stamp, label and (level 3) source position.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <hostkit/compat.h>
#include <hostkit/log.h>

#include "support/fuzz_input.h"

namespace {

// The executable seems to be <folder>/prog (through the system root), so log files go there.
const std::filesystem::path &folder() {
  // Runs once per process, on the first call, so all inputs share one temporary folder and one
  // environment setting.
  static const std::filesystem::path path = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "hostkit-fuzz-log-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so templ holds the real folder name only after this
    // call.
    FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
    const std::filesystem::path root = std::filesystem::path(templ) / "root";
    std::filesystem::create_directories(root / "proc/self");
    std::filesystem::create_symlink(std::filesystem::path(templ) / "prog", root / "proc/self/exe");
    FUZZ_CHECK(::setenv("HOSTKIT_SYSTEM_ROOT", root.c_str(), 1) == 0);
    // The exit handler captures nothing and can reach only static storage. This string is built
    // before the handler is registered, so it is still alive when the handler runs.
    static const std::string removed = templ;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return std::filesystem::path(templ);
  }();
  return path;
}

// A file that cannot be opened reads as an empty string, which is what the check for a suppressed
// message relies on.
std::string read(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Without a NUL, find gives npos and the whole text stays. The cut matches what %s sees through
// c_str().
std::wstring cut_at_nul(std::wstring s) { return s.substr(0, s.find(L'\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const int level = in.byte() % 5;      // 4 is out of range: nothing is written
  const int call = 1 + in.byte() % 3;   // the level a call needs: Error, Info, DevInfo
  const int shape = in.byte() % 4;
  const long number = in.integral<long>();
  // From 0 to 255; it serves as line number and, depending on the shape, as precision or field
  // width.
  const int precision = in.byte();
  const std::string source = in.bytes(40);
  const std::wstring text = cut_at_nul(in.wide_text(1500));
  const std::string narrow = in.rest();

  const std::filesystem::path file = folder() / "fuzz.log";
  // Drops the previous input's line, so the size check below sees this call's output alone.
  std::filesystem::remove(file);
  std::wstring model;
  {
    CAmLog log;
    FUZZ_CHECK(log.SetFileName(L"fuzz.log"));
    log.SetLogLevel(static_cast<CAmLogLevels>(level));
    log.Lock();
    log.SetSourceFileName(source.substr(0, source.find('\0')).c_str());
    log.SetLineNumber(precision);
    const auto emit = [&](const wchar_t *format, auto... args) {
      switch (call) {
        case 1: log.LogError(format, args...); break;
        case 2: log.LogInfo(format, args...); break;
        default: log.LogDevInfo(format, args...); break;
      }
    };
    switch (shape) {
      case 0:
        emit(L"%s", text.c_str());
        model = text;
        break;
      case 1:
        emit(L"<%.*s>", precision, text.c_str());
        model = L"<" + text.substr(0, static_cast<std::size_t>(precision)) + L">";
        break;
      case 2:
        emit(L"%ld:%S", number, narrow.c_str());
        model = std::to_wstring(number) + L":" + hostkit::compat::from_utf8(narrow.substr(0, narrow.find('\0')));
        break;
      default: {
        const CString object(text.c_str());
        emit(L"%-*s|%08lx", precision, object, number);
        // Here the number is a minimum width, padded on the right: "ab" with 5 becomes "ab" and
        // three spaces, while longer text stays whole.
        std::wstring padded = text;
        if (padded.size() < static_cast<std::size_t>(precision)) padded.append(precision - padded.size(), L' ');
        wchar_t hex[32];
        std::swprintf(hex, 32, L"%08lx", number);
        model = padded + L"|" + hex;
        break;
      }
    }
  }
  const std::string content = read(file);
  // Level 2 lets calls 1 and 2 through but not 3; level 4 fails the upper bound for every call.
  const bool written = level >= call && level <= 3;
  if (!written) {
    FUZZ_CHECK(content.empty());
    return 0;
  }
  // The cut counts wide characters, so it has to come before the UTF-8 conversion, where one
  // character can take several bytes.
  model = model.substr(0, 1023);
  for (auto &c : model)
    if (c == L'\r' || c == L'\n') c = L'|';
  const char *label = call == 1 ? "Error" : call == 2 ? "Info" : "DevInfo";
  std::string prefix = std::string("\t") + label + "\t";
  if (level == 3) {
    std::string name = source.substr(0, source.find('\0'));
    // Keeps what follows the last slash: "a/b.cpp" gives "b.cpp", and a name without a slash stays
    // whole.
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    prefix += name + ", " + std::to_string(precision) + "\t";
  }
  const std::string want = prefix + hostkit::compat::to_utf8(model) + "\r\n";
  // The stamp takes 19 characters, 10 for the date, a space and 8 for the time. Checking the exact
  // size first rules out a second line and keeps the offset below within range.
  FUZZ_CHECK(content.size() == 19 + want.size());
  FUZZ_CHECK(content.compare(19, std::string::npos, want) == 0);
  // The time of writing is not known here, so only the stamp's shape is checked.
  static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  FUZZ_CHECK(std::regex_match(content.substr(0, 19), stamp));
  return 0;
}
