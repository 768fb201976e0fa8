// The per-thread message queue and CPubFuncSys::DoEvents / Delay, which pump it.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <hostkit/sync.h>
#include <hostkit/system.h>

#include "platform/ui/message_queue.h"
#include "thread_test_util.h"

namespace ui = hostkit::platform::ui;
using hostkit::test::Latch;
using hostkit::test::WaitUntil;
using hostkit::test::WaitUntilAsleep;
using namespace std::chrono_literals;

namespace {

// One call of the window procedure, with the thread it ran on, so that a test can tell who
// dispatched the message.
struct Dispatched {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::thread::id thread;
};

// Guards g_seen, which a worker thread may extend while the test's thread reads it.
std::mutex g_lock;
std::vector<Dispatched> g_seen;

// The window procedure that the tests register. Its result 42 differs from the 0 of a message
// without a procedure, so QueueRules can see that dispatch_message passes it on.
LRESULT Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_seen.push_back({window, message, wparam, lparam, std::this_thread::get_id()});
  return 42;
}

// Returns a copy, so a test can examine it without holding the lock that Record needs.
std::vector<Dispatched> Seen() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_seen;
}

// A window handle for the tests: any distinct address serves.
struct TestWindow {
  HWND__ storage{};
  HWND handle() { return &storage; }
};

// Gives each test an empty log and an empty queue. Tests may run one after another on the same
// thread, whose queue would otherwise carry leftovers into the next one. Each peek with true
// removes one message, and the loop ends when none is left.
struct MessagePump : ::testing::Test {
  TestWindow window;
  MessagePump() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_seen.clear();
    ui::Message m{};
    while (ui::peek_message(m, true)) {
    }
  }
  // Runs before the window member is destroyed, so the registration does not outlive the address
  // used as its handle.
  ~MessagePump() override { ui::unregister_window(window.handle()); }
};

// User plus system time of the calling thread alone; other threads do not count. Seconds and
// microseconds are both turned into milliseconds: 2 s and 500 us give 2000.5.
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
  // One call takes one message. The second stays queued until the next call, and the order of
  // posting is kept.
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
  // Without a window there is no procedure to call, so the result is 0 and the log keeps its
  // single entry from above.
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
    // The key message is built by hand and never posted, so whatever the peek below finds was
    // produced by the translation. That peek also removes it, which leaves the queue empty for the
    // next row.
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
  // The first call translates the key, which queues the character, and dispatches the key; the
  // second call delivers the character.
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
  // Read here because gettid inside the poster's lambda would name the poster instead of the
  // thread that sleeps.
  const pid_t me = ::gettid();
  std::thread poster([target, me] {
    WaitUntilAsleep(me);  // inside the delay
    ui::post_message(target, ui::kWmUser + 3, 0, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  CPubFuncSys::Delay(400);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  poster.join();
  // The message arrives early in the delay, so a Delay that returned on the first wake-up would
  // fall short of 400 ms.
  EXPECT_GE(elapsed, 400ms);
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 1u);  // handled inside the delay, on this thread
  EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

TEST_F(MessagePump, DelayWaitsInsteadOfSpinning) {
  const double before = ThreadCpuMilliseconds();
  CPubFuncSys::Delay(300);
  // Measures processor time, not elapsed time. A loop that kept checking the clock could use up to
  // 300 ms here, while a real wait uses next to nothing; half of that leaves room for slow builds.
  EXPECT_LT(ThreadCpuMilliseconds() - before, 150.0);
}

TEST_F(MessagePump, DelayZeroHandlesWhatIsAlreadyWaiting) {
  ASSERT_TRUE(ui::register_window(window.handle(), &Record));
  ASSERT_TRUE(ui::post_message(window.handle(), ui::kWmUser, 0, 0));
  // Even a delay of no length looks at the queue before it returns.
  CPubFuncSys::Delay(0);
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(MessagePump, WindowMessagesGoToTheOwningThread) {
  TestWindow other_window;
  Latch registered, done;
  std::atomic<DWORD> owner_id{0};
  std::thread owner([&] {
    // Registering on this thread makes it the owner, so messages posted to the handle from
    // elsewhere land in its queue.
    ui::register_window(other_window.handle(), &Record);
    // Stored before the latch opens, so the test reads a valid id once its wait is over.
    owner_id.store(GetCurrentThreadId());
    registered.Open();
    // Keeps the loop from running forever when the expected messages do not arrive.
    const auto deadline = std::chrono::steady_clock::now() + hostkit::test::kPatience;
    while (Seen().size() < 2 && std::chrono::steady_clock::now() < deadline) CPubFuncSys::Delay(10);
    done.Open();
  });
  ASSERT_TRUE(registered.Wait());
  EXPECT_TRUE(ui::post_message(other_window.handle(), ui::kWmUser + 7, 0, 0));
  // This message has no window and never reaches Record. The owner takes it between the two window
  // messages, so the log shows only the first and the third.
  EXPECT_TRUE(ui::post_thread_message(owner_id.load(), ui::kWmUser + 8, 0, 0));
  EXPECT_TRUE(ui::post_message(other_window.handle(), ui::kWmUser + 9, 0, 0));
  EXPECT_TRUE(done.Wait());
  // The last two checks need the owner to have ended, since its window and queue go away with it.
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

namespace {

// The first descriptor is the reading end and the second the writing end; both close with the
// object.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

// A poll source that watches one descriptor and posts a thread message when it is readable.
struct PostingSource : ui::PollSource {
  int fd;
  int prepared = 0;
  int dispatched = 0;
  explicit PostingSource(int f) : fd(f) {}
  // Adds the one descriptor to the list to be polled. The time-out of -1 is the value poll takes
  // for no limit, so this source does not cut a wait short by time.
  void prepare(std::vector<pollfd> &fds, int &timeout_ms) override {
    ++prepared;
    fds.push_back(pollfd{fd, POLLIN, 0});
    timeout_ms = -1;
  }
  // Receives the polled entries back and returns false when there is nothing to read. Reading the
  // byte is what makes the descriptor quiet again; the tests write one byte at a time, so a single
  // read is enough. The posted message has no window and goes to the queue of the thread that runs
  // this handler.
  bool dispatch(std::span<const pollfd> fds) override {
    if (fds.size() != 1 || (fds[0].revents & POLLIN) == 0) return false;
    char c;
    EXPECT_EQ(::read(fd, &c, 1), 1);
    ++dispatched;
    ui::post_message(nullptr, ui::kWmUser + 40, static_cast<WPARAM>(c), 0);
    return true;
  }
};

}  // namespace

TEST_F(MessagePump, WaitWakesForADescriptorAMessageOrTheTimeOut) {
  Pipe pipe;
  pollfd watched{pipe.fds[0], POLLIN, 0};

  EXPECT_EQ(ui::wait_message_or_descriptors({&watched, 1}, 20), ui::Wake::timeout);
  EXPECT_EQ(watched.revents, 0);

  const pid_t waiter = ::gettid();
  std::thread writer([&] {
    WaitUntilAsleep(waiter);  // in the endless wait
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
  });
  EXPECT_EQ(ui::wait_message_or_descriptors({&watched, 1}, INFINITE), ui::Wake::descriptor);
  writer.join();
  EXPECT_TRUE(watched.revents & POLLIN);

  // The descriptor is still readable; a waiting message wins over it.
  ASSERT_TRUE(ui::post_message(nullptr, ui::kWmUser + 1, 0, 0));
  EXPECT_EQ(ui::wait_message_or_descriptors({&watched, 1}, INFINITE), ui::Wake::message);

  // A message posted from another thread wakes an endless wait on a quiet descriptor.
  ui::Message m{};
  // Takes out the message of the previous step; left in the queue, it would end the next wait at
  // once.
  ASSERT_TRUE(ui::peek_message(m, true));
  // A new pipe is needed because the first one still holds its unread byte and would count as
  // readable.
  Pipe quiet;
  pollfd nothing{quiet.fds[0], POLLIN, 0};
  // The poster has to name this thread, since a message posted with a null window would go into
  // the poster's own queue.
  const DWORD me = GetCurrentThreadId();
  std::thread poster([me, waiter] {
    WaitUntilAsleep(waiter);
    ui::post_thread_message(me, ui::kWmUser + 2, 0, 0);
  });
  EXPECT_EQ(ui::wait_message_or_descriptors({&nothing, 1}, INFINITE), ui::Wake::message);
  poster.join();
  ASSERT_TRUE(ui::peek_message(m, true));
  EXPECT_EQ(m.message, ui::kWmUser + 2);
}

TEST_F(MessagePump, PollSourcesAreServedByWaitsDoEventsAndDelay) {
  Pipe pipe;
  PostingSource source(pipe.fds[0]);
  ui::add_poll_source(&source);
  ui::add_poll_source(&source);  // once only

  // A wait serves the source; its handler's message ends the wait.
  ASSERT_EQ(::write(pipe.fds[1], "a", 1), 1);
  EXPECT_TRUE(ui::wait_message(INFINITE));
  EXPECT_EQ(source.dispatched, 1);
  ui::Message m{};
  ASSERT_TRUE(ui::peek_message(m, true));
  EXPECT_EQ(m.wparam, static_cast<WPARAM>('a'));

  // DoEvents pumps the source without waiting, then handles the message its handler posted.
  EXPECT_FALSE(ui::pump_poll_sources());
  ASSERT_EQ(::write(pipe.fds[1], "b", 1), 1);
  CPubFuncSys::DoEvents();
  EXPECT_EQ(source.dispatched, 2);
  // One DoEvents call did both steps: the source was served and its message was removed from the
  // queue as well.
  EXPECT_FALSE(ui::peek_message(m, true));

  // Delay serves it while it sleeps.
  const pid_t sleeper = ::gettid();
  std::thread writer([&] {
    WaitUntilAsleep(sleeper);  // inside the delay
    ASSERT_EQ(::write(pipe.fds[1], "c", 1), 1);
  });
  CPubFuncSys::Delay(400);
  writer.join();
  EXPECT_EQ(source.dispatched, 3);

  // One removal is enough although the source was added twice. The byte written next stays unread,
  // so the wait runs into its 20 ms limit and the count stays at 3.
  ui::remove_poll_source(&source);
  ASSERT_EQ(::write(pipe.fds[1], "d", 1), 1);
  EXPECT_FALSE(ui::wait_message(20));
  EXPECT_EQ(source.dispatched, 3);
}
