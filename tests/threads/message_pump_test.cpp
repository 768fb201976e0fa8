// The per-thread message queue and CPubFuncSys::DoEvents / Delay, which pump it.
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <hostkit/sync.h>
#include <hostkit/system.h>

#include "platform/ui/message_queue.h"
#include "thread_test_util.h"

namespace ui = hostkit::platform::ui;
using hostkit::test::Latch;
using hostkit::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

struct Dispatched {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::thread::id thread;
};

std::mutex g_lock;
std::vector<Dispatched> g_seen;

LRESULT Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_seen.push_back({window, message, wparam, lparam, std::this_thread::get_id()});
  return 42;
}

std::vector<Dispatched> Seen() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_seen;
}

// A window handle for the tests: any distinct address serves.
struct TestWindow {
  HWND__ storage{};
  HWND handle() { return &storage; }
};

struct MessagePump : ::testing::Test {
  TestWindow window;
  MessagePump() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_seen.clear();
    ui::Message m{};
    while (ui::peek_message(m, true)) {
    }
  }
  ~MessagePump() override { ui::unregister_window(window.handle()); }
};

double ThreadCpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
         usage.ru_stime.tv_usec / 1e3;
}

}  // namespace

TEST_F(MessagePump, DoEventsHandlesOneWaitingMessageAndNeverWaits) {
  CPubFuncSys::DoEvents();  // empty queue: returns at once
  EXPECT_TRUE(Seen().empty());
  ASSERT_TRUE(ui::register_window(window.handle(), &Record));
  ASSERT_TRUE(ui::post_message(window.handle(), ui::kWmUser + 1, 10, -1));
  ASSERT_TRUE(ui::post_message(window.handle(), ui::kWmUser + 2, 20, -2));
  CPubFuncSys::DoEvents();
  ASSERT_EQ(Seen().size(), 1u);
  CPubFuncSys::DoEvents();
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, ui::kWmUser + 1);
  EXPECT_EQ(seen[0].wparam, 10u);
  EXPECT_EQ(seen[0].lparam, -1);
  EXPECT_EQ(seen[0].window, window.handle());
  EXPECT_EQ(seen[1].message, ui::kWmUser + 2);
}

TEST_F(MessagePump, QueueRules) {
  ui::Message m{};
  EXPECT_FALSE(ui::register_window(nullptr, &Record));
  EXPECT_FALSE(ui::register_window(window.handle(), nullptr));
  EXPECT_FALSE(ui::post_message(window.handle(), ui::kWmUser, 0, 0));  // not registered
  ASSERT_TRUE(ui::register_window(window.handle(), &Record));
  EXPECT_FALSE(ui::register_window(window.handle(), &Record));  // already registered

  // Peek without removing leaves the message in place.
  ASSERT_TRUE(ui::post_message(window.handle(), ui::kWmUser, 1, 0));
  ASSERT_TRUE(ui::peek_message(m, false));
  ASSERT_TRUE(ui::peek_message(m, true));
  EXPECT_EQ(ui::dispatch_message(m), 42);
  EXPECT_FALSE(ui::peek_message(m, true));

  // Thread messages are queued but have no procedure.
  ASSERT_TRUE(ui::post_message(nullptr, ui::kWmUser + 5, 0, 0));
  ASSERT_TRUE(ui::peek_message(m, true));
  EXPECT_EQ(m.window, nullptr);
  EXPECT_EQ(ui::dispatch_message(m), 0);
  EXPECT_EQ(Seen().size(), 1u);

  // A thread that never used its queue has none to post to.
  std::atomic<DWORD> id{0};
  std::thread([&] { id.store(GetCurrentThreadId()); }).join();
  EXPECT_FALSE(ui::post_thread_message(id.load(), ui::kWmUser, 0, 0));
}

TEST_F(MessagePump, TranslateTurnsTypingKeysIntoCharacters) {
  ASSERT_TRUE(ui::register_window(window.handle(), &Record));
  struct Case {
    UINT message;
    WPARAM key;
    bool translated;
    UINT char_message;
    WPARAM character;
  } cases[] = {
      {ui::kWmKeyDown, 'A', true, ui::kWmChar, 'a'},     {ui::kWmKeyDown, '7', true, ui::kWmChar, '7'},
      {ui::kWmKeyDown, 0x0D, true, ui::kWmChar, 0x0D},   {ui::kWmSysKeyDown, 'Q', true, ui::kWmSysChar, 'q'},
      {ui::kWmKeyDown, 0x70 /* F1 */, false, 0, 0},      {ui::kWmUser, 'A', false, 0, 0},
  };
  for (const auto &c : cases) {
    const ui::Message key{window.handle(), c.message, c.key, 0, 0};
    EXPECT_EQ(ui::translate_message(key), c.translated) << c.key;
    ui::Message m{};
    EXPECT_EQ(ui::peek_message(m, true), c.translated) << c.key;
    if (!c.translated) continue;
    EXPECT_EQ(m.message, c.char_message);
    EXPECT_EQ(m.wparam, c.character);
    EXPECT_EQ(m.window, window.handle());
  }
  // DoEvents translates: the key message and then its character reach the window.
  ASSERT_TRUE(ui::post_message(window.handle(), ui::kWmKeyDown, 'B', 0));
  CPubFuncSys::DoEvents();
  CPubFuncSys::DoEvents();
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, ui::kWmKeyDown);
  EXPECT_EQ(seen[1].message, ui::kWmChar);
  EXPECT_EQ(seen[1].wparam, static_cast<WPARAM>('b'));
}

TEST_F(MessagePump, DelayDispatchesMessagesAsTheyArriveAndLastsItsTime) {
  ASSERT_TRUE(ui::register_window(window.handle(), &Record));
  const HWND target = window.handle();
  std::thread poster([target] {
    std::this_thread::sleep_for(50ms);
    ui::post_message(target, ui::kWmUser + 3, 0, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  CPubFuncSys::Delay(400);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  poster.join();
  EXPECT_GE(elapsed, 400ms);
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 1u);  // handled inside the delay, on this thread
  EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

TEST_F(MessagePump, DelayWaitsInsteadOfSpinning) {
  const double before = ThreadCpuMilliseconds();
  CPubFuncSys::Delay(300);
  EXPECT_LT(ThreadCpuMilliseconds() - before, 150.0);
}

TEST_F(MessagePump, DelayZeroHandlesWhatIsAlreadyWaiting) {
  ASSERT_TRUE(ui::register_window(window.handle(), &Record));
  ASSERT_TRUE(ui::post_message(window.handle(), ui::kWmUser, 0, 0));
  CPubFuncSys::Delay(0);
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(MessagePump, WindowMessagesGoToTheOwningThread) {
  TestWindow other_window;
  Latch registered, done;
  std::atomic<DWORD> owner_id{0};
  std::thread owner([&] {
    ui::register_window(other_window.handle(), &Record);
    owner_id.store(GetCurrentThreadId());
    registered.Open();
    const auto deadline = std::chrono::steady_clock::now() + hostkit::test::kPatience;
    while (Seen().size() < 2 && std::chrono::steady_clock::now() < deadline) CPubFuncSys::Delay(10);
    done.Open();
  });
  ASSERT_TRUE(registered.Wait());
  EXPECT_TRUE(ui::post_message(other_window.handle(), ui::kWmUser + 7, 0, 0));
  EXPECT_TRUE(ui::post_thread_message(owner_id.load(), ui::kWmUser + 8, 0, 0));
  EXPECT_TRUE(ui::post_message(other_window.handle(), ui::kWmUser + 9, 0, 0));
  EXPECT_TRUE(done.Wait());
  owner.join();
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, ui::kWmUser + 7);
  EXPECT_EQ(seen[1].message, ui::kWmUser + 9);
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());
  // The owner ended: its window and queue are gone.
  EXPECT_FALSE(ui::post_message(other_window.handle(), ui::kWmUser, 0, 0));
  EXPECT_FALSE(ui::post_thread_message(owner_id.load(), ui::kWmUser, 0, 0));
}
