// The lock path: the manual lock (also of a locked vault), the clean-up's steps in their order
// and each one failing alone, the tunnel's process group killed, the pasteboard left alone when
// it holds something else, the auto-lock worker, and the wait registry.
#include "app/core/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

#include "app/core/status.h"
#include "commands/app_fixture.h"
#include "common/crypto.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kSecret = "s3cr3t-token";

// A shell in its own process group with a child of its own, as the tunnel client runs.
struct TunnelChild {
  pid_t pid = -1;
  pid_t grandchild = -1;

  TunnelChild() {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"/bin/sh", "-c", "sleep 60 & echo $!; wait", nullptr};
    if (::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ) != 0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipefd[1]);
    std::string line;
    char c;
    while (::read(pipefd[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipefd[0]);
    if (!line.empty()) grandchild = std::stoi(line);
  }
  ~TunnelChild() {
    if (pid > 0) ::kill(-pid, SIGKILL);
    if (pid > 0) ::waitpid(pid, nullptr, WNOHANG);
  }
};

// Gone, or a zombie waiting for a parent that is not us.
bool process_ended(pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (text.empty() ||
        (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z')) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// An unlocked application with something in every slot the clean-up empties.
struct LockHarness {
  enum class Vault { Unlocked, None };

  explicit LockHarness(std::chrono::nanoseconds tick = std::chrono::hours(1),
                       seconds idle = seconds(0), Vault vault = Vault::Unlocked) {
    fixture_.auto_lock_tick = tick;
    fixture_.start();
    if (::testing::Test::HasFatalFailure() || vault == Vault::None) return;
    fixture_.create_vault();
    fixture_.unlock(idle);
    fixture_.log().clear();
  }

  AppState& state() { return fixture_.state(); }

  // The supervisor of the tunnel logs its stop.
  void fill_slots() {
    tunnel_ = std::make_unique<TunnelChild>();
    ASSERT_GT(tunnel_->pid, 0);
    ASSERT_GT(tunnel_->grandchild, 0);
    {
      TunnelProcess process;
      process.pid = tunnel_->pid;
      CallLog* log = &fixture_.log();
      process.stop_supervisor = [log] { log->add("tunnel"); };
      **state().chatgpt_tunnel.lock() = std::move(process);
    }
    **state().env_import.lock() = PendingEnvImport{"/tmp/.env", SecretString("TOKEN=abc")};
    cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
    **state().pair_transfer.lock() = PairTransferSlot{Uuid::v4(), cancel_flag_};
    PendingPairResolution pending;
    pending.transfer_id = Uuid::v4();
    **state().pending_pair.lock() = std::move(pending);
    (*state().ui_security.lock())
        ->grants.emplace(SecretString("token"), RevealGrant{Uuid::v4(), MonoTime{}});
    (*state().ui_security.lock())->used_tokens.insert(SecretString("used"));
    waiter_ = state().connection_waiters.arm(Uuid::v4());
    ASSERT_NE(waiter_, nullptr);
    copy_secret(kSecret);
  }

  // What copy_secret would leave: the text on the pasteboard and its fingerprint tracked.
  void copy_secret(std::string_view text) {
    fixture_.pasteboard().text = std::string(text);
    auto tracker = state().clipboard.lock();
    (*tracker)->copy =
        TrackedCopy{fingerprint_clipboard_value(ClipboardKind::Text, std::nullopt, as_bytes(text)),
                    ClipboardKind::Text, 0, MonoTime{}};
  }

  AppFixture fixture_;
  std::unique_ptr<TunnelChild> tunnel_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
  std::shared_ptr<ConnectionWaiter> waiter_;
};

class LockTest : public ::testing::Test {
 protected:
  LockTest() : harness_(std::make_unique<LockHarness>()) {}
  AppState& state() { return harness_->state(); }
  void fill_slots() { harness_->fill_slots(); }
  void copy_secret(std::string_view text) { harness_->copy_secret(text); }

  std::unique_ptr<LockHarness> harness_;
  AppFixture& fixture_ = harness_->fixture_;
};

TEST_F(LockTest, TheManualLockClosesTheSessionAndRunsTheCleanUp) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  auto reply = fixture_.invoke("lock_vault");
  ASSERT_TRUE(reply) << reply.error();
  auto status = json::parse(*reply);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["locked"], true);
  EXPECT_EQ((*status)["lock_epoch"], epoch + 1);
  EXPECT_TRUE(fixture_.locked());
  EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 1)), 1u);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);

  // Again on the locked vault: the same status, and the clean-up all the same.
  fixture_.log().clear();
  auto again = fixture_.invoke("lock_vault");
  ASSERT_TRUE(again);
  EXPECT_EQ((*json::parse(*again))["lock_epoch"], epoch + 1);
  EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 1)), 1u);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);

  // It does not refuse while quitting.
  state().quitting = true;
  EXPECT_TRUE(fixture_.invoke("lock_vault"));
}

TEST_F(LockTest, TheCleanUpEmptiesEverySlotInOrder) {
  fill_slots();
  if (HasFatalFailure()) return;
  const std::uint64_t generation = state().connection_waiters.generation();
  finish_vault_lock(fixture_.app(), state(), 9);

  EXPECT_EQ(fixture_.log().entries(),
            (std::vector<std::string>{"relay:revoke:all", "tunnel", "broker:9", "broker-window",
                                      "pasteboard:clear", std::string(kVaultLockedEntry),
                                      "notices-withdrawn"}));
  EXPECT_TRUE(harness_->waiter_->fired());
  EXPECT_EQ(state().connection_waiters.generation(), generation + 1);
  EXPECT_FALSE(**state().chatgpt_tunnel.lock());
  EXPECT_TRUE(process_ended(harness_->tunnel_->grandchild)) << "the client's own child survived";
  EXPECT_FALSE(**state().env_import.lock());
  EXPECT_FALSE(**state().pair_transfer.lock());
  EXPECT_TRUE(harness_->cancel_flag_->load());
  EXPECT_FALSE(**state().pending_pair.lock());
  EXPECT_TRUE((*state().ui_security.lock())->grants.empty());
  EXPECT_TRUE((*state().ui_security.lock())->used_tokens.empty());
  EXPECT_FALSE(fixture_.pasteboard().text.has_value());
  EXPECT_FALSE((*state().clipboard.lock())->copy.has_value());
}

TEST(LockCleanUp, EachFailingStepFailsAloneAndTheRestStillRun) {
  struct Case {
    const char* name;
    std::function<void(LockHarness&)> break_step;
    std::vector<std::string> log;  // what the logging steps still do
    bool clear_fails = false;
  };
  const std::vector<std::string> all = {"relay:revoke:all", "tunnel",
                                        "broker:9",         "broker-window",
                                        "pasteboard:clear", std::string(kVaultLockedEntry),
                                        "notices-withdrawn"};
  auto without = [&](std::initializer_list<std::string_view> gone) {
    std::vector<std::string> kept;
    for (const auto& entry : all) {
      if (std::find(gone.begin(), gone.end(), entry) == gone.end()) kept.push_back(entry);
    }
    return kept;
  };
  const Case cases[] = {
      {"relay throws", [](LockHarness& h) { h.fixture_.relay().throw_on_revoke = true; },
       without({"relay:revoke:all"})},
      {"tunnel slot poisoned", [](LockHarness& h) { poison(h.state().chatgpt_tunnel); },
       without({"tunnel"})},
      {"env import poisoned", [](LockHarness& h) { poison(h.state().env_import); }, all},
      {"pairing slots poisoned",
       [](LockHarness& h) {
         poison(h.state().pair_transfer);
         poison(h.state().pending_pair);
       },
       all},
      {"broker refuses", [](LockHarness& h) { h.fixture_.broker().fail = true; },
       without({"broker:9"})},
      {"broker throws", [](LockHarness& h) { h.fixture_.broker().throw_on_replace = true; },
       without({"broker:9", "broker-window"})},
      {"reveal grants poisoned", [](LockHarness& h) { poison(h.state().ui_security); }, all},
      {"pasteboard cannot be cleared",
       [](LockHarness& h) { h.fixture_.pasteboard().failing_clears = 4; },
       without({"pasteboard:clear"}), true},
      {"clipboard tracker poisoned", [](LockHarness& h) { poison(h.state().clipboard); },
       without({"pasteboard:clear"}), true},
      {"event cannot be sent", [](LockHarness& h) { h.fixture_.host().throw_on_emit = true; },
       without({kVaultLockedEntry})},
      {"no main window", [](LockHarness& h) { h.fixture_.host().main_window = false; },
       without({kVaultLockedEntry})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A poisoned slot stays poisoned: a fresh application per row. The clean-up needs no vault.
    LockHarness h(std::chrono::hours(1), seconds(0), LockHarness::Vault::None);
    h.fill_slots();
    if (::testing::Test::HasFatalFailure()) return;
    c.break_step(h);
    finish_vault_lock(h.fixture_.app(), h.state(), 9);

    EXPECT_EQ(h.fixture_.log().entries(), c.log);
    EXPECT_TRUE(h.waiter_->fired());
    if (!h.state().env_import.poisoned()) {
      EXPECT_FALSE(**h.state().env_import.lock());
    }
    if (!h.state().pair_transfer.poisoned()) {
      EXPECT_FALSE(**h.state().pair_transfer.lock());
    }
    EXPECT_EQ(h.cancel_flag_->load(), !h.state().pair_transfer.poisoned());
    if (!h.state().pending_pair.poisoned()) {
      EXPECT_FALSE(**h.state().pending_pair.lock());
    }
    if (!h.state().ui_security.poisoned()) {
      EXPECT_TRUE((*h.state().ui_security.lock())->grants.empty());
    }
    const auto journal = h.fixture_.journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "clipboard-clear/failed"),
              c.clear_fails ? 1 : 0);
  }
}

TEST_F(LockTest, ThePasteboardIsLeftAloneWhenItHoldsSomethingElse) {
  copy_secret(kSecret);
  fixture_.pasteboard().text = "the user's own text";
  finish_vault_lock(fixture_.app(), state(), 3);
  EXPECT_EQ(fixture_.pasteboard().text, "the user's own text");
  EXPECT_EQ(fixture_.pasteboard().clears, 0);
  EXPECT_FALSE((*state().clipboard.lock())->copy.has_value());

  // A copied image is not read back: it is cleared whatever the pasteboard says.
  fixture_.pasteboard().text = "anything";
  (*state().clipboard.lock())->copy = TrackedCopy{Digest32{}, ClipboardKind::Image, 0, MonoTime{}};
  finish_vault_lock(fixture_.app(), state(), 4);
  EXPECT_EQ(fixture_.pasteboard().clears, 1);

  // After two failed clears the third attempt succeeds: no journal entry.
  copy_secret(kSecret);
  fixture_.pasteboard().failing_clears = 2;
  const auto before = fixture_.journal();
  clear_clipboard_if_unchanged(state());
  EXPECT_FALSE(fixture_.pasteboard().text.has_value());
  EXPECT_EQ(fixture_.journal(), before);
}

TEST(StopChatgptConnector, ReapsAnEndedClientAndReleasesItsSupervisor) {
  std::optional<TunnelProcess> slot;
  EXPECT_TRUE(stop_chatgpt_connector(slot));  // nothing to stop

  // A client that ended on its own, not yet reaped.
  pid_t pid = -1;
  const char* argv[] = {"/bin/true", nullptr};
  ASSERT_EQ(::posix_spawn(&pid, "/bin/true", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  std::this_thread::sleep_for(milliseconds(20));
  slot.emplace();
  slot->pid = pid;
  bool released = false;
  slot->stop_supervisor = [&] { released = true; };
  EXPECT_TRUE(stop_chatgpt_connector(slot));
  EXPECT_TRUE(released);
  EXPECT_FALSE(slot.has_value());
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped by the stop";
}

TEST_F(LockTest, TheLockTaskRunsOffTheCallersThread) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  spawn_lock_task(fixture_.app());
  fixture_.host().drain();
  EXPECT_TRUE(fixture_.locked());
  EXPECT_EQ(fixture_.lock_epoch(), epoch + 1);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);

  // The relay's callback: the clean-up for the epoch it saw.
  auto callback = lock_cleanup_callback(fixture_.app().weak());
  callback(epoch + 5);
  EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 5)), 1u);
}

class AutoLockWorkerTest : public ::testing::Test {
 protected:
  AutoLockWorkerTest() : harness_(std::make_unique<LockHarness>(milliseconds(2), seconds(30))) {}
  AppState& state() { return harness_->state(); }

  bool wait_for_event(int ticks = 500) {
    for (int i = 0; i < ticks; ++i) {
      if (fixture_.log().count(std::string(kVaultLockedEntry)) > 0) return true;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
  }

  std::unique_ptr<LockHarness> harness_;
  AppFixture& fixture_ = harness_->fixture_;
};

TEST_F(AutoLockWorkerTest, LocksAnIdleVaultAndCleansUpOnce) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  fixture_.clock().advance(seconds(29));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(fixture_.locked());

  fixture_.clock().advance(seconds(1));
  ASSERT_TRUE(wait_for_event());
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(fixture_.locked());
  EXPECT_EQ(fixture_.lock_epoch(), epoch + 1);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
  EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 1)), 1u);
}

TEST_F(AutoLockWorkerTest, APoisonedVaultMutexSkipsTheTicks) {
  poison(*state().vault);
  fixture_.clock().advance(seconds(60));
  EXPECT_FALSE(wait_for_event(50));
}

TEST(WaitRegistry, SignalFiresEveryArmedWaiterAndCloseEndsTheRegistry) {
  ConnectionWaitRegistry registry;
  const Uuid a = Uuid::v4();
  const Uuid b = Uuid::v4();
  auto first = registry.arm(a);
  auto replacement = registry.arm(a);
  EXPECT_TRUE(first->fired()) << "a replaced waiter is released";
  EXPECT_FALSE(replacement->fired());
  auto other = registry.arm(b);

  registry.signal();
  EXPECT_TRUE(replacement->fired());
  EXPECT_TRUE(other->fired());
  EXPECT_TRUE(other->wait_for(milliseconds(0)));
  EXPECT_EQ(registry.generation(), 1u);

  auto released = registry.arm(b);
  registry.release(b);
  EXPECT_TRUE(released->fired());
  registry.release(b);  // nothing left

  auto pending = registry.arm(a);
  registry.close();
  EXPECT_TRUE(pending->fired());
  EXPECT_TRUE(registry.closed());
  EXPECT_EQ(registry.generation(), 2u);
  EXPECT_EQ(registry.arm(a), nullptr);
  registry.signal();  // finds nothing to fire
  EXPECT_EQ(registry.generation(), 3u);
}

TEST(WaitRegistry, AWaiterWakesWhenSignalled) {
  ConnectionWaitRegistry registry;
  auto waiter = registry.arm(Uuid::v4());
  EXPECT_FALSE(waiter->wait_for(milliseconds(1)));
  std::thread signaller([&] { registry.signal(); });
  EXPECT_TRUE(waiter->wait_for(seconds(10)));
  signaller.join();
}

}  // namespace
}  // namespace tamberlyn::commands
