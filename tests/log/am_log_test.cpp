/*
 * Drives CAmLog against real files: a test points a logger at a file in a LogFolder, sets a level,
 * logs, then reads the bytes back and compares them line by line. Callers take Lock first, may set
 * the source file name and line number, and then make one logging call, which writes the line if
 * the level and file allow it and gives that lock back. Reading usually waits until the logger is
 * destroyed or told to open another name, because that closes the file. Comparisons start at
 * offset 19, the length of the time stamp. Tests with a second thread check who holds the lock
 * through a future with a time bound.
 */
#include <gtest/gtest.h>

#include <hostkit/log.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <thread>

#include "platform/files/file.h"
#include "log_test_support.h"
#include "platform/compat/utf.h"

namespace {

using hostkit::test::crlf_lines;
using hostkit::test::LogFolder;
using hostkit::test::read_file;
using hostkit::test::stamp_time;
using namespace std::chrono_literals;

// Pattern for the stamp at the start of a line, "YYYY-MM-DD HH:MM:SS". It matches 19 characters
// (10 + 1 + 8), which is where the 19 in the substr calls below comes from.
const std::string kTime = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

// Lets the case tables hold the logging method as data. The trace message prints the numeric
// value, so 0 is Error, 1 is Info and 2 is DevInfo.
enum class Call { Error, Info, DevInfo };

// Runs one whole locked sequence. There is no unlock step because the logging call itself returns
// the lock, also when the level filters the line out.
void log_one(CAmLog &log, Call call, const wchar_t *format, int value) {
  log.Lock();
  // A path with folders makes the level 3 cases also check that the folders are dropped: the line
  // holds "worker.cpp, 120".
  log.SetSourceFileName("src/app/worker.cpp");
  log.SetLineNumber(120);
  switch (call) {
    case Call::Error: log.LogError(format, value); break;
    case Call::Info: log.LogInfo(format, value); break;
    case Call::DevInfo: log.LogDevInfo(format, value); break;
  }
}

// Starts `other` on Lock and one LogError of `message`; the future is ready once it has logged.
std::future<void> log_on_other_thread(CAmLog *target, const wchar_t *message, std::thread &other) {
  // The thread shares ownership of the promise, because this function returns while the thread may
  // still be blocked in Lock. A plain local promise would be destroyed under it.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  other = std::thread([target, message, finished] {
    target->Lock();
    target->LogError(message);
    // Set after LogError has returned, so a ready future means that the thread both got the lock
    // and came out of the logging call.
    finished->set_value();
  });
  // A future taken from a promise does not block in its destructor, unlike one from std::async, so
  // a caller whose wait timed out can carry on.
  return done;
}

// Runs Lock and LogError on another thread. True when that thread got the lock and finished
// within the bound; otherwise the logger is leaked, since the thread may still wait on it.
bool other_thread_can_log(std::unique_ptr<CAmLog> &log, std::chrono::milliseconds bound = 5s) {
  std::thread other;
  std::future<void> done = log_on_other_thread(log.get(), L"from the other thread", other);
  // The bounded wait turns a lock that was left held into a false result instead of a test run
  // that hangs.
  if (done.wait_for(bound) == std::future_status::ready) {
    other.join();
    return true;
  }
  // Destroying a joinable std::thread ends the process, so a stuck thread is detached. The
  // caller's pointer is null after this path, so it must not use the logger once false is
  // returned.
  other.detach();
  (void)log.release();
  return false;
}

TEST(AmLog, LevelDecidesWhichCallsWriteAndTheLineFormat) {
  struct Case {
    int level;
    Call call;
    const char *expected;  // regular expression of the file's content; "" for nothing written
  };
  // Levels 1 and 2 write stamp, kind and message; level 3 puts a source field between kind and
  // message. These strings must outlive the table below, which stores their c_str() pointers.
  const std::string error = kTime + R"(\tError\tvalue 7\r\n)";
  const std::string info = kTime + R"(\tInfo\tvalue 7\r\n)";
  const std::string error3 = kTime + R"(\tError\tworker\.cpp, 120\tvalue 7\r\n)";
  const std::string info3 = kTime + R"(\tInfo\tworker\.cpp, 120\tvalue 7\r\n)";
  const std::string dev3 = kTime + R"(\tDevInfo\tworker\.cpp, 120\tvalue 7\r\n)";
  // Level 1 lets Error through, 2 adds Info, 3 adds DevInfo. Level 0 and the values outside the
  // range, 4 and -1, write nothing.
  const Case cases[] = {
      {0, Call::Error, ""},              {0, Call::Info, ""},             {0, Call::DevInfo, ""},
      {1, Call::Error, error.c_str()},   {1, Call::Info, ""},             {1, Call::DevInfo, ""},
      {2, Call::Error, error.c_str()},   {2, Call::Info, info.c_str()},   {2, Call::DevInfo, ""},
      {3, Call::Error, error3.c_str()},  {3, Call::Info, info3.c_str()},  {3, Call::DevInfo, dev3.c_str()},
      {4, Call::Error, ""},              {4, Call::Info, ""},             {4, Call::DevInfo, ""},
      {-1, Call::Error, ""},
  };
  LogFolder folder;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", call " + std::to_string(static_cast<int>(c.call)));
    // A new name per case keeps the results apart: the logger appends, so a shared file would
    // still hold the previous cases' lines.
    const std::wstring name = L"level" + std::to_wstring(n++) + L".log";
    {
      // The logger lives in its own block so that its destructor has closed the file before the
      // content is read.
      CAmLog log;
      ASSERT_TRUE(log.SetFileName(name.c_str()));
      log.SetLogLevel(static_cast<CAmLogLevels>(c.level));
      log_one(log, c.call, L"value %d", 7);
    }
    const std::string content = read_file(folder / hostkit::compat::to_utf8(name));
    if (*c.expected == '\0') {
      EXPECT_EQ(content, "");
    } else {
      // regex_match must cover the whole content, so a second line, a missing CR LF or a bare LF
      // fails the case.
      EXPECT_TRUE(std::regex_match(content, std::regex(c.expected))) << content;
    }
  }
}

TEST(AmLog, TimeIsTheLocalTimeOfTheWrite) {
  LogFolder folder;
  // The stamp has whole seconds, so the two clock readings around the write form an inclusive
  // window: if both read 100, the stamp must be 100 as well.
  const std::time_t before = std::time(nullptr);
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"time.log"));
    log.SetLogLevel(LogLevelError);
    log.Lock();
    log.LogError(L"now");
  }
  const std::time_t after = std::time(nullptr);
  const std::string content = read_file(folder / "time.log");
  const std::optional<std::time_t> at = stamp_time(content);
  ASSERT_TRUE(at) << content;
  EXPECT_GE(*at, before);
  EXPECT_LE(*at, after);
}

// The stamp is the local time of the write in the zone in force at that moment: a changed TZ shows
// in the very next line, even within the same second.
TEST(AmLog, StampFollowsATimeZoneChangeAtOnce) {
  LogFolder folder;
  // POSIX TZ strings count hours west of Greenwich, so the signs are reversed here: "HKA-10" lies
  // ten hours east, +36000 seconds, and "HKC-5:30" is +19800.
  struct Zone {
    const char *tz;
    long east_seconds;
  } zones[] = {{"HKA-10", 10 * 3600}, {"HKB+3", -3 * 3600}, {"HKC-5:30", 5 * 3600 + 1800}};
  std::vector<std::pair<std::time_t, std::time_t>> windows;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"zones.log"));
    log.SetLogLevel(LogLevelError);
    for (const auto &zone : zones) {
      // The variable is changed while the logger stays open, so a zone remembered from the
      // previous line would give a wrong stamp.
      hostkit::test::ScopedEnv tz("TZ", zone.tz);
      const std::time_t before = std::time(nullptr);
      log.LogError(L"%hs", zone.tz);
      // Keeps one time window per zone, in writing order, so that index i fits both the zone and
      // the line read back later.
      windows.emplace_back(before, std::time(nullptr));
    }
  }
  const auto lines = crlf_lines(read_file(folder / "zones.log"));
  ASSERT_EQ(lines.size(), std::size(zones));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::tm written{};
    ASSERT_NE(strptime(lines[i].substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &written), nullptr) << lines[i];
    // timegm reads the local fields as if they were UTC, and subtracting the zone's offset gives
    // the true time. A write at 00:00:00 UTC under "HKA-10" is stamped 10:00:00, which is 36000
    // seconds too much until the offset is removed.
    const std::time_t utc = timegm(&written) - zones[i].east_seconds;
    EXPECT_GE(utc, windows[i].first) << lines[i];
    EXPECT_LE(utc, windows[i].second) << lines[i];
  }
}

TEST(AmLog, MessageFormattingConversionAndCut) {
  struct Case {
    std::wstring argument;
    std::string expected_message;
  };
  // CR and LF are replaced one for one, so a message keeps its length in characters and its line
  // stays a single line in the file.
  const Case cases[] = {
      {L"a\r\nb", "a||b"},                                      // CR LF on one line, two bars
      {L"\nx\ry\n", "|x|y|"},                                  // lone LF and CR too
      {L"temp\u00e9rature \u6e29\u5ea6", "temp\xc3\xa9rature \xe6\xb8\xa9\xe5\xba\xa6"},  // UTF-8
      // Long runs are narrowed sixteen characters at a time: CR and LF inside a run, at its last
      // place, and after a non-ASCII character that ends the fast path.
      {L"0123456789\r\nabcdefghijklmnopqrs\nuvwxyz0123456789ABCDEFGHIJ\u00e9KLM\r\nNOPQRSTUVWXYZabcdefg",
       "0123456789||abcdefghijklmnopqrs|uvwxyz0123456789ABCDEFGHIJ\xc3\xa9KLM||NOPQRSTUVWXYZabcdefg"},
      {L"0123456789abcde\n0123456789abcde\r", "0123456789abcde|0123456789abcde|"},
      {std::wstring(2000, L'x'), std::string(1023, 'x')},      // cut to 1023 characters
      {std::wstring(1023, L'y'), std::string(1023, 'y')},      // exactly 1023 stays whole
      {std::wstring(2000, L'\u00e9'), [] {                     // the cut counts characters, not bytes
         std::string s;
         // 1023 characters of two bytes make 2046 bytes, so a cut made at 1023 bytes would fail
         // this case.
         for (int i = 0; i < 1023; ++i) s += "\xc3\xa9";
         return s;
       }()},
  };
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"messages.log"));
    log.SetLogLevel(LogLevelInfo);
    for (const Case &c : cases) {
      log.Lock();
      // The text goes in as an argument, not as the format, so nothing in it is read as a
      // conversion. In these wide formats %s takes wide text.
      log.LogInfo(L"%s", c.argument.c_str());
    }
  }
  const auto lines = crlf_lines(read_file(folder / "messages.log"));
  // One line per case shows that no embedded CR LF got through as a line end, and it makes index i
  // valid for both lists below.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    // The stamp is copied from the line itself, so this comparison checks just the "\tInfo\t" that
    // follows it.
    const std::string prefix = lines[i].substr(0, 19) + "\tInfo\t";
    ASSERT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
    EXPECT_EQ(lines[i].substr(prefix.size()), cases[i].expected_message);
  }
}

TEST(AmLog, FormatArgumentsOfSeveralKinds) {
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"args.log"));
    log.SetLogLevel(LogLevelError);
    log.Lock();
    // %s takes wide text and %S narrow text. 4000000000 is above INT_MAX and would print as
    // -294967296 if it were taken as signed.
    log.LogError(L"%d %u %x %s %S %c %05d", -3, 4000000000u, 255, L"wide", "narrow", L'Z', 42);
  }
  const auto lines = crlf_lines(read_file(folder / "args.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(19), "\tError\t-3 4000000000 ff wide narrow Z 00042");

  // Integers print at their real width: a Linux long whole, LONG and DWORD as 32 bits.
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"widths.log"));
    log.SetLogLevel(LogLevelError);
    // The same %ld and %lu receive both 64-bit and 32-bit arguments, so the letters alone cannot
    // decide the width. 5000000000 cut to 32 bits would print 705032704, and -7 taken as unsigned
    // 32 bits would print 4294967289.
    log.LogError(L"%ld %lu %lx %ld %lu", 5000000000L, ULONG_MAX, 0x123456789L, static_cast<LONG>(-7),
                 static_cast<DWORD>(4000000000u));
  }
  const auto widths = crlf_lines(read_file(folder / "widths.log"));
  ASSERT_EQ(widths.size(), 1u);
  EXPECT_EQ(widths[0].substr(19), "\tError\t5000000000 18446744073709551615 123456789 -7 4000000000");
}

// Hosts take the lock to keep a group of lines together and in order: lines appear in the order
// in which their calls held the lock, even though the message is formatted outside it.
TEST(AmLog, LinesAppearInTheOrderTheirCallsHeldTheLock) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"order.log"));
    log.SetLogLevel(LogLevelInfo);
    // A plain int is enough because the threads read and raise it while they hold the logger's
    // lock.
    int sequence = 0;  // drawn under the log's lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kLines; ++i) {
          log.Lock();
          // The argument is evaluated before LogInfo is entered, so the number is drawn while this
          // thread still holds the lock, which the call then gives up.
          log.LogInfo(L"%d", sequence++);
        }
      });
    }
    for (auto &thread : threads) thread.join();
  }
  const auto lines = crlf_lines(read_file(folder / "order.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  int late = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The message starts after the last tab. Numbers run from 0 to 3999 in lock order, so line i
    // must hold i; a swapped pair adds 2 to the count.
    if (std::stoi(lines[i].substr(lines[i].rfind('\t') + 1)) != static_cast<int>(i)) ++late;
  }
  EXPECT_EQ(late, 0) << "lines out of the lock's order";
}

TEST(AmLog, StringObjectsAsArgumentsPrintTheirText) {
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"objects.log"));
    log.SetLogLevel(LogLevelInfo);
    const CString wide(L"wide text");
    const CStringA narrow("narrow text");
    log.Lock();
    // The string objects are passed directly, without c_str(), and their text must come out rather
    // than the bytes of the objects.
    log.LogError(L"[%s] [%S] %d", wide, narrow, 7);
    log.Lock();
    log.LogInfo(L"[%s]", std::wstring(L"std text"));
    // DevInfo calls are dropped at the Info level, so the level has to rise first. That also adds
    // the source field, which is why the third line is searched for its message instead of
    // compared whole.
    log.SetLogLevel(LogLevelDevInfo);
    log.Lock();
    log.LogDevInfo(L"[%s]", wide);
  }
  const auto lines = crlf_lines(read_file(folder / "objects.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(19), "\tError\t[wide text] [narrow text] 7");
  EXPECT_EQ(lines[1].substr(19), "\tInfo\t[std text]");
  EXPECT_NE(lines[2].find("\t[wide text]"), std::string::npos) << lines[2];
}

TEST(AmLog, SourceFileNameKeepsThePartAfterTheLastSlash) {
  struct Case {
    // nullopt stands for a null pointer passed to SetSourceFileName.
    std::optional<std::string> source;
    std::string stored;
  };
  const Case cases[] = {
      {"/home/build/src/app/main.cpp", "main.cpp"},
      {"main.cpp", "main.cpp"},
      {"dir\\win.cpp", "dir\\win.cpp"},  // a backslash is an ordinary character here
      {"folder/", ""},
      {std::nullopt, ""},
      {"/x/" + std::string(300, 's'), std::string(259, 's')},  // at most 259 bytes
  };
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"source.log"));
    log.SetLogLevel(LogLevelDevInfo);
    for (const Case &c : cases) {
      log.Lock();
      log.SetSourceFileName(c.source ? c.source->c_str() : nullptr);
      // A negative number shows that the line number is printed as given, without a range check.
      log.SetLineNumber(-5);
      log.LogDevInfo(L"m");
    }
  }
  const auto lines = crlf_lines(read_file(folder / "source.log"));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    // An empty stored name still leaves its field in the line: "folder/" and the null pointer both
    // give "\tDevInfo\t, -5\tm".
    EXPECT_EQ(lines[i].substr(19), "\tDevInfo\t" + cases[i].stored + ", -5\tm") << i;
  }
}

TEST(AmLog, LastErrorAndErrnoSurviveALoggingCallThatFailsToWrite) {
  // /dev/full refuses every write, so the stream's flushes fail with ENOSPC inside the calls.
  CAmLog log;
  bool opened = false;
  {
    hostkit::test::SystemRoot root;
    // The log folder is taken from the executable's path, so "/dev/prog" makes "/dev/" the folder
    // and the name "full" opens /dev/full.
    root.executable("/dev/prog");
    opened = log.SetFileName(L"full");
  }
  if (!opened) GTEST_SKIP() << "/dev/full cannot be opened here";
  log.SetLogLevel(LogLevelInfo);
  // Two hundred messages of over 1000 characters exceed 200,000 bytes, so a buffered stream has to
  // flush during the loop and meet the error there. Each message stays below the 1023 character
  // limit.
  const std::wstring long_text(1000, L'z');
  for (int i = 0; i < 200; ++i) {
    // Both values are set before Lock, so the checks cover Lock as well as LogInfo. EDOM differs
    // from the ENOSPC that a failed write leaves, so an overwritten errno would show.
    SetLastError(1234);
    errno = EDOM;
    log.Lock();
    log.LogInfo(L"%s %d", long_text.c_str(), i);
    ASSERT_EQ(GetLastError(), 1234u) << i;
    ASSERT_EQ(errno, EDOM) << i;
  }
}

TEST(AmLog, FilteredOrUnwrittenCallsStillReleaseTheLock) {
  struct Case {
    const char *what;
    int level;
    const wchar_t *file;  // nullptr: no SetFileName
    Call call;
  };
  const Case cases[] = {
      {"level 0", 0, L"a.log", Call::Error},
      {"Info at level 1", 1, L"a.log", Call::Info},
      {"DevInfo at level 2", 2, L"a.log", Call::DevInfo},
      {"level 4", 4, L"a.log", Call::Error},
      {"no file", 3, nullptr, Call::Error},
      {"file in a missing folder", 3, L"missing/a.log", Call::Error},
  };
  LogFolder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Held by a unique_ptr because other_thread_can_log may have to give the logger up when its
    // lock turns out to be stuck.
    auto log = std::make_unique<CAmLog>();
    // The result is ignored on purpose: the row with the missing folder is meant to fail here and
    // then log without a file.
    if (c.file != nullptr) log->SetFileName(c.file);
    log->SetLogLevel(static_cast<CAmLogLevels>(c.level));
    log_one(*log, c.call, L"filtered %d", 1);
    // The lock is recursive, so taking it again on this thread would succeed even if it were still
    // held. A second thread is needed to see that it is free.
    EXPECT_TRUE(other_thread_can_log(log));
  }
}

TEST(AmLog, RecursiveLockNeedsOneLoggingCallPerLock) {
  LogFolder folder;
  auto log = std::make_unique<CAmLog>();
  ASSERT_TRUE(log->SetFileName(L"nested.log"));
  log->SetLogLevel(LogLevelError);
  log->Lock();
  log->Lock();
  // Two Locks are held and this call returns one of them.
  log->LogError(L"inner");
  // One Lock is still held: another thread must wait.
  std::thread other;
  std::future<void> done = log_on_other_thread(log.get(), L"other", other);
  // A timeout is the expected result here; a ready future would mean that one logging call had
  // released both Locks.
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  // Info is filtered out at the Error level, so this writes nothing, yet it returns the second
  // Lock and lets the waiting thread proceed.
  log->LogInfo(L"outer, filtered out");
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  other.join();
  log.reset();
  const auto lines = crlf_lines(read_file(folder / "nested.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(19), "\tError\tinner");
  EXPECT_EQ(lines[1].substr(19), "\tError\tother");
}

TEST(AmLog, LoggingCallWithoutLockWritesAndLeavesTheLockFree) {
  LogFolder folder;
  auto log = std::make_unique<CAmLog>();
  ASSERT_TRUE(log->SetFileName(L"nolock.log"));
  log->SetLogLevel(LogLevelError);
  // The call has no Lock to return. It must neither keep the lock it may need for writing nor
  // upset the count for the next user.
  log->LogError(L"no lock taken");
  EXPECT_TRUE(other_thread_can_log(log));
  log.reset();
  const auto lines = crlf_lines(read_file(folder / "nolock.log"));
  // The second line comes from the LogError inside other_thread_can_log, which passes the Error
  // level.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(19), "\tError\tno lock taken");
}

TEST(AmLog, ThreadsSharingALoggerWriteWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"threads.log"));
    log.SetLogLevel(LogLevelDevInfo);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        // Length and letter depend on the thread: thread 0 pads with 100 "a" and thread 3 with 211
        // "d". A piece of another thread's line would therefore show as a wrong letter or a wrong
        // length.
        const std::wstring padding(100 + 37 * t, static_cast<wchar_t>(L'a' + t));
        const std::string source = "thread" + std::to_string(t) + ".cpp";
        for (int i = 0; i < kLines; ++i) {
          log.Lock();
          // The source name and line number belong to the shared logger, not to the call, so they
          // must be set under the same Lock that the logging call gives back. Otherwise another
          // thread could replace them in between.
          log.SetSourceFileName(source.c_str());
          log.SetLineNumber(i);
          log.LogDevInfo(L"thread %d line %d %s", t, i, padding.c_str());
        }
      });
    }
    for (auto &thread : threads) thread.join();
  }
  const auto lines = crlf_lines(read_file(folder / "threads.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // Groups 1 and 2 come from the source setters, groups 3 and 4 from the message. They agree just
  // when both were stored and written under one hold of the lock.
  const std::regex pattern(kTime + R"(\tDevInfo\tthread(\d)\.cpp, (\d+)\tthread (\d) line (\d+) ([a-z]+))");
  std::vector<int> next(kThreads, 0);
  for (const std::string &line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
    const int t = std::stoi(m[1]);
    ASSERT_EQ(m[3], m[1]) << line;
    ASSERT_EQ(m[2], m[4]) << line;
    // Requires line numbers 0, 1, 2 and so on per thread, so a lost, repeated or reordered line
    // stops the test here.
    ASSERT_EQ(std::stoi(m[4]), next[t]) << line;  // each thread's lines in its own order
    ASSERT_EQ(m[5].str(), std::string(100 + 37 * t, static_cast<char>('a' + t))) << line;
    ++next[t];
  }
}

TEST(AmLog, SwitchingFilesUnderLockWhileOtherThreadsLogLosesNoLine) {
  // A host moves its log to a new file while workers log, holding the logger's lock so that no
  // logging call runs meanwhile. Every worker line reaches one of the files.
  constexpr int kWorkers = 4;
  constexpr int kLines = 1500;
  constexpr int kSwitches = 150;
  LogFolder folder;
  std::vector<std::string> names;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"switch0.log"));
    names.push_back("switch0.log");
    log.SetLogLevel(LogLevelInfo);
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t) {
      workers.emplace_back([&log, &running, t] {
        for (int i = 0; i < kLines; ++i) {
          log.Lock();
          log.LogInfo(L"worker %d line %d", t, i);
        }
        --running;
      });
    }
    // Makes at least 150 switches and goes on while a worker is still running, so that files keep
    // changing for as long as lines are being written.
    for (int n = 1; n <= kSwitches || running > 0; ++n) {
      const std::wstring name = L"switch" + std::to_wstring(n) + L".log";
      log.Lock();
      // SetFileName does not give the lock back. The LogError that follows does, so no worker can
      // log between the opening of the new file and its "switched to" line.
      const bool opened = log.SetFileName(name.c_str());
      log.LogError(L"switched to %d", n);
      EXPECT_TRUE(opened) << n;
      names.push_back(hostkit::compat::to_utf8(name));
    }
    for (auto &worker : workers) worker.join();
  }
  std::vector<int> count(kWorkers, 0);
  // Group 2 matches for worker lines alone; the switching thread's own lines leave it unmatched
  // and are not counted.
  const std::regex pattern(kTime + R"(\t(Info\tworker (\d) line \d+|Error\tswitched to \d+))");
  for (const std::string &name : names) {
    for (const std::string &line : crlf_lines(read_file(folder / name))) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, pattern)) << name << ": " << line;
      if (m[2].matched) ++count[std::stoi(m[2])];
    }
  }
  // The lines are added up over the files, since where a given line lands depends on timing. A
  // total below 1500 means a lost line, one above it a repeated line.
  for (int t = 0; t < kWorkers; ++t) EXPECT_EQ(count[t], kLines) << "worker " << t;
}

// Logs one line from its destructor, which runs at the end of its thread.
struct LogsWhenThreadEnds {
  // Borrowed, so the logger must outlive the thread. It stays null until the thread sets it, and
  // then the destructor does nothing.
  CAmLog *log = nullptr;
  ~LogsWhenThreadEnds() {
    if (log == nullptr) return;
    log->Lock();
    log->LogInfo(L"written at thread exit, after the thread's other objects are gone: %s",
                 L"a long enough message to live outside the string object");
  }
};

TEST(AmLog, LoggingFromADestructorRunAtThreadExit) {
  // The same holds at process exit, where a static object's destructor logs after the main
  // thread's thread-local objects are destroyed.
  LogFolder folder;
  {
    CAmLog log;
    ASSERT_TRUE(log.SetFileName(L"exit.log"));
    log.SetLogLevel(LogLevelInfo);
    // The join inside this block waits for the thread's end, including the line from the
    // destructor, before the logger is destroyed.
    std::thread([&log] {
      // Thread-local objects are destroyed in reverse order of construction. This one is built
      // before the first logging call, so its destructor runs after those of objects that the call
      // creates.
      thread_local LogsWhenThreadEnds at_exit;  // constructed before the logger's buffers
      at_exit.log = &log;
      log.Lock();
      log.LogInfo(L"while the thread runs: %s", L"a long enough message to live outside the string object");
    }).join();
  }
  const auto lines = crlf_lines(read_file(folder / "exit.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\tInfo\twhile the thread runs: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tInfo\twritten at thread exit"), std::string::npos) << lines[1];
}

TEST(AmLog, SetFileNameTwiceMovesLaterLinesToTheSecondFile) {
  LogFolder folder;
  CAmLog log;
  ASSERT_TRUE(log.SetFileName(L"first.log"));
  log.SetLogLevel(LogLevelError);
  for (int i = 0; i < 3; ++i) {
    log.Lock();
    log.LogError(L"first %d", i);
  }
  ASSERT_TRUE(log.SetFileName(L"second.log"));
  // The first file is complete once the second is open.
  const auto first = crlf_lines(read_file(folder / "first.log"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].substr(19), "\tError\tfirst 2");
  log.Lock();
  log.LogError(L"second");
  ASSERT_TRUE(log.SetFileName(L"first.log"));  // appends after what the file holds
  log.Lock();
  log.LogError(L"first again");
  // The folder does not exist, so the open fails, but the current file is closed first.
  log.SetFileName(L"missing/x.log");  // closes, so everything is on disk
  const auto second = crlf_lines(read_file(folder / "second.log"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].substr(19), "\tError\tsecond");
  const auto again = crlf_lines(read_file(folder / "first.log"));
  // Three lines from the first round plus one appended; a file truncated on reopening would hold
  // just one.
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[3].substr(19), "\tError\tfirst again");
}

TEST(AmLog, WindowsStyleNamesReachTheSameFiles) {
  LogFolder folder;
  // The folders must exist beforehand because SetFileName does not create them, and the name with
  // ".." passes through logs/old.
  std::filesystem::create_directories(folder / "logs/old");
  CAmLog log;
  log.SetLogLevel(LogLevelError);
  // Ported code writes its separators as backslashes; each name below is logs/app.log or a
  // file in logs/old, never one file whose name holds a backslash.
  for (const wchar_t *name : {L"logs\\app.log", L"logs/app.log", L"logs\\\\app.log", L"logs\\old\\..\\app.log"}) {
    ASSERT_TRUE(log.SetFileName(name)) << name;
    log.Lock();
    log.LogError(L"line");
  }
  EXPECT_TRUE(log.SetFileName(L"logs\\old\\a.log"));
  log.Lock();
  log.LogError(L"old");
  log.SetFileName(L"logs/other.log");  // closes and flushes a.log

  // The four spellings add one line each to the same file. A name that was left untranslated would
  // have gone elsewhere and lowered the count.
  EXPECT_EQ(crlf_lines(read_file(folder / "logs/app.log")).size(), 4u);
  EXPECT_EQ(crlf_lines(read_file(folder / "logs/old/a.log")).size(), 1u);
  // A backslash is a legal file name character on Linux, so an untranslated name could open
  // without an error. Walking the whole tree finds such a file.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.dir().path()))
    EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
}

TEST(AmLog, SetFileNameInSubFoldersAndItsFailures) {
  LogFolder folder;
  std::filesystem::create_directory(folder / "logs");
  CAmLog log;
  log.SetLogLevel(LogLevelError);

  EXPECT_TRUE(log.SetFileName(L"logs/app.log"));
  log.Lock();
  log.LogError(L"in the sub-folder");

  // A failed open also closes the file that was in use; the logger does not fall back to
  // logs/app.log.
  EXPECT_FALSE(log.SetFileName(L"absent/app.log"));  // folders are not created
  EXPECT_FALSE(std::filesystem::exists(folder / "absent"));
  log.Lock();
  log.LogError(L"lost: no file is open");
  // One line shows both effects: the first message reached the disk when the file was closed, and
  // the later one was dropped.
  EXPECT_EQ(crlf_lines(read_file(folder / "logs/app.log")).size(), 1u);

  EXPECT_FALSE(log.SetFileName(nullptr));
  EXPECT_FALSE(log.SetFileName(L"logs"));  // a folder is not a file

  // The log path holds at most 259 characters.
  const size_t folder_chars = (folder.dir().str() + "/").size();
  // Fills the path to exactly 259 characters. If the folder with its slash takes 30, the name gets
  // 229, and one more letter below makes 260, which is refused.
  const std::wstring fits(259 - folder_chars, L'f');
  EXPECT_TRUE(log.SetFileName(fits.c_str()));
  EXPECT_FALSE(log.SetFileName((fits + L"g").c_str()));
}

TEST(AmLog, LogFolderIsTheExecutablesFolder) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  // The folder includes its trailing slash, so a log name can be appended directly.
  EXPECT_EQ(hostkit::platform::files::executable_folder(), exe.parent_path().string() + "/");

  struct Case {
    const char *exe_path;  // nullptr: /proc/self/exe cannot be read
    bool opens;
  };
  // Without a readable path, or with one that has no slash, there is no folder and the open fails.
  // For "/" the folder is the root itself.
  const Case cases[] = {{nullptr, false}, {"no-slash", false}, {"/", true}};
  for (const Case &c : cases) {
    hostkit::test::SystemRoot root;
    if (c.exe_path != nullptr) root.executable(c.exe_path);
    CAmLog log;
    // "/" + "dev/null" names an existing file that any account may open for appending.
    EXPECT_EQ(log.SetFileName(L"dev/null"), c.opens) << (c.exe_path ? c.exe_path : "(none)");
  }
}

TEST(AmLog, CopiesCarrySettingsButNoFile) {
  LogFolder folder;
  CAmLog original;
  ASSERT_TRUE(original.SetFileName(L"original.log"));
  original.SetLogLevel(LogLevelDevInfo);
  original.SetSourceFileName("x/copied.cpp");
  original.SetLineNumber(77);

  // Copy construction and assignment are separate operations, so both are tried on a source that
  // has an open file and changed settings.
  CAmLog copy(original);
  CAmLog assigned;
  assigned = original;
  // If a copy shared the original's file, these lines would end up in original.log, which is
  // checked to hold one line at the end.
  for (CAmLog *log : {&copy, &assigned}) {
    log->Lock();
    log->LogError(L"no file yet");  // writes nothing, releases the lock
  }
  ASSERT_TRUE(copy.SetFileName(L"copy.log"));
  copy.Lock();
  copy.LogDevInfo(L"from the copy");
  original.Lock();
  original.LogDevInfo(L"from the original");
  copy.SetFileName(L"missing/x");
  original.SetFileName(L"missing/x");

  const auto copied = crlf_lines(read_file(folder / "copy.log"));
  ASSERT_EQ(copied.size(), 1u);
  // The level, source name and line number were set on the original alone, so this line shows that
  // they came over with the copy.
  EXPECT_EQ(copied[0].substr(19), "\tDevInfo\tcopied.cpp, 77\tfrom the copy");
  const auto kept = crlf_lines(read_file(folder / "original.log"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].substr(19), "\tDevInfo\tcopied.cpp, 77\tfrom the original");
}

// Host classes derived from the logger reach its protected helpers.
struct DerivedLog : CAmLog {
  using CAmLog::LogNow;
  using CAmLog::ReplaceCRLF;
};

TEST(AmLog, ProtectedHelpersForDerivedLoggers) {
  LogFolder folder;
  DerivedLog log;
  // A writable array, because ReplaceCRLF changes the text in place. It holds four CR or LF
  // characters, and four bars come back.
  wchar_t text[] = L"one\r\ntwo\nthree\r";
  log.ReplaceCRLF(text);
  EXPECT_STREQ(text, L"one||two|three|");

  log.LogNow(L"Custom", L"before any file");  // no file open: nothing, no crash
  ASSERT_TRUE(log.SetFileName(L"derived.log"));
  log.SetLogLevel(LogLevelInfo);
  log.Lock();
  // LogNow takes the kind as text and writes it where "Error" or "Info" would stand. It does not
  // return the Lock, so a derived class needs a normal logging call afterwards, as on the next
  // line.
  log.LogNow(L"Custom", L"caf\u00e9");
  log.LogInfo(L"after");  // releases the Lock above
  log.SetFileName(L"missing/x");
  const auto lines = crlf_lines(read_file(folder / "derived.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(19), "\tCustom\tcaf\xc3\xa9");
  EXPECT_EQ(lines[1].substr(19), "\tInfo\tafter");
}

}  // namespace
