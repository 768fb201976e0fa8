// SharedMemory and CShareMemory: blocks between processes, sizes, names and holds, and the
// 144-byte block's layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>
#include <hostkit/ipc.h>
#include <hostkit/sync.h>

#include "ipc_test_util.h"
#include "peer.h"
#include "support/temp_dir.h"

namespace {

using hostkit::test::Peer;

std::string hex(const unsigned char *p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string{digits[p[i] >> 4], digits[p[i] & 15]};
  return out;
}
std::string hex(const std::string &s) { return hex(reinterpret_cast<const unsigned char *>(s.data()), s.size()); }

class SharedMemoryTest : public testing::Test {
 protected:
  hostkit::test::IsolatedState state_;
  std::string folder() const { return state_.root().str() + "/shm"; }
  std::string object_file(const std::string &name) const {
    return folder() + "/hostkit.u" + std::to_string(::geteuid()) + "." + name;
  }

  static int write(const wchar_t *name, std::string bytes) {
    return SharedMemory::WriteSharedMemory(bytes.data(), static_cast<unsigned long>(bytes.size()), name);
  }
  // The bytes read, or "absent".
  static std::string read(const wchar_t *name, std::size_t size) {
    std::string out(size, '\0');
    return SharedMemory::ReadSharedMemory(out.data(), static_cast<unsigned long>(size), name) ? out : "absent";
  }
};

TEST_F(SharedMemoryTest, ANameThatNoLivingProcessHoldsIsAbsent) {
  EXPECT_EQ(read(L"never", 4), "absent");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  {
    Peer writer({"shm-write", "left", "data"});
    ASSERT_EQ(writer.line(), "ready 1");
    EXPECT_EQ(read(L"left", 4), "data");
    EXPECT_EQ(writer.stop(), 0);
  }
  EXPECT_EQ(read(L"left", 4), "absent");  // its writer ended
  Peer crashed({"shm-write", "crashed", "data"});
  ASSERT_EQ(crashed.line(), "ready 1");
  crashed.crash();
  struct stat st{};
  EXPECT_EQ(::stat(object_file("crashed").c_str(), &st), 0);  // the object is still there ...
  EXPECT_EQ(read(L"crashed", 4), "absent");                   // ... and counts as absent
}

TEST_F(SharedMemoryTest, BytesGoFromOneProcessToAnother) {
  const std::string hundred(100, 'q');
  Peer writer({"shm-write", "hundred", hundred});
  ASSERT_EQ(writer.line(), "ready 1");
  EXPECT_EQ(read(L"hundred", 100), hundred);
  Peer reader({"shm-read", "hundred", "100"});
  EXPECT_EQ(reader.line(), hex(hundred));
  EXPECT_EQ(reader.wait(), 0);
}

TEST_F(SharedMemoryTest, AShorterWriteChangesOnlyItsOwnBytes) {
  Peer writer({"shm-write", "ten", "0123456789"});
  ASSERT_EQ(writer.line(), "ready 1");
  ASSERT_EQ(write(L"ten", "abc"), 1);  // attaches to the living block of 10 bytes
  EXPECT_EQ(read(L"ten", 10), "abc3456789");
  Peer reader({"shm-read", "ten", "10"});
  EXPECT_EQ(reader.line(), hex(std::string("abc3456789")));
}

TEST_F(SharedMemoryTest, TransfersLargerThanTheBlockTouchNothing) {
  ASSERT_EQ(write(L"small", "0123456789"), 1);
  EXPECT_EQ(write(L"small", std::string(11, 'x')), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::string buffer(11, '#');
  EXPECT_EQ(SharedMemory::ReadSharedMemory(buffer.data(), 11, L"small"), 0);
  EXPECT_EQ(buffer, std::string(11, '#'));  // unchanged
  SharedData record{};
  EXPECT_EQ(SharedMemory::ReadSharedMemory(&record, L"small"), 0);
  EXPECT_EQ(SharedMemory::WriteSharedMemory(&record, L"small"), 0);
  EXPECT_EQ(read(L"small", 10), "0123456789");
  EXPECT_EQ(write(L"empty", ""), 0);  // a block needs a size
}

TEST_F(SharedMemoryTest, SharedDataIsCopiedWhole) {
  SharedData out{}, in{};
  for (std::size_t i = 0; i < sizeof out.Data; ++i) out.Data[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(SharedMemory::WriteSharedMemory(&out, L"record"), 1);
  ASSERT_EQ(SharedMemory::ReadSharedMemory(&in, L"record"), 1);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof out), 0);
  struct stat st{};
  ASSERT_EQ(::stat(object_file("record").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 536);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SharedMemoryTest, NamesAndTheirNamespaces) {
  ASSERT_EQ(write(L"Case", "upper"), 1);
  ASSERT_EQ(write(L"case", "lower"), 1);  // names are case-sensitive
  EXPECT_EQ(read(L"Case", 5), "upper");
  EXPECT_EQ(read(L"Local\\case", 5), "lower");  // the caller's own namespace, like no prefix
  EXPECT_EQ(read(L"Global\\case", 5), "absent");
  ASSERT_EQ(write(L"Global\\case", "every"), 1);
  EXPECT_EQ(read(L"global\\case", 5), "every");  // the prefix itself ignores case
  EXPECT_EQ(read(L"case", 5), "lower");
  struct stat st{};
  EXPECT_EQ(::stat((folder() + "/hostkit.global.case").c_str(), &st), 0);
  ASSERT_EQ(write(L"a b/c", "x"), 1);
  EXPECT_EQ(::stat(object_file("a%20b%2Fc").c_str(), &st), 0);  // never a folder of its own

  struct Bad {
    const wchar_t *name;
    DWORD error;
  };
  for (const Bad &bad : {Bad{L"", ERROR_INVALID_NAME}, Bad{L"Local\\", ERROR_INVALID_NAME},
                         Bad{L"a\\b", ERROR_PATH_NOT_FOUND}, Bad{L"Global\\a\\b", ERROR_PATH_NOT_FOUND}}) {
    SetLastError(0);
    EXPECT_EQ(write(bad.name, "x"), 0) << hostkit::compat::to_utf8(bad.name);
    EXPECT_EQ(GetLastError(), bad.error) << hostkit::compat::to_utf8(bad.name);
  }
  EXPECT_EQ(SharedMemory::WriteSharedMemory(nullptr, 0, nullptr), 0);
}

TEST_F(SharedMemoryTest, ABlockOfAnotherAccountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another account";
  ASSERT_EQ(write(L"Global\\theirs", "mine"), 1);
  SharedMemory::CloseSharedMemory(L"Global\\theirs");
  // Planted by another (ordinary) account, before this process made the name.
  for (const std::string &file : {folder() + "/hostkit.global.theirs", object_file("squatted")}) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 16), 0);
    ASSERT_EQ(::fchown(fd, 12345, 12345), 0);
    ::close(fd);
  }
  for (const wchar_t *name : {L"Global\\theirs", L"squatted"}) {
    SetLastError(0);
    EXPECT_EQ(write(name, "x"), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(read(name, 1), "absent");
  }
}

TEST_F(SharedMemoryTest, ABlockLeftByACrashIsReplacedOnCreation) {
  Peer crashed({"shm-write", "again", "stale data here"});
  ASSERT_EQ(crashed.line(), "ready 1");
  crashed.crash();
  ASSERT_EQ(write(L"again", std::string(20, '\0')), 1);  // a new block of this writer's size
  ASSERT_EQ(write(L"again", "new"), 1);
  EXPECT_EQ(read(L"again", 20), std::string("new") + std::string(17, '\0'));
  struct stat st{};
  ASSERT_EQ(::stat(object_file("again").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 20);
}

TEST_F(SharedMemoryTest, OneHoldPerNameWhateverTheNumberOfWrites) {
  ASSERT_EQ(write(L"status", "tick"), 1);
  const std::size_t fds = hostkit::test::open_descriptors().size();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(write(L"status", "tock"), 1);
  EXPECT_EQ(hostkit::test::open_descriptors().size(), fds);
}

TEST_F(SharedMemoryTest, CloseGivesUpTheHold) {
  ASSERT_EQ(write(L"mine", "1234"), 1);
  CShareMemory bound(0);
  ASSERT_EQ(bound.CreateMemFile(CString(L"mine")), 1);
  SharedMemory::CloseSharedMemory(L"mine");
  EXPECT_EQ(read(L"mine", 4), "absent");  // nobody holds it now
  struct stat st{};
  EXPECT_NE(::stat(object_file("mine").c_str(), &st), 0);  // and it is gone
  EXPECT_EQ(bound.ReadFile(), 0);                         // the object is unbound with it
  SharedMemory::CloseSharedMemory(L"mine");                // nothing left to give up

  // A block that another process holds too stays for it.
  Peer writer({"shm-write", "both", "abcd"});
  ASSERT_EQ(writer.line(), "ready 1");
  ASSERT_EQ(write(L"both", "AB"), 1);
  SharedMemory::CloseSharedMemory(L"both");
  EXPECT_EQ(read(L"both", 4), "ABcd");
}

// --- CShareMemory ---

TEST_F(SharedMemoryTest, AnObjectThatOpensAMissingBlockIsUnbound) {
  CShareMemory memory(0);
  EXPECT_EQ(memory.CreateMemFile(CString(L"nothing")), 0);
  EXPECT_EQ(memory.CreateMemFile(), 0);  // its own name is empty
  EXPECT_EQ(memory.ReadFile(), 0);
  EXPECT_EQ(memory.GetInt(), 0);
  EXPECT_EQ(memory.GetLong(), 0);
  EXPECT_EQ(memory.GetDword(), 0u);
  EXPECT_EQ(memory.GetHWnd(), nullptr);
  EXPECT_TRUE(memory.GetStr().IsEmpty());
  EXPECT_EQ(memory.WriteInt(1), 0);
  EXPECT_EQ(memory.Writelong(1), 0);
  EXPECT_EQ(memory.WriteDWORD(1), 0);
  EXPECT_EQ(memory.WriteHWnd(reinterpret_cast<HWND>(1)), 0);
  EXPECT_EQ(memory.WriteStr(CString(L"x")), 0);
  EXPECT_EQ(read(L"nothing", 1), "absent");  // and nothing was made
}

TEST_F(SharedMemoryTest, TheBlockLayoutIsFixed) {
  CShareMemory memory;
  ASSERT_EQ(memory.CreateMemFile(CString(L"layout")), 1);
  ASSERT_EQ(memory.WriteStr(CString(L"Hi\u00e9")), 1);
  ASSERT_EQ(memory.WriteInt(-2), 1);
  ASSERT_EQ(memory.Writelong(0x1234567890L), 1);  // a 64-bit long keeps its low 32 bits
  ASSERT_EQ(memory.WriteDWORD(0x100000004UL), 1);
  ASSERT_EQ(memory.WriteHWnd(reinterpret_cast<HWND>(std::uintptr_t{0x87654321})), 1);
  const std::string block = read(L"layout", 144);
  ASSERT_EQ(block.size(), 144u);
  EXPECT_EQ(hex(block.substr(0, 8)), "48006900e9000000");
  EXPECT_EQ(block.find_first_not_of('\0', 8), 128u);  // the rest of the text field is zero
  EXPECT_EQ(hex(block.substr(128)), "feffffff" "90785634" "04000000" "21436587");

  CShareMemory other(0);
  ASSERT_EQ(other.CreateMemFile(CString(L"layout")), 1);
  EXPECT_EQ(other.GetStr(), CString(L"Hi\u00e9"));
  EXPECT_EQ(other.GetInt(), -2);
  EXPECT_EQ(other.GetLong(), 0x34567890L);
  EXPECT_EQ(other.GetDword(), 4u);
  // 0x87654321 as a 32-bit window handle, sign-extended to the pointer as 64-bit Windows does.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(other.GetHWnd()), std::intptr_t{static_cast<std::int32_t>(0x87654321u)});
  ASSERT_EQ(memory.Writelong(-5L), 1);
  EXPECT_EQ(other.GetLong(), -5L);  // sign-extended back
}

TEST_F(SharedMemoryTest, TextIsCutToItsField) {
  CShareMemory memory;
  ASSERT_EQ(memory.CreateMemFile(CString(L"text")), 1);
  const std::wstring sixty_three(63, L'x');
  ASSERT_EQ(memory.WriteStr(CString((sixty_three + L"yz").c_str())), 1);
  CShareMemory other(0);
  ASSERT_EQ(other.CreateMemFile(CString(L"text")), 1);
  EXPECT_EQ(std::wstring(other.GetStr().GetString()), sixty_three);
  Peer reader({"share-read", "text"});
  EXPECT_EQ(reader.line(), std::string(63, 'x') + "|0|0|0");  // and in another process
  // A character of two UTF-16 units that would not fit whole is left out whole.
  const std::wstring sixty_two(62, L'a');
  ASSERT_EQ(memory.WriteStr(CString((sixty_two + L"\U0001F600").c_str())), 1);
  EXPECT_EQ(std::wstring(other.GetStr().GetString()), sixty_two);
  ASSERT_EQ(memory.WriteStr(CString((std::wstring(61, L'a') + L"\U0001F600").c_str())), 1);
  EXPECT_EQ(std::wstring(other.GetStr().GetString()), std::wstring(61, L'a') + L"\U0001F600");

  // A block written by another program with no NUL in the text: the text ends with its field.
  std::string raw(144, '\0');
  for (int i = 0; i < 64; ++i) raw[2 * i] = 'A';
  raw[128] = 7;
  ASSERT_EQ(write(L"text", raw), 1);
  EXPECT_EQ(std::wstring(other.GetStr().GetString()), std::wstring(64, L'A'));
  raw[0] = '\x00', raw[1] = '\xD8';  // a lone surrogate
  ASSERT_EQ(write(L"text", raw), 1);
  EXPECT_EQ(other.GetStr().GetString()[0], L'\xFFFD');
}

TEST_F(SharedMemoryTest, WritesCarryTheWholeImage) {
  Peer writer({"share-write", "image", "written elsewhere", "5"});
  ASSERT_EQ(writer.line(), "ready 1");  // its object is gone, the block stays with its process
  CShareMemory fresh(0);
  ASSERT_EQ(fresh.CreateMemFile(CString(L"image")), 1);
  ASSERT_EQ(fresh.WriteInt(9), 1);  // without reading first: its empty text goes too
  Peer reader({"share-read", "image"});
  EXPECT_EQ(reader.line(), "|9|0|0");

  CShareMemory careful(0);
  ASSERT_EQ(careful.CreateMemFile(CString(L"image")), 1);
  ASSERT_EQ(careful.ReadFile(), 1);  // read first: the other fields stay
  ASSERT_EQ(careful.WriteStr(CString(L"kept")), 1);
  ASSERT_EQ(careful.WriteDWORD(3), 1);
  Peer second({"share-read", "image"});
  EXPECT_EQ(second.line(), "kept|9|0|3");
}

TEST_F(SharedMemoryTest, CopiesAndUnnamedBlocks) {
  CShareMemory memory;
  ASSERT_EQ(memory.CreateMemFile(CString(L"")), 1);  // reachable through this object alone
  ASSERT_EQ(memory.WriteInt(11), 1);
  CShareMemory copy(memory);
  EXPECT_EQ(copy.GetInt(), 11);
  ASSERT_EQ(copy.WriteInt(12), 1);
  EXPECT_EQ(memory.GetInt(), 12);  // one block behind both
  CShareMemory opener(0);
  EXPECT_EQ(opener.CreateMemFile(CString(L"")), 0);
}

TEST_F(SharedMemoryTest, ABlockSmallerThanTheImageRefusesTransfers) {
  ASSERT_EQ(write(L"tiny", "0123456789"), 1);
  CShareMemory memory(0);
  ASSERT_EQ(memory.CreateMemFile(CString(L"tiny")), 1);
  EXPECT_EQ(memory.ReadFile(), 0);
  EXPECT_EQ(memory.WriteInt(1), 0);
  EXPECT_EQ(read(L"tiny", 10), "0123456789");
}

}  // namespace
