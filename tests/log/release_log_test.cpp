/*
 * Calls CPubFuncFile::WriteReleaseLog on files in a fresh temporary folder and compares the raw
 * bytes it leaves, so line ends and encoding are checked along with the text. The files are read
 * back in binary through read_file, and kStamp matches the part of a line that varies with the
 * clock. The last test covers WriteLog, which must leave its folder empty.
 */
#include <gtest/gtest.h>

#include <hostkit/files.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "log_test_support.h"

namespace {

using hostkit::test::read_file;
using hostkit::test::stamp_time;
using hostkit::test::TempDir;

// 23 characters in all: 19 of date and time, then four spaces. The table test below cuts each file
// at that width.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}    )";

TEST(ReleaseLog, EachCallAppendsOneTimeStampedLineWithCrLf) {
  TempDir dir;
  const std::wstring path = (dir / "release.log").wstring();
  const std::time_t before = std::time(nullptr);
  CPubFuncFile::WriteReleaseLog(path.c_str(), L"service started");
  CPubFuncFile::WriteReleaseLog(path.c_str(), L"second line");
  const std::time_t after = std::time(nullptr);

  const std::string content = read_file(dir / "release.log");
  // regex_match must cover the whole content, so an extra line or a bare LF fails here.
  ASSERT_TRUE(std::regex_match(content, std::regex(kStamp + "service started\r\n" + kStamp + "second line\r\n")))
      << content;

  // The stamp is the local time of the call: year, then two-digit month, day, hour, minute, second.
  const std::optional<std::time_t> at = stamp_time(content);
  ASSERT_TRUE(at) << content;
  // The stamp holds whole seconds, as before and after do, so both bounds are inclusive.
  EXPECT_GE(*at, before);
  EXPECT_LE(*at, after);
}

TEST(ReleaseLog, TextIsWrittenAsATextModeFileWouldHoldIt) {
  struct Case {
    const wchar_t *text;
    std::string written;  // after the stamp
  };
  const Case cases[] = {
      {L"ends with a line end\n", "ends with a line end\r\n\r\n"},  // an empty line follows
      {L"two\nlines", "two\r\nlines\r\n"},
      {L"", "\r\n"},
      {nullptr, "\r\n"},
      {L"\u00e9t\u00e9 \u6e29", "\xc3\xa9t\xc3\xa9 \xe6\xb8\xa9\r\n"},  // UTF-8
  };
  TempDir dir;
  int n = 0;
  for (const Case &c : cases) {
    // A file per case keeps appended lines apart. n has already moved on when a check fails, so
    // the message for case0.log shows 1.
    const auto file = dir / ("case" + std::to_string(n++) + ".log");
    CPubFuncFile::WriteReleaseLog(file.wstring().c_str(), c.text);
    const std::string content = read_file(file);
    // Must stop the test when it fails: substr(23) throws on shorter content. At exactly 23
    // characters it gives an empty string.
    ASSERT_GE(content.size(), 23u) << n;
    EXPECT_TRUE(std::regex_match(content.substr(0, 23), std::regex(kStamp))) << content;
    EXPECT_EQ(content.substr(23), c.written) << n;
  }
}

TEST(ReleaseLog, AppendsToWhatTheFileHolds) {
  TempDir dir;
  {
    // The unnamed stream closes at the end of the statement, so the old bytes are in the file
    // before the append.
    std::ofstream(dir / "old.log", std::ios::binary) << "kept\r\n";
  }
  CPubFuncFile::WriteReleaseLog((dir / "old.log").wstring().c_str(), L"new");
  const std::string content = read_file(dir / "old.log");
  EXPECT_TRUE(std::regex_match(content, std::regex("kept\r\n" + kStamp + "new\r\n"))) << content;
}

TEST(ReleaseLog, UnopenablePathsWriteNothing) {
  TempDir dir;
  CPubFuncFile::WriteReleaseLog((dir / "missing/release.log").wstring().c_str(), L"lost");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  CPubFuncFile::WriteReleaseLog(dir.wstr().c_str(), L"a folder is no file");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  CPubFuncFile::WriteReleaseLog(nullptr, L"no path");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ReleaseLog, WriteLogHasNoEffect) {
  TempDir dir;
  CPubFuncFile::WriteLog((dir / "never.log").wstring().c_str(), L"text");
  CPubFuncFile::WriteLog(nullptr, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
