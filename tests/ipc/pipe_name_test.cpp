// Pipe names: which texts name a pipe of this machine, the file that stands for a name, and the
// full names that NamedPipeManager builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cwchar>
#include <set>
#include <string>

#include <hostkit/compat/utf.h>
#include <hostkit/ipc.h>

#include "platform/pipe/pipe_name.h"

namespace {

using hostkit::platform::pipe::pipe_file_name;
using hostkit::platform::pipe::pipe_short_name;

std::wstring host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  ::gethostname(buf, sizeof buf - 1);
  return hostkit::compat::from_utf8(buf);
}

TEST(PipeName, FullNamesOfThisMachine) {
  struct Case {
    std::wstring full;
    std::wstring name;
  };
  std::wstring upper_host = host_name();
  for (wchar_t &c : upper_host) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  const Case cases[] = {
      {L"\\\\.\\pipe\\svc", L"svc"},
      {L"\\\\.\\PIPE\\svc", L"svc"},
      {L"//./pipe/svc", L"svc"},
      {L"\\\\.\\pipe\\vendor\\svc", L"vendor\\svc"},  // a backslash is part of the name
      {L"\\\\" + host_name() + L"\\pipe\\svc", L"svc"},
      {L"\\\\" + upper_host + L"\\pipe\\svc", L"svc"},
  };
  for (const Case &c : cases) {
    const auto name = pipe_short_name(c.full);
    ASSERT_TRUE(name.has_value()) << hostkit::compat::to_utf8(c.full);
    EXPECT_EQ(*name, c.name);
  }
}

TEST(PipeName, RefusedTexts) {
  struct Case {
    std::wstring full;
    DWORD error;
  };
  const Case cases[] = {
      {L"", ERROR_INVALID_NAME},
      {L"svc", ERROR_INVALID_NAME},
      {L"\\\\.\\pipe\\", ERROR_INVALID_NAME},       // no name
      {L"\\\\.\\pipes\\svc", ERROR_INVALID_NAME},
      {L"\\\\.\\mailslot\\svc", ERROR_INVALID_NAME},
      {L"\\\\\\pipe\\svc", ERROR_INVALID_NAME},     // no machine
      {L"\\\\.", ERROR_INVALID_NAME},
      {L"\\\\other-machine-x\\pipe\\svc", ERROR_BAD_NETPATH},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(pipe_short_name(c.full).has_value()) << hostkit::compat::to_utf8(c.full);
    EXPECT_EQ(GetLastError(), c.error) << hostkit::compat::to_utf8(c.full);
  }
}

TEST(PipeName, FilesIgnoreCaseAndStaySafe) {
  EXPECT_EQ(pipe_file_name(L"MyPipe"), "mypipe");
  EXPECT_EQ(pipe_file_name(L"MyPipe"), pipe_file_name(L"mYpIPE"));
  EXPECT_EQ(pipe_file_name(L"Ärger"), pipe_file_name(L"äRGER"));  // beyond ASCII too
  EXPECT_EQ(pipe_file_name(L"a/b"), pipe_file_name(L"a\\b"));      // both spellings of one name
  EXPECT_EQ(pipe_file_name(L"a-b_c.d"), "a-b_c.d");
  EXPECT_EQ(pipe_file_name(L"a b"), "a%20b");
  EXPECT_EQ(pipe_file_name(L"%"), "%25");
  EXPECT_EQ(pipe_file_name(L"."), "%2E");
  EXPECT_EQ(pipe_file_name(L".."), "%2E.");
  EXPECT_EQ(pipe_file_name(L".hidden"), "%2Ehidden");
  EXPECT_EQ(pipe_file_name(L"x~lock"), "x%7Elock");  // cannot meet the server's own files
  for (const wchar_t *name : {L"..", L"a/../b", L"\\\\", L"x\ny", L"é"}) {
    const std::string file = pipe_file_name(name);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.find('~'), std::string::npos);
    EXPECT_NE(file[0], '.');
  }
}

TEST(PipeName, DistinctNamesGiveDistinctFiles) {
  // Names that differ other than in case never share a file: escapes, lone surrogates (legal in
  // Windows names) and digests included.
  const std::wstring long_a(300, L'a');
  std::wstring long_b = long_a;
  long_b.back() = L'b';
  const std::wstring names[] = {L"a%20b", L"a b", L"a\xD800", L"a\xDFFF", L"a\xFFFD", L"\U0001F600",
                                long_a, long_b, L"ab", L"a\\b", L"a%5Cb"};
  std::set<std::string> files;
  for (const auto &name : names) files.insert(pipe_file_name(name));
  EXPECT_EQ(files.size(), std::size(names));
}

TEST(PipeName, LongNamesBecomeADigest) {
  const std::wstring fits(hostkit::platform::pipe::kMaxPlainFileName, L'x');
  EXPECT_EQ(pipe_file_name(fits), std::string(fits.size(), 'x'));
  const std::string digest = pipe_file_name(fits + L"x");
  ASSERT_EQ(digest.size(), 65u);
  EXPECT_EQ(digest[0], '~');
  EXPECT_EQ(digest, pipe_file_name(fits + L"X"));  // still without regard to case
  // 27 characters escape to 81 bytes: past the bound although the name itself is short.
  EXPECT_EQ(pipe_file_name(std::wstring(27, L' '))[0], '~');
}

TEST(PipeManager, BuildsTheFullName) {
  wchar_t out[260];
  std::wmemset(out, L'#', 260);
  NamedPipeManager::GetNamedPipeName(L"host", L"svc", out);
  EXPECT_STREQ(out, L"\\\\host\\pipe\\svc");
  for (std::size_t i = std::wcslen(out); i < 260; ++i) ASSERT_EQ(out[i], L'\0') << i;

  // A machine name of "." gives the local form of every short name.
  for (const wchar_t *name : {L"a", L"with space", L"x\\y"}) {
    NamedPipeManager::GetNamedPipeName(L".", name, out);
    EXPECT_EQ(std::wstring(out), std::wstring(L"\\\\.\\pipe\\") + name);
  }
}

TEST(PipeManager, RefusesWhatDoesNotFit) {
  wchar_t out[261];
  out[260] = L'!';  // past the 260 characters the caller provides
  // "\\" + machine + "\pipe\" + name: 8 characters of its own, so 251 for the two fit exactly.
  const std::wstring machine(200, L'm');
  NamedPipeManager::GetNamedPipeName(machine.c_str(), std::wstring(51, L'n').c_str(), out);
  EXPECT_EQ(std::wcslen(out), 259u);
  NamedPipeManager::GetNamedPipeName(machine.c_str(), std::wstring(52, L'n').c_str(), out);
  for (int i = 0; i < 260; ++i) ASSERT_EQ(out[i], L'\0') << i;  // refused whole, never cut
  EXPECT_EQ(out[260], L'!');
}

}  // namespace
