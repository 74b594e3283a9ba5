// The five settings commands through the dispatcher: each command's accepted values and
// refusals in one table, the values after a lock and an unlock, the idle time applied at once,
// the automatic grants that end with automatic approval, and a locked vault left unwritten.
#include "app/core/vault_settings.h"

#include "ai/grants.h"
#include "commands/vault_commands_fixture.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using std::chrono::seconds;

struct SettingCase {
  const char* name;
  const char* command;
  const char* key;
  std::string value;           // the argument's JSON
  std::string_view refusal;    // empty: accepted
  const char* status_member;   // where vault_status shows it
  std::string audit;           // the entry an accepted value appends
};

const SettingCase kSettings[] = {
    {"SortNewest", "set_all_items_sort", "value", "\"newest\"", "", "all_items_sort",
     "update:settings:all-items-sort:ok"},
    {"SortNameDesc", "set_all_items_sort", "value", "\"name_desc\"", "", "all_items_sort",
     "update:settings:all-items-sort:ok"},
    {"SortInCapitals", "set_all_items_sort", "value", "\"Name\"", kUnknownSortDetail, "", ""},
    {"SortWithASpace", "set_all_items_sort", "value", "\"name \"", kUnknownSortDetail, "", ""},
    {"LanguageZhHant", "set_ui_language", "value", "\"zh-Hant\"", "", "ui_language",
     "update:settings:ui-language:ok"},
    {"LanguageSystem", "set_ui_language", "value", "\"system\"", "", "ui_language",
     "update:settings:ui-language:ok"},
    {"LanguageLowerCase", "set_ui_language", "value", "\"zh-hans\"", kUnknownLanguageDetail, "", ""},
    {"LanguageWithoutScript", "set_ui_language", "value", "\"zh\"", kUnknownLanguageDetail, "", ""},
    {"AutoApproveOn", "set_ai_auto_approve", "enabled", "true", "", "ai_auto_approve",
     "update:settings:ai-auto-approve:on"},
    {"AutoApproveOff", "set_ai_auto_approve", "enabled", "false", "", "ai_auto_approve",
     "update:settings:ai-auto-approve:off"},
    {"NewFieldsOn", "set_new_fields_ai_enabled", "enabled", "true", "", "new_fields_ai_enabled",
     "update:settings:new-fields-ai-enabled:on"},
    {"AutoLockOff", "set_auto_lock", "seconds", "0", "", "auto_lock_seconds",
     "update:settings:auto-lock:ok"},
    {"AutoLockLowest", "set_auto_lock", "seconds", "30", "", "auto_lock_seconds",
     "update:settings:auto-lock:ok"},
    {"AutoLockNotOffered", "set_auto_lock", "seconds", "45", "", "auto_lock_seconds",
     "update:settings:auto-lock:ok"},
    {"AutoLockHighest", "set_auto_lock", "seconds", "28800", "", "auto_lock_seconds",
     "update:settings:auto-lock:ok"},
    {"AutoLockBelow", "set_auto_lock", "seconds", "29", kAutoLockRangeDetail, "", ""},
    {"AutoLockAbove", "set_auto_lock", "seconds", "28801", kAutoLockRangeDetail, "", ""},
};

class SettingsTest : public VaultCommandsTest {
 protected:
  void SetUp() override {
    VaultCommandsTest::SetUp();
    initialize();
  }
};

class SettingsTableTest : public SettingsTest, public ::testing::WithParamInterface<SettingCase> {
};

TEST_P(SettingsTableTest, AcceptsItsRangeAndRefusesTheRest) {
  const SettingCase& c = GetParam();
  const std::string args = "{\"" + std::string(c.key) + "\":" + c.value + "}";
  const auto bytes = vault_bytes();
  const std::size_t entries = audit().size();
  if (!c.refusal.empty()) {
    EXPECT_EQ(refused(c.command, args),
              vault::format_vault_error_json(vault::VaultError::invalid_input(c.refusal)));
    EXPECT_EQ(vault_bytes(), bytes);
    EXPECT_EQ(audit().size(), entries);
    return;
  }
  EXPECT_TRUE(ok(c.command, args).is_null());
  EXPECT_EQ(audit().back(), c.audit);
  const auto expected = json::parse(c.value);
  ASSERT_TRUE(expected);
  EXPECT_EQ(status()[c.status_member], *expected);
  // The value lives in the document: it survives a lock and an unlock.
  ok("lock_vault");
  ok("unlock_vault", password_args(kStrongPassword));
  EXPECT_EQ(status()[c.status_member], *expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsTableTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, TheSameValueAgainIsStillSavedAndANewIdleTimeAppliesAtOnce) {
  ok("set_all_items_sort", R"({"value":"default"})");
  EXPECT_EQ(audit().back(), "update:settings:all-items-sort:ok");

  ok("set_auto_lock", R"({"seconds":60})");
  fixture_.clock().advance(seconds(59));
  EXPECT_EQ(status()["locked"], false);  // the status records no activity
  fixture_.clock().advance(seconds(1));
  EXPECT_EQ(status()["locked"], true);
}

TEST_F(SettingsTest, TurningAutomaticApprovalOffRevokesOnlyTheAutomaticGrantsInForce) {
  ok("add_record", R"({"label":"API","fields":[)" + field_input_json("key", "k-123", true) + "]}");
  ok("set_ai_auto_approve", R"({"enabled":true})");
  // Three send grants on the field: made by hand, made automatically, and automatic but
  // revoked already.
  std::vector<Uuid> grants;
  with_vault([&](vault::VaultManager& manager) {
    auto changed = vault::stage_vault_change(
        manager, [&](vault::VaultDocument& d) -> std::expected<vault::StagedAudit, vault::VaultError> {
          const Uuid field = d.records[0].fields[0].handle;
          for (const char* host : {"hand.example", "auto.example", "gone.example"}) {
            auto id = ai::create_ai_grant(d, field,
                                          vault::OperationScope::send(vault::OriginScope{{host}}),
                                          std::nullopt, std::nullopt, *manager.wall_clock);
            if (!id) return std::unexpected(id.error());
            grants.push_back(*id);
          }
          d.ai.approvals[1].auto_approved = true;
          d.ai.approvals[2].auto_approved = true;
          d.ai.approvals[2].revoked = true;
          return vault::StagedAudit{};
        });
    ASSERT_TRUE(changed) << vault::debug_vault_error(changed.error());
  });
  // Turning it on again touches no grant.
  ok("set_ai_auto_approve", R"({"enabled":true})");
  ok("set_ai_auto_approve", R"({"enabled":false})");

  const auto tail = audit();
  ASSERT_GE(tail.size(), 2u);
  EXPECT_EQ(tail[tail.size() - 2], "update:" + grants[1].to_string() + ":ai-revoke");
  EXPECT_EQ(tail.back(), "update:settings:ai-auto-approve:off");
  with_vault([&](vault::VaultManager& manager) {
    const auto& approvals = manager.session->document.ai.approvals;
    ASSERT_EQ(approvals.size(), 3u);
    EXPECT_FALSE(approvals[0].revoked);
    EXPECT_TRUE(approvals[1].revoked);
    EXPECT_TRUE(approvals[2].revoked);
  });

  // Already off, with nothing automatic left: only the settings entry.
  const std::size_t entries = audit().size();
  ok("set_ai_auto_approve", R"({"enabled":false})");
  EXPECT_EQ(audit().size(), entries + 1);
}

TEST_F(SettingsTest, NewFieldsDefaultLeavesTheExistingFieldsAlone) {
  ok("add_record", R"({"label":"API","fields":[)" + field_input_json("key", "k-123") + "]}");
  ok("set_new_fields_ai_enabled", R"({"enabled":true})");
  with_vault([](vault::VaultManager& manager) {
    EXPECT_FALSE(manager.session->document.records[0].fields[0].ai_enabled);
  });
}

TEST_F(SettingsTest, ALockedVaultIsNotWritten) {
  ok("lock_vault");
  const auto bytes = vault_bytes();
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"set_all_items_sort", R"({"value":"name"})"},
           {"set_ui_language", R"({"value":"ko"})"},
           {"set_ai_auto_approve", R"({"enabled":false})"},
           {"set_new_fields_ai_enabled", R"({"enabled":true})"},
           {"set_auto_lock", R"({"seconds":29})"}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error_code(refused(command, args)), "locked");
  }
  EXPECT_EQ(vault_bytes(), bytes);
}

}  // namespace
}  // namespace tamberlyn::commands
