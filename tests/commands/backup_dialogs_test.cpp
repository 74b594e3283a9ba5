// The page's backup file dialogs: what the dialogs are shown, what comes back, and the path
// chosen in the save dialog carrying an external backup out and back in through the commands
// the page calls next.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/backup_dialogs.h"
#include "app/core/frame.h"
#include "commands/app_fixture.h"
#include "common/test_helpers.h"

namespace tamberlyn::test {
namespace {

namespace fs = std::filesystem;

std::string dialog_json(std::string_view text) {
  SecretString out;
  json::append_string_literal(out, text);
  return std::string(out);
}

class BackupDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.start();
    f_.create_vault();
    f_.unlock();
  }
  std::string call(std::string_view name, const std::string& args) {
    return reply_text(f_.invoke(name, args));
  }
  std::string save_args(std::string_view default_name) {
    return R"({"title":"Save","filterName":"Encrypted backup","defaultName":)" +
           dialog_json(default_name) + "}";
  }
  AppFixture f_;
};

TEST_F(BackupDialogs, SaveAndOpenCarryABackupOutAndBackIn) {
  const fs::path target = f_.tmp() / "tamberlyn-2026-01-02T03-04-05-678Z.tmbl";
  f_.host().next_path = target;
  const std::string chosen = call("pick_backup_destination", save_args(target.filename().string()));
  EXPECT_EQ(chosen, dialog_json(target.string()));
  EXPECT_EQ(f_.host().dialog_title, "Save");
  EXPECT_EQ(f_.host().dialog_default_name, target.filename().string());
  ASSERT_EQ(f_.host().dialog_filters.size(), 1u);
  EXPECT_EQ(f_.host().dialog_filters[0].name, "Encrypted backup");
  EXPECT_EQ(f_.host().dialog_filters[0].extensions, std::vector<std::string>{"tmbl"});

  // The reply goes to the next command as it came.
  EXPECT_EQ(call("create_external_backup", "{\"destination\":" + chosen + "}"), chosen);
  ASSERT_TRUE(fs::is_regular_file(target));

  const std::string source =
      call("pick_backup_source", R"({"title":"Open","filterName":"Encrypted backup"})");
  EXPECT_EQ(source, chosen);
  EXPECT_EQ(f_.host().dialog_filters[0].extensions, (std::vector<std::string>{"tmbl", "tambl"}));
  EXPECT_EQ(call("restore_external_backup",
                 "{\"source\":" + source + ",\"password\":" + dialog_json(kPassword) + "}"),
            "null");
}

TEST_F(BackupDialogs, CancelAnswersNullAndRefusalsOpenNoDialog) {
  f_.host().next_path.reset();
  EXPECT_EQ(call("pick_backup_destination", save_args("tamberlyn-x.tmbl")), "null");
  EXPECT_EQ(call("pick_backup_source", R"({"title":"Open","filterName":"f"})"), "null");
  const int shown = f_.host().dialogs.load();

  // A default name is one plain file name.
  const std::vector<std::string> refused = {"", ".", "..", "a/b.tmbl", "..\\x.tmbl",
                                            std::string(161, 'a')};
  for (const std::string& name : refused) {
    EXPECT_EQ(call("pick_backup_destination", save_args(name)), kBackupDialogNameText) << name;
  }
  EXPECT_EQ(call("pick_backup_source",
                 R"({"title":")" + std::string(201, 't') + R"(","filterName":"f"})"),
            kBackupDialogNameText);
  f_.state().quitting.store(true);
  EXPECT_EQ(call("pick_backup_source", R"({"title":"Open","filterName":"f"})"), kQuittingText);
  f_.state().quitting.store(false);
  EXPECT_EQ(f_.host().dialogs.load(), shown);
}

TEST_F(BackupDialogs, APathThatIsNotTextIsRefused) {
  f_.host().next_path = f_.tmp() / "bad-\xff.tmbl";
  EXPECT_EQ(call("pick_backup_source", R"({"title":"Open","filterName":"f"})"),
            kBackupPathUnusableText);
}

}  // namespace
}  // namespace tamberlyn::test
