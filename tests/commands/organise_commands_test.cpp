// The organising commands through the dispatcher on a real vault: arguments read before the
// frame, replies as the page receives them, refusals journaled and audited, a locked vault left
// alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/vault_commands_fixture.h"
#include "records/folders.h"
#include "records/grouping.h"

namespace tamberlyn::commands {
namespace {

class OrganiseCommandsTest : public test::VaultCommandsTest {
 protected:
  void SetUp() override {
    VaultCommandsTest::SetUp();
    initialize();
  }

  std::string add_server() {
    const json::Value id =
        ok("add_record", R"({"label":"Server","fields":[)" + test::field_input_json("user", "u") +
                             "," + test::field_input_json("token", "t") + "]}");
    return id.is_string() ? id.get<std::string>() : std::string();
  }
  json::Value records() { return ok("list_records"); }
  std::string id_json(const std::string& id) { return test::json_text(id); }
};

TEST_F(OrganiseCommandsTest, CommandsAnswerNullOrTheIdTheyName) {
  const std::string server = add_server();
  const json::Value folder = ok("add_folder", R"({"name":"Work"})");
  ASSERT_TRUE(folder.is_string());
  const std::string work = folder.get<std::string>();
  EXPECT_EQ(ok("list_folders")[1]["name"].get<std::string>(), "Work");
  EXPECT_TRUE(ok("set_record_folder", "{\"recordId\":" + id_json(server) + "}").is_null());
  EXPECT_TRUE(ok("set_record_expanded", "{\"recordId\":" + id_json(server) + ",\"expanded\":true}")
                  .is_null());
  EXPECT_TRUE(records()[0]["expanded"].get<bool>());
  const std::string token = records()[0]["fields"][1]["handle"].get<std::string>();
  const json::Value detached =
      ok("detach_field_to_folder",
         "{\"handle\":" + id_json(token) + ",\"folderId\":" + id_json(work) + "}");
  ASSERT_TRUE(detached.is_string());
  const json::Value group = ok(
      "create_group_from", "{\"label\":\"Both\",\"folderId\":null,\"sources\":[" +
                               id_json(detached.get<std::string>()) + "," + id_json(server) + "]}");
  ASSERT_TRUE(group.is_string());
  EXPECT_EQ(records().size(), 1u);
  EXPECT_TRUE(
      ok("dissolve_record", "{\"recordId\":" + id_json(group.get<std::string>()) + "}").is_null());
  EXPECT_EQ(records().size(), 2u);
  EXPECT_TRUE(ok("delete_folder", "{\"folderId\":" + id_json(work) + "}").is_null());
  EXPECT_EQ(audit().back(), "delete:folder:" + work + ":ok");
}

TEST_F(OrganiseCommandsTest, ARefusalIsJournaledAndAudited) {
  const std::size_t journaled = journal_count("desktop-command/invalid-request");
  EXPECT_EQ(refused("add_folder", R"({"name":"  "})"),
            vault::format_vault_error_json(
                vault::VaultError::invalid_input(records::kFolderNameMessage)));
  EXPECT_EQ(audit().back(), "denied:folder:failed");
  const std::string server = add_server();
  EXPECT_EQ(error_message(refused("merge_records", "{\"source\":" + id_json(server) +
                                                       ",\"target\":" + id_json(server) + "}")),
            invalid_input_message(records::kSameGroupMessage));
  EXPECT_EQ(audit().back(), "denied:" + server + ":failed");
  EXPECT_EQ(journal_count("desktop-command/invalid-request"), journaled + 2);
}

TEST_F(OrganiseCommandsTest, BadArgumentsAreRefusedBeforeTheFrame) {
  const std::string server = add_server();
  const std::string record = id_json(server);
  struct Case {
    std::string command;
    std::string args;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"move_folder", "{\"folderId\":" + record + ",\"position\":-1}", "position"},
      {"delete_folder", "{\"folderId\":" + record + ",\"deleteContents\":\"yes\"}",
       "deleteContents"},
      {"delete_record", R"({"recordId":"not-a-uuid"})", "recordId"},
      {"move_field", "{\"handle\":" + record + "}", "targetRecordId"},
      {"create_group_from", R"({"label":"G","sources":[1]})", "sources"},
      {"set_record_expanded", "{\"recordId\":" + record + "}", "expanded"},
  };
  const auto bytes = vault_bytes();
  const std::size_t entries = audit().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string error = refused(c.command, c.args);
    EXPECT_TRUE(
        error.starts_with("invalid argument `" + c.key + "` for command `" + c.command + "`"))
        << error;
  }
  EXPECT_EQ(vault_bytes(), bytes);
  EXPECT_EQ(audit().size(), entries);
}

TEST_F(OrganiseCommandsTest, ALockedVaultIsNotWritten) {
  const std::string record = id_json(add_server());
  ok("lock_vault");
  const auto bytes = vault_bytes();
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"add_folder", R"({"name":"Work"})"},
           {"delete_record", "{\"recordId\":" + record + "}"},
           {"move_record_before", "{\"recordId\":" + record + ",\"before\":" + record + "}"},
           {"dissolve_record", "{\"recordId\":" + record + "}"},
           {"set_record_expanded", "{\"recordId\":" + record + ",\"expanded\":true}"}}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error_code(refused(command, args)), "locked");
  }
  EXPECT_EQ(vault_bytes(), bytes);
}

}  // namespace
}  // namespace tamberlyn::commands
