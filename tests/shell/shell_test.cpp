// The desktop's events without a window: the tray's language and items, the approval
// notification's words, quitting, the window and run events (closing with and without a
// status-bar host), the session watch over a stand-in helper, and the task pool.
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/frame.h"
#include "app/shell/approval_notice.h"
#include "app/shell/events.h"
#include "app/shell/session_watch.h"
#include "app/shell/task_pool.h"
#include "app/shell/tray.h"
#include "commands/app_fixture.h"

namespace tamberlyn::shell {
namespace {

using test::AppFixture;
using test::kVaultLockedEntry;

struct LanguageCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string_view expected;
};

TEST(TrayLanguage, ChoosesFromTheFirstSetVariable) {
  const LanguageCase cases[] = {
      {"zh_TW", {{"LANG", "zh_TW.UTF-8"}}, "zh-Hant"},
      {"zh_CN", {{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
      {"zh-HK", {{"LANG", "zh-HK"}}, "zh-Hant"},
      {"zh_Hant_MO script", {{"LANG", "zh_Hant"}}, "zh-Hant"},
      {"bare zh", {{"LANG", "zh"}}, "zh-Hans"},
      {"C", {{"LANG", "C"}}, "en"},
      {"nothing set", {}, "en"},
      {"empty LC_ALL wins", {{"LC_ALL", ""}, {"LANG", "ko_KR.UTF-8"}}, "en"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, "de"},
      {"pt_BR", {{"LANG", "pt_BR.UTF-8"}}, "pt"},
      {"ko-KR", {{"LANG", "ko-KR"}}, "ko"},
      {"upper case", {{"LANG", "JA_JP"}}, "ja"},
      {"modifier", {{"LANG", "sr_RS@latin"}}, "en"},
      {"three letters", {{"LANG", "fil_PH"}}, "en"},
      {"thai", {{"LC_ALL", "th_TH.UTF-8"}}, "th"},
      {"vietnamese", {{"LANG", "vi"}}, "vi"},
      {"unknown two letters", {{"LANG", "sv_SE"}}, "en"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string language = tray_language([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(language, c.expected);
  }
}

TEST(TrayLanguage, EveryLanguageHasItsLabels) {
  EXPECT_EQ(tray_labels("zh-Hant").quit, "結束");
  EXPECT_EQ(tray_labels("ko").lock, "금고 잠그기");
  EXPECT_EQ(tray_labels("th").quit, "ออกจากโปรแกรม");
  // The page's words for the same things: the catalogs are the one place they are written.
  EXPECT_EQ(tray_labels("es").lock, "Bloquear bóveda");
  EXPECT_EQ(tray_labels("ja").lock, "保管庫をロック");
  EXPECT_EQ(tray_labels("xx").open, "Open");  // missing: English
  for (std::string_view language : {"en", "pt", "es", "ja", "ko", "fr", "de", "ru", "it", "pl",
                                    "nl", "zh-Hans", "zh-Hant", "vi", "th"}) {
    SCOPED_TRACE(language);
    EXPECT_FALSE(tray_labels(language).open.empty());
    EXPECT_TRUE(language == "en" || tray_labels(language).lock != "Lock vault");
  }
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture.start(); }
  AppFixture fixture;
};

TEST_F(ShellTest, TrayItemsOpenLockAndQuit) {
  fixture.create_vault();
  fixture.unlock();
  const int shows = fixture.host().shows.load();
  handle_tray_menu_event(fixture.app(), "open");
  EXPECT_EQ(fixture.host().shows.load(), shows + 1);

  handle_tray_menu_event(fixture.app(), "lock");
  fixture.host().drain();
  EXPECT_TRUE(fixture.locked());
  EXPECT_EQ(fixture.log().count(std::string(kVaultLockedEntry)), 1u);

  handle_tray_menu_event(fixture.app(), "unknown");
  handle_tray_menu_event(fixture.app(), "quit");
  fixture.host().drain();
  EXPECT_TRUE(fixture.state().quitting.load());
  EXPECT_EQ(fixture.log().count("exit:0"), 1u);
  // Both on the lane that commands never fill.
  EXPECT_EQ(fixture.host().lock_lane_tasks.load(), 2);
}

// Once the vault is open the tray speaks its language, as the page does; "system", a value of
// no catalog and a locked vault leave it to the locale.
TEST_F(ShellTest, TrayFollowsTheOpenVaultsLanguage) {
  const EnvLookup german = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "LANG") return "de_DE.UTF-8";
    return std::nullopt;
  };
  auto tray_now = [&] {
    return tray_language_for_vault(open_vault_language(fixture.state()), german);
  };
  fixture.create_vault();
  EXPECT_EQ(open_vault_language(fixture.state()), "system");
  EXPECT_EQ(tray_now(), "de");
  fixture.unlock();
  EXPECT_EQ(tray_now(), "de");  // the new vault's "system"

  ASSERT_TRUE(fixture.invoke("set_ui_language", R"({"value":"ja"})"));
  EXPECT_EQ(open_vault_language(fixture.state()), "ja");
  EXPECT_EQ(tray_now(), "ja");
  EXPECT_EQ(tray_labels(tray_now()).lock, "保管庫をロック");
  ASSERT_TRUE(fixture.invoke("set_ui_language", R"({"value":"zh-Hant"})"));
  EXPECT_EQ(tray_labels(tray_now()).quit, "結束");

  handle_tray_menu_event(fixture.app(), "lock");
  fixture.host().drain();
  ASSERT_TRUE(fixture.locked());
  EXPECT_EQ(open_vault_language(fixture.state()), "system");
  EXPECT_EQ(tray_now(), "de");
  EXPECT_EQ(tray_labels(tray_now()).open, "Öffnen");

  fixture.unlock();
  EXPECT_EQ(tray_now(), "zh-Hant");
  for (std::string_view value : {"system", "xx", ""}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(tray_language_for_vault(value, german), "de");
  }
}

// Without a status-bar host the closed window would leave nothing to lock or quit with: the
// close is the tray's quit then. With one it only hides, as before. Ctrl+Q always quits.
TEST_F(ShellTest, ClosingTheWindowQuitsOnlyWithoutAStatusBar) {
  fixture.create_vault();
  fixture.unlock();
  handle_window_event(fixture.app(), WindowEvent::CloseRequested);
  fixture.host().drain();
  EXPECT_EQ(fixture.log().count("status-bar?"), 1u);
  EXPECT_FALSE(fixture.state().quitting.load());
  EXPECT_FALSE(fixture.locked());
  EXPECT_EQ(fixture.log().count("exit:0"), 0u);

  fixture.host().status_bar = false;
  handle_window_event(fixture.app(), WindowEvent::CloseRequested);
  fixture.host().drain();
  EXPECT_TRUE(fixture.state().quitting.load());
  EXPECT_TRUE(fixture.locked());
  EXPECT_EQ(fixture.log().count("exit:0"), 1u);
  EXPECT_EQ(fixture.host().lock_lane_tasks.load(), 2);
}

TEST_F(ShellTest, CtrlQQuitsWithoutAskingForAStatusBar) {
  fixture.create_vault();
  fixture.unlock();
  handle_window_event(fixture.app(), WindowEvent::QuitRequested);
  fixture.host().drain();
  EXPECT_TRUE(fixture.locked());
  EXPECT_EQ(fixture.log().count("exit:0"), 1u);
  EXPECT_EQ(fixture.log().count("status-bar?"), 0u);
}

TEST(ApprovalNotice, NamesWhoAsksForWhatInTheTraysLanguage) {
  commands::ApprovalNotice run;
  run.client_name = "Codex";
  run.record = "GitHub";
  run.field = "token";
  run.target = "gh";
  commands::ApprovalNotice send = run;
  send.send = true;
  send.target = "api.github.com";
  struct Row {
    std::string_view language;
    const commands::ApprovalNotice* notice;
    std::string_view title, body, action;
  };
  const Row rows[] = {
      {"ko", &run, "AI 사용 승인", "Codex이(가) “GitHub / token” 데이터를 gh에 쓰려고 합니다.",
       "승인 카드 열기"},
      {"en", &send, "Approve AI use", "Codex wants to send “GitHub / token” to api.github.com.",
       "Open the approval card"},
      {"de", &run, "KI-Nutzung freigeben", "Codex möchte „GitHub / token“ mit gh verwenden.",
       "Freigabekarte öffnen"},
      {"zh-Hant", &send, "核准 AI 使用", "Codex 想將「GitHub / token」資料傳送到 api.github.com。",
       "開啟核准卡片"},
      // A language the table lacks is English.
      {"fil", &run, "Approve AI use", "Codex wants to use “GitHub / token” with gh.",
       "Open the approval card"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    const ApprovalNoticeText text = approval_notice_text(row.language, *row.notice);
    EXPECT_EQ(text.title, row.title);
    EXPECT_EQ(text.body, row.body);
    EXPECT_EQ(text.action, row.action);
  }
  // Names are filled in once: one that looks like a placeholder stays as it is.
  commands::ApprovalNotice odd = run;
  odd.client_name = "{record}";
  odd.record = "{tool}";
  EXPECT_EQ(approval_notice_text("en", odd).body,
            "{record} wants to use “{tool} / token” with gh.");
  // Every language of the tray has its words.
  for (std::string_view language : {"en", "pt", "es", "ja", "ko", "fr", "de", "ru", "it", "pl",
                                    "nl", "zh-Hans", "zh-Hant", "vi", "th"}) {
    SCOPED_TRACE(language);
    const ApprovalNoticeText text = approval_notice_text(language, run);
    EXPECT_EQ(text.title == "Approve AI use", language == "en");
    EXPECT_NE(text.body.find("GitHub / token"), std::string::npos);
  }
}

TEST_F(ShellTest, QuitRunsOnceAndClosesTheVault) {
  fixture.create_vault();
  fixture.unlock();
  const std::uint64_t epoch = fixture.lock_epoch();
  quit_application(fixture.app());
  quit_application(fixture.app());
  EXPECT_TRUE(fixture.locked());
  EXPECT_EQ(fixture.lock_epoch(), epoch + 1);
  EXPECT_EQ(fixture.log().count("relay:stop-all"), 1u);
  EXPECT_EQ(fixture.log().count("exit:0"), 1u);
  // No clean-up on quit: the exit events do it.
  EXPECT_EQ(fixture.log().count(std::string(kVaultLockedEntry)), 0u);
  // Every vault command now refuses.
  auto reply = fixture.invoke("vault_status");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), commands::kQuittingText);
}

TEST_F(ShellTest, WindowEventsEmptyTheRevealGrants) {
  for (WindowEvent event :
       {WindowEvent::CloseRequested, WindowEvent::FocusLost, WindowEvent::Destroyed}) {
    {
      auto security = fixture.state().ui_security.lock();
      ASSERT_TRUE(security);
      (*security)->grants.emplace(SecretString("token"), commands::RevealGrant{Uuid::v4(), {}});
      (*security)->used_tokens.insert(SecretString("used"));
    }
    handle_window_event(fixture.app(), event);
    auto security = fixture.state().ui_security.lock();
    EXPECT_TRUE((*security)->grants.empty());
    EXPECT_TRUE((*security)->used_tokens.empty());
  }
}

TEST_F(ShellTest, RunEventsStopEverythingAndCanRunTwice) {
  fixture.pasteboard().text = "secret";
  {
    auto tracker = fixture.state().clipboard.lock();
    commands::TrackedCopy copy;
    copy.fingerprint = commands::fingerprint_clipboard_value(commands::ClipboardKind::Text,
                                                             std::nullopt, as_bytes("secret"));
    (*tracker)->copy = copy;
  }
  {
    auto security = fixture.state().ui_security.lock();
    (*security)->grants.emplace(SecretString("token"), commands::RevealGrant{Uuid::v4(), {}});
  }
  const int clears_before = fixture.host().clears.load();
  handle_run_event(fixture.app(), RunEvent::ExitRequested);
  EXPECT_EQ(fixture.log().count("relay:stop-all"), 1u);
  EXPECT_EQ(fixture.log().count("pasteboard:clear"), 1u);
  EXPECT_EQ(fixture.log().count("broker:0"), 1u);
  EXPECT_EQ(fixture.log().count("broker-window"), 1u);
  EXPECT_TRUE(fixture.state().connection_waiters.closed());
  EXPECT_TRUE((*fixture.state().ui_security.lock())->grants.empty());
  EXPECT_EQ(**fixture.state().pasteboard.lock(), nullptr);
  EXPECT_EQ(fixture.host().clears.load(), clears_before + 1);

  // The exit event runs the same steps; what is gone stays gone.
  handle_run_event(fixture.app(), RunEvent::Exit);
  EXPECT_EQ(fixture.log().count("pasteboard:clear"), 1u);
  EXPECT_EQ(fixture.host().clears.load(), clears_before + 2);
}

TEST(RunEvents, WithoutStateOnlyTheBrowsingDataIsCleared) {
  auto log = std::make_shared<test::CallLog>();
  auto host = std::make_shared<test::RecordingHost>(log);
  commands::AppHandle app(host, std::make_shared<test::FakeOsSession>());
  handle_run_event(app, RunEvent::Exit);
  EXPECT_EQ(host->clears.load(), 1);
  host->main_window = false;
  handle_run_event(app, RunEvent::Exit);
  EXPECT_EQ(host->clears.load(), 1);
}

TEST(RunEvents, QuitWithoutAReachableLoopEndsTheProcess) {
  EXPECT_EXIT(
      {
        AppFixture fixture;
        fixture.start();
        fixture.host().loop_gone = true;
        quit_application(fixture.app());
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

// A stand-in helper: the callback it was given, and its watch calls.
struct FakeHelper {
  static inline std::atomic<void (*)(void)> callback{nullptr};
  static inline std::atomic<int> stops{0};
  static inline std::atomic<bool> give_handle{true};
  static inline int token = 0;

  static SessionHelper helper() {
    return SessionHelper{
        [] { return true; }, [] { return std::uint32_t{7}; },
        [](void (*cb)(void)) -> void* {
          callback = cb;
          return give_handle.load() ? &token : nullptr;
        },
        [](void*) { ++stops; }};
  }
};

TEST_F(ShellTest, SessionWatchLocksOnEveryCallback) {
  fixture.create_vault();
  fixture.unlock();
  FakeHelper::stops = 0;
  auto watch = start_session_watch(fixture.app(), FakeHelper::helper());
  ASSERT_TRUE(watch) << watch.error();

  auto second = start_session_watch(fixture.app(), FakeHelper::helper());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kWatchAlreadyStartedText);

  FakeHelper::callback.load()();
  fixture.host().drain();
  EXPECT_EQ(fixture.state().session_generation.load(), 1u);
  EXPECT_TRUE(fixture.locked());
  EXPECT_EQ(fixture.log().count(std::string(kVaultLockedEntry)), 1u);
  EXPECT_EQ(fixture.host().lock_lane_tasks.load(), 1);

  // Locked already: the generation still rises and the lock path runs again.
  FakeHelper::callback.load()();
  fixture.host().drain();
  EXPECT_EQ(fixture.state().session_generation.load(), 2u);
  EXPECT_EQ(fixture.log().count(std::string(kVaultLockedEntry)), 2u);

  watch->reset();
  EXPECT_EQ(FakeHelper::stops.load(), 1);
  // A callback after the stop reaches nothing.
  FakeHelper::callback.load()();
  fixture.host().drain();
  EXPECT_EQ(fixture.state().session_generation.load(), 2u);
}

TEST_F(ShellTest, SessionWatchWithoutAHandleFails) {
  FakeHelper::give_handle = false;
  auto watch = start_session_watch(fixture.app(), FakeHelper::helper());
  FakeHelper::give_handle = true;
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error(), kWatchStartFailedText);
  // The slot stays taken.
  auto again = start_session_watch(fixture.app(), FakeHelper::helper());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kWatchAlreadyStartedText);
}

TEST(TaskPool, RunsTasksOffTheCallerAndSurvivesAThrow) {
  std::atomic<int> ran{0};
  std::atomic<bool> other_thread{true};
  const auto caller = std::this_thread::get_id();
  {
    TaskPool pool(2);
    pool.submit([] { throw std::runtime_error("task"); });
    for (int i = 0; i < 20; ++i) {
      pool.submit([&] {
        if (std::this_thread::get_id() == caller) other_thread = false;
        ++ran;
      });
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ran.load() < 20 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(ran.load(), 20);
  EXPECT_TRUE(other_thread.load());
}

}  // namespace
}  // namespace tamberlyn::shell
