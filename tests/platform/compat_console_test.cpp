#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/compat/console.h"
#include "support/temp_dir.h"

using hostkit::platform::compat::console_write;

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

enum class Host { nothing, narrow, wide };

// The host prints before and after the library; whatever orientation the host's stream has, none
// of the three pieces is lost and the orientation stays what it was.
TEST(Console, NeverOrientsTheStreamAndLosesNothing) {
  struct Case {
    Host host;
    int orientation;  // fwide(stream, 0) before and after
  } cases[] = {{Host::nothing, 0}, {Host::narrow, -1}, {Host::wide, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.orientation);
    hostkit::test::TempDir dir;
    const std::string path = (dir / "out.txt").string();
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    if (c.host == Host::narrow) std::fputs("host1 ", f);
    if (c.host == Host::wide) std::fputws(L"host1 ", f);
    ASSERT_EQ(std::fwide(f, 0), c.orientation);

    console_write("Error: 11001\n\xc3\xa9 ", f);  // UTF-8 passes through as bytes
    EXPECT_EQ(std::fwide(f, 0), c.orientation);

    if (c.host == Host::wide) {
      EXPECT_GE(std::fputws(L"host2", f), 0);
    } else {
      EXPECT_GE(std::fputs("host2", f), 0);  // an unoriented stream takes the host's first print
    }
    std::fclose(f);
    const std::string before = c.host == Host::nothing ? "" : "host1 ";
    EXPECT_EQ(read_file(path), before + "Error: 11001\n\xc3\xa9 host2");
  }
}

TEST(Console, FormatsWithTheLibraryFormatterOntoStdout) {
  testing::internal::CaptureStdout();
  hostkit::platform::compat::console_wprintf(L"Error: %u\n", 11001u);
  hostkit::platform::compat::console_printf("%s (Build %d) ", "6.1.0", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 11001\n6.1.0 (Build 7) ");
}

}  // namespace
