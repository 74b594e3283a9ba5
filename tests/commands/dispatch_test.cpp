// The dispatcher over its whole table: every command of the page is there with its argument
// keys in order, reaches its own handler with good arguments, and is refused before its handler
// with a missing or ill-typed argument (naming the command and the key, journaling nothing).
// Then the argument readers' edges, unknown names and the asynchronous answer.
#include "app/core/dispatch.h"

#include <condition_variable>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/core/env_commands.h"
#include "commands/app_fixture.h"

namespace tamberlyn::commands {
namespace {

using namespace test;

// The page's commands with their argument keys, as the page sends them.
const std::vector<std::pair<std::string, std::vector<std::string>>> kPageCommands = {
    {"vault_status", {}},
    {"initialize_vault", {"password", "displayName"}},
    {"unlock_vault", {"password"}},
    {"lock_vault", {}},
    {"destroy_vault", {"password"}},
    {"change_password", {"oldPassword", "newPassword"}},
    {"reset_vault_security", {"oldPassword", "newPassword", "dryRun"}},
    {"set_device_unlock", {"enabled", "password", "dryRun"}},
    {"set_autostart", {"enabled", "dryRun"}},
    {"desktop_preferences", {}},
    {"set_all_items_sort", {"value"}},
    {"set_ui_language", {"value"}},
    {"set_ai_auto_approve", {"enabled"}},
    {"set_new_fields_ai_enabled", {"enabled"}},
    {"set_auto_lock", {"seconds"}},
    {"list_audit", {}},
    {"list_records", {}},
    {"list_folders", {}},
    {"add_data", {"field", "folderId"}},
    {"create_backup", {}},
    {"create_external_backup", {"destination"}},
    {"delete_backup", {"filename"}},
    {"list_backups", {}},
    {"vault_storage_path", {}},
    {"restore_backup", {"filename", "password"}},
    {"restore_external_backup", {"source", "password"}},
    {"recover_external_backup", {"source", "password"}},
    {"recover_backup_as_new_vault", {"source", "password"}},
    {"restore_damaged_vault", {"source", "currentPassword", "backupPassword", "dryRun"}},
    {"pick_backup_destination", {"title", "defaultName", "filterName"}},
    {"pick_backup_source", {"title", "filterName"}},
    {"ai_connections", {}},
    {"connect_ai", {"clientName", "id"}},
    {"disconnect_ai", {"id"}},
    {"ai_approvals", {}},
    {"revoke_ai_grant", {"id"}},
    {"pending_ai_approvals", {}},
    {"resolve_ai_approval", {"id", "approve", "durationMs", "once"}},
    {"ai_connection_requests", {}},
    {"prepare_ai_bridge", {"id"}},
    {"agent_entrypoint", {}},
    {"ai_claude_registrations", {"location", "id", "dryRun"}},
    {"ai_host_connect", {"kind", "location"}},
    {"ai_host_disconnect", {"id"}},
    {"ai_hosts_discover", {}},
    {"tool_run_logs", {}},
    {"chatgpt_connect", {"tunnelId", "runtimeKey"}},
    {"chatgpt_status", {"id"}},
    {"chatgpt_start", {"id"}},
    {"chatgpt_disconnect", {"id", "dryRun"}},
    {"open_chatgpt_setup", {"page"}},
    {"project_access", {}},
    {"allow_project", {"connectionId", "write", "run"}},
    {"revoke_project", {"id", "dryRun"}},
    {"add_record", {"label", "fields", "images", "fromTemplate", "folderId"}},
    {"update_record", {"recordId", "label", "fields", "images"}},
    {"update_image", {"command"}},
    {"add_media_from_bytes",
     {"kind", "label", "description", "mediaType", "bytesBase64", "target", "aiEnabled"}},
    {"delete_record", {"recordId"}},
    {"dissolve_record", {"recordId"}},
    {"delete_field", {"recordId", "handle"}},
    {"move_record_before", {"recordId", "before"}},
    {"move_field", {"handle", "targetRecordId", "before"}},
    {"create_group_from", {"label", "folderId", "sources"}},
    {"merge_records", {"source", "target"}},
    {"detach_field_to_folder", {"handle", "folderId"}},
    {"set_record_folder", {"recordId", "folderId"}},
    {"set_record_expanded", {"recordId", "expanded"}},
    {"set_record_icon_from_bytes", {"recordId", "mediaType", "bytesBase64"}},
    {"clear_record_icon", {"recordId"}},
    {"add_folder", {"name"}},
    {"rename_folder", {"folderId", "name"}},
    {"move_folder", {"folderId", "position"}},
    {"delete_folder", {"folderId", "deleteContents"}},
    {"set_field_ai_access", {"handle", "enabled"}},
    {"set_field_ai_value_shared", {"handle", "enabled", "expected_revision"}},
    {"set_all_fields_ai_access", {"enabled"}},
    {"request_reveal_grant", {"handle"}},
    {"reveal_text_with_grant", {"handle", "grant"}},
    {"reveal_image_with_grant", {"handle", "grant"}},
    {"revoke_reveal_grants", {}},
    {"shared_image", {"handle"}},
    {"copy_secret", {"handle"}},
    {"search_fields", {"query", "includeValues", "cursor", "limit"}},
    {"cancel_search", {"cursor"}},
    {"env_import_pick", {}},
    {"env_import_preview", {"text", "groupName"}},
    {"env_import_apply", {"text", "groupName", "folderId", "publicNames", "deleteOriginal"}},
    {"pair_start_offer", {"transferId"}},
    {"pair_prepare", {"transferId"}},
    {"pair_accept", {"transferId", "code", "password"}},
    {"pair_resolve", {"transferId", "choices", "password"}},
    {"pair_cancel", {"transferId"}},
    {"pair_forget", {"transferId"}},
    {"pair_open_conflicts", {}},
    {"update_status", {}},
    {"check_for_updates", {}},
    {"set_automatic_updates", {"enabled"}},
    {"apply_app_update", {"dryRun"}},
};

// Commands answered by their own handlers today; the rest answer "not available".
// Of those, the ones that answer an object on a vault that does not exist yet.
const std::set<std::string> kObjectWithoutVault = {"vault_status", "lock_vault",
                                                   "agent_entrypoint"};
// Arguments whose good value a command reads further than its type.
const std::map<std::pair<std::string_view, std::string_view>, std::string> kGoodValues = {
    {{"add_data", "field"}, R"({"label":"label","value":"value"})"},
};

// A value of the argument's type, and one of another type.
std::string good_value(ArgType type) {
  switch (type) {
    case ArgType::Bool:
      return "true";
    case ArgType::U64:
      return "18446744073709551615";
    case ArgType::Text:
    case ArgType::Secret:
      return "\"text\"";
    case ArgType::Uuid:
      return "\"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}\"";
    case ArgType::UuidList:
      return "[\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\"]";
    case ArgType::TextList:
      return "[\"A\",\"B\"]";
    case ArgType::Array:
      return "[]";
    case ArgType::Json:
      return "{\"any\":1}";
  }
  return "null";
}

std::optional<std::string> bad_value(ArgType type) {
  switch (type) {
    case ArgType::Bool:
      return "\"true\"";
    case ArgType::U64:
      return "-1";
    case ArgType::Text:
    case ArgType::Secret:
      return "7";
    case ArgType::Uuid:
      return "\"not-a-uuid\"";
    case ArgType::UuidList:
      return "[\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\",\"x\"]";
    case ArgType::TextList:
      return "[\"A\",1]";
    case ArgType::Array:
      return "{}";
    case ArgType::Json:
      return std::nullopt;  // any value is one
  }
  return std::nullopt;
}

std::string arguments_json(const CommandSpec& spec, std::string_view skip = {},
                           std::string_view replace = {}, const std::string& replacement = {}) {
  std::string text = "{";
  for (const ArgSpec& arg : spec.args) {
    if (arg.key == skip) continue;
    if (text.size() > 1) text += ",";
    text += "\"" + std::string(arg.key) + "\":";
    const auto good = kGoodValues.find({spec.name, arg.key});
    text += arg.key == replace          ? replacement
            : good != kGoodValues.end() ? good->second
                                        : good_value(arg.type);
  }
  return text + "}";
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.start(); }
  AppFixture fixture_;
};

TEST_F(DispatchTest, TheTableHoldsEveryPageCommandWithItsKeysInOrder) {
  auto table = command_table();
  ASSERT_EQ(table.size(), kPageCommands.size());
  EXPECT_EQ(table.size(), 99u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(kPageCommands[i].first);
    EXPECT_EQ(table[i].name, kPageCommands[i].first);
    std::vector<std::string> keys;
    for (const ArgSpec& arg : table[i].args) keys.emplace_back(arg.key);
    EXPECT_EQ(keys, kPageCommands[i].second);
    EXPECT_TRUE(names.insert(table[i].name).second);
    EXPECT_EQ(find_command(table[i].name), &table[i]);
  }
}

TEST_F(DispatchTest, EveryCommandReachesItsHandlerAndNoneRunsWithABadArgument) {
  for (const CommandSpec& spec : command_table()) {
    const std::string name(spec.name);
    SCOPED_TRACE(name);
    // Good arguments: the command's own handler answers (a built one with no vault here: its
    // status or its vault error, a JSON object either way).
    const std::string reply = reply_text(fixture_.invoke(name, arguments_json(spec)));
    if (kObjectWithoutVault.count(name) != 0) {
      auto value = json::parse(reply);
      ASSERT_TRUE(value) << reply;
      EXPECT_TRUE(value->is_object()) << reply;
    }
    // A refusal comes before the handler: it journals nothing.
    auto refused = [&](const std::string& arguments) {
      const auto journal = fixture_.journal();
      auto answer = fixture_.invoke(name, arguments);
      EXPECT_EQ(fixture_.journal(), journal);
      return answer;
    };
    // Nothing but the object itself: a missing required key, or a value of another type.
    for (const ArgSpec& arg : spec.args) {
      SCOPED_TRACE(std::string(arg.key));
      const std::string prefix =
          "invalid argument `" + std::string(arg.key) + "` for command `" + name + "`: ";
      if (arg.presence == ArgPresence::Required) {
        auto missing = refused(arguments_json(spec, arg.key));
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), prefix + "missing required key");
        auto null = refused(arguments_json(spec, {}, arg.key, "null"));
        ASSERT_FALSE(null);
        EXPECT_TRUE(null.error().starts_with(prefix) && null.error().ends_with("found null"))
            << null.error();
      } else {
        // Without pasted text an import takes the picked file, and none was picked here.
        const std::string absent = name == "env_import_apply" && arg.key == "text"
                                       ? std::string(kEnvPickAgainText)
                                       : reply;
        EXPECT_EQ(reply_text(fixture_.invoke(name, arguments_json(spec, arg.key))), absent)
            << "an optional key may be absent";
        EXPECT_EQ(reply_text(fixture_.invoke(name, arguments_json(spec, {}, arg.key, "null"))),
                  absent)
            << "or null";
      }
      if (auto bad = bad_value(arg.type)) {
        auto answer = refused(arguments_json(spec, {}, arg.key, *bad));
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
      }
    }
  }
}

TEST_F(DispatchTest, ArgumentReadersTakeExactlyTheirTypes) {
  const ArgSpec specs[] = {
      {"n", ArgType::U64},
      {"id", ArgType::Uuid},
      {"password", ArgType::Secret},
      {"flag", ArgType::Bool, ArgPresence::Optional},
  };
  auto read = [&](std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value);
    return read_command_args("probe", specs, std::move(*value));
  };
  auto args = read(R"({"n":0,"id":"urn:uuid:3F2504E0-4F89-41D3-9A0C-0305E82C3301",)"
                   R"("password":"correct horse","extra":"ignored"})");
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->u64("n"), 0u);
  EXPECT_EQ(args->uuid("id").to_string(), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  EXPECT_EQ(args->optional_boolean("flag"), std::nullopt);
  SecretBytes password = args->take_secret("password");
  EXPECT_EQ(password.view(), "correct horse");
  EXPECT_TRUE(args->take_secret("password").empty());

  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"n":1.0,"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","password":"p"})", "`n`"},
      {R"({"n":-3,"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","password":"p"})", "`n`"},
      {R"({"n":1,"id":"3f2504e04f8941d39a0c0305e82c330","password":"p"})", "`id`"},
      {R"({"n":1,"id":7,"password":"p"})", "`id`"},
      {R"({"n":1,"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","password":null})", "`password`"},
      {R"({"n":1,"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","password":"p","flag":0})", "`flag`"},
  };
  for (const auto& [text, key] : refused) {
    SCOPED_TRACE(text);
    auto result = read(text);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(key), std::string::npos) << result.error();
  }
  auto not_object = read("[1]");
  ASSERT_FALSE(not_object);
  EXPECT_NE(not_object.error().find("`probe`"), std::string::npos);
}

// A refusal before the secret was read, at the secret, or after it leaves every text of the
// call overwritten, the short password included, before the object is dropped.
TEST_F(DispatchTest, ARefusedCallLeavesNoTextOfItsArgumentsUnwiped) {
  const ArgSpec specs[] = {
      {"enabled", ArgType::Bool},
      {"password", ArgType::Secret},
      {"name", ArgType::Text},
  };
  const std::string_view calls[] = {
      R"({"enabled":"yes","password":"hunter2","name":"a name"})",
      R"({"password":"hunter2","name":"a name"})",
      R"({"enabled":true,"password":"hunter2","name":7,"note":["hunter2"]})",
  };
  auto all_wiped = [](auto& self, const json::Value& value) -> bool {
    if (value.is_string()) {
      const auto& text = value.get_ref<const json::Value::string_t&>();
      return !text.empty() && text.find_first_not_of('\0') == std::string::npos;
    }
    if (value.is_array() || value.is_object()) {
      for (const json::Value& element : value) {
        if (!self(self, element)) return false;
      }
    }
    return true;
  };
  for (std::string_view text : calls) {
    SCOPED_TRACE(text);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto args = read_command_args("probe", specs, std::move(*value));
    ASSERT_FALSE(args);
    EXPECT_TRUE(all_wiped(all_wiped, *value)) << json::write_compact(*value);
  }
}

TEST_F(DispatchTest, UnknownNamesAreLeftToTheHost) {
  for (std::string_view name : {"Vault_Status", "vault_status ", "", "vault_statu", "nope"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
    EXPECT_FALSE(invoke_command(fixture_.app(), name, json::Value::object()).has_value());
    EXPECT_FALSE(dispatch_command(fixture_.app(), name, json::Value::object(), [](InvokeResponse) {
      ADD_FAILURE() << "answered an unknown command";
    }));
  }
}

TEST_F(DispatchTest, DispatchAnswersFromATaskAsThePageReceivesIt) {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<InvokeResponse> responses;
  auto resolver = [&](InvokeResponse response) {
    std::lock_guard lock(mutex);
    responses.push_back(std::move(response));
    done.notify_all();
  };
  ASSERT_TRUE(dispatch_command(fixture_.app(), "vault_status", json::Value::object(), resolver));
  ASSERT_TRUE(dispatch_command(fixture_.app(), "set_auto_lock", *json::parse(R"({"seconds":"30"})"),
                               resolver));
  fixture_.host().drain();
  ASSERT_EQ(responses.size(), 2u);
  for (const InvokeResponse& response : responses) {
    auto value = json::parse(response.json);
    ASSERT_TRUE(value);
    if (response.ok) {
      EXPECT_EQ((*value)["locked"], true);
    } else {
      ASSERT_TRUE(value->is_string());
      EXPECT_EQ(value->get<std::string>(),
                "invalid argument `seconds` for command `set_auto_lock`: expected an unsigned "
                "whole number, found string");
    }
  }
  // The error string is sent as a JSON string: quotes and line ends escaped.
  auto rejected = resolve_invoke_result(std::unexpected(std::string("a \"b\"\n")));
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(std::string(rejected.json.data(), rejected.json.size()), R"("a \"b\"\n")");
}

TEST_F(DispatchTest, OnlyTheLockTakesTheLockLane) {
  std::atomic<int> answered{0};
  auto resolver = [&](InvokeResponse response) {
    EXPECT_TRUE(response.ok);
    ++answered;
  };
  ASSERT_TRUE(dispatch_command(fixture_.app(), "vault_status", json::Value::object(), resolver));
  fixture_.host().drain();
  EXPECT_EQ(fixture_.host().lock_lane_tasks.load(), 0);
  ASSERT_TRUE(dispatch_command(fixture_.app(), "lock_vault", json::Value::object(), resolver));
  fixture_.host().drain();
  EXPECT_EQ(fixture_.host().lock_lane_tasks.load(), 1);
  EXPECT_EQ(answered.load(), 2);
}

TEST_F(DispatchTest, ACommandBeforeTheStateIsRegisteredIsRefused) {
  AppFixture bare;  // never set up
  auto reply = invoke_command(bare.app(), "vault_status", json::Value::object());
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error(), "application state is not managed for command `vault_status`");
}

}  // namespace
}  // namespace tamberlyn::commands
