// The files seam: dispositions, share modes and the descriptors it hands out.
#include "platform/files/file.h"
#include "platform/files/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/system_root.h"
#include "support/temp_dir.h"

namespace {

using hostkit::platform::files::Access;
using hostkit::platform::files::Disposition;
using hostkit::platform::files::File;
using hostkit::platform::files::Share;

// Checks the file layer on real files in temporary folders: how each disposition treats present
// and missing files, how exclusive sharing shuts out a second opener, how a descriptor passes to a
// stream and how content is replaced. The content helper reads a whole file in binary through a
// stream of its own, so the tests see what another reader would see. It gives an empty string for
// a file it cannot open, so a missing file needs a separate existence check. Tests that compare
// errno do so right after the failed call.
std::string content(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FilesFile, DispositionsAndTheirFailures) {
  hostkit::test::TempDir dir;
  const std::string existing = (dir / "existing").string(), missing = (dir / "missing").string();
  struct Case {
    // A reference, so the string it names must live as long as the table; the two declared above
    // do.
    const std::string &path;
    Disposition disposition;
    int error;          // 0: opens
    const char *after;  // content afterwards; nullptr: the file does not exist
  };
  // Every case opens for writing, yet only kCreateAlways cuts the content. kOpenAlways keeps old
  // and creates the file only when it is missing.
  const Case cases[] = {
      {missing, Disposition::kOpenExisting, ENOENT, nullptr},
      {existing, Disposition::kOpenExisting, 0, "old"},
      {existing, Disposition::kOpenAlways, 0, "old"},
      {existing, Disposition::kCreateAlways, 0, ""},
      {existing, Disposition::kCreateNew, EEXIST, "old"},
      {missing, Disposition::kCreateNew, 0, ""},
      {missing, Disposition::kOpenAlways, 0, ""},
  };
  for (const Case &c : cases) {
    // Both files are reset on each turn, because earlier cases empty the one and create the other.
    std::ofstream(existing, std::ios::binary) << "old";
    std::filesystem::remove(missing);
    File file;
    errno = 0;
    EXPECT_EQ(file.open(c.path, Access::kWrite, c.disposition), c.error == 0) << static_cast<int>(c.disposition);
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
    }
    // Reached after a failed open too, so close() must accept an object that holds no file.
    file.close();
    if (c.after == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(c.path));
    } else {
      EXPECT_EQ(content(c.path), c.after) << static_cast<int>(c.disposition);
    }
  }
  File file;
  // On Linux a plain read-only open of a folder succeeds, so this refusal needs a check beyond the
  // open call itself.
  EXPECT_FALSE(file.open(dir.str(), Access::kRead, Disposition::kOpenExisting));  // a folder is no file
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(file.open("", Access::kRead, Disposition::kOpenAlways));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FilesFile, NoSharingShutsOutOthersAndCutsNothingItDoesNotHold) {
  hostkit::test::TempDir dir;
  const std::string path = (dir / "held").string();
  std::ofstream(path, std::ios::binary) << "kept";
  File holder;
  // The holder only reads and still blocks the writer below: what counts is Share::kNone, not the
  // access.
  ASSERT_TRUE(holder.open(path, Access::kRead, Disposition::kOpenExisting, Share::kNone));
  File second;
  // The exclusive hold must be won before the file is cut. If the open itself truncated, this
  // failed attempt would already have wiped the holder's content.
  EXPECT_FALSE(second.open(path, Access::kWrite, Disposition::kCreateAlways, Share::kNone));
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(content(path), "kept");
  EXPECT_TRUE(second.open(path, Access::kRead, Disposition::kOpenExisting));  // sharing opens still work
  holder.close();
  // The object is opened again while it still has the file from the sharing open, and that earlier
  // open must not block the exclusive one.
  EXPECT_TRUE(second.open(path, Access::kWrite, Disposition::kCreateAlways, Share::kNone));
  EXPECT_EQ(content(path), "");
}

TEST(FilesFile, DescriptorsCloseOnExecAndAppendGoesToTheEnd) {
  hostkit::test::TempDir dir;
  const std::string path = (dir / "log").string();
  std::ofstream(path, std::ios::binary) << "ab";
  File file;
  ASSERT_TRUE(file.open(path, Access::kAppend, Disposition::kOpenAlways));
  // Without this flag the descriptor would stay open in a program started through exec.
  EXPECT_NE(::fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(file.write("cd", 2), 2);
  EXPECT_EQ(file.size(), 4);
  // Ownership moves to the stream: file no longer counts as open, and fclose is what closes the
  // descriptor, so it is not closed twice.
  std::FILE *stream = file.into_stream("a");
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(file.is_open());
  std::fputs("ef", stream);
  std::fclose(stream);
  EXPECT_EQ(content(path), "abcdef");

  File reader;
  ASSERT_TRUE(reader.open(path, Access::kRead, Disposition::kOpenExisting));
  char buffer[8] = {};
  // Six bytes read from offset 4 leave two, so a short count is a normal result near the end.
  EXPECT_EQ(reader.read_at(buffer, sizeof buffer, 4), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  // A longer file is cut at the limit and is no failure; only the missing file below gives no
  // value.
  EXPECT_EQ(hostkit::platform::files::read_small_file(path, 3), "abc");
  EXPECT_EQ(hostkit::platform::files::read_small_file((dir / "none").string(), 3), std::nullopt);
}

TEST(FilesFile, TheExecutablePathComesFromTheSystemRoot) {
  {
    hostkit::test::SystemRoot root;
    root.executable("/opt/app/bin/tool");
    EXPECT_EQ(hostkit::platform::files::executable_path(), "/opt/app/bin/tool");
    // The closing slash is kept, so a file name can be appended directly.
    EXPECT_EQ(hostkit::platform::files::executable_folder(), "/opt/app/bin/");
  }
  {
    hostkit::test::SystemRoot root;  // no /proc/self/exe at all
    EXPECT_EQ(hostkit::platform::files::executable_path(), "");
    EXPECT_EQ(hostkit::platform::files::executable_folder(), std::nullopt);
  }
  // Both redirected roots are gone here, so the answer is the running test's own program.
  EXPECT_EQ(hostkit::platform::files::executable_path(), std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace

namespace {

TEST(FilesFile, ReplacingContentIsOneStepAndKeepsModeLinksAndPipes) {
  using hostkit::platform::files::replace_file_content;
  hostkit::test::TempDir dir;
  const std::filesystem::path fresh = dir / "new.txt", kept = dir / "kept.txt", link = dir / "link.txt";
  // New files start from 0666, and a mask of 027 leaves 0640. The mask belongs to the whole
  // process, so it is put back right after the call.
  const mode_t old_mask = ::umask(027);
  EXPECT_TRUE(replace_file_content(fresh.string(), "one"));
  ::umask(old_mask);
  EXPECT_EQ(content(fresh), "one");
  EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms(0640));

  std::ofstream(kept) << "old";
  ::chmod(kept.c_str(), 0604);
  std::filesystem::create_symlink(kept, link);
  EXPECT_TRUE(replace_file_content(link.string(), "two"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(content(kept), "two");
  // A freshly made file would not get 0604 from a usual mask such as 022, so finding it shows that
  // the old mode was carried over.
  EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0604));

  // A pipe is written into, not replaced by a file.
  const std::filesystem::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for reading blocks until a writer opens it, so the reader needs its own thread.
  // The join below must come before got is examined.
  std::thread reader([&] { got = content(fifo); });
  EXPECT_TRUE(replace_file_content(fifo.string(), "three"));
  reader.join();
  EXPECT_EQ(got, "three");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  std::filesystem::create_directory(dir / "folder");
  errno = 0;
  EXPECT_FALSE(replace_file_content((dir / "folder").string(), "x"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(replace_file_content((dir / "missing/x.txt").string(), "x"));
  EXPECT_EQ(errno, ENOENT);
  // Nothing but the entries made above: no temporary file stays behind.
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // These are new.txt, kept.txt, link.txt, pipe and folder; the two failed calls add nothing.
  EXPECT_EQ(entries, 5);
}

}  // namespace
