// The record, AI switch, AI page and bridge commands through the dispatcher and the frame on a
// real vault: one pass over each family, answers read as the page reads them. Their own deep
// behaviour is tested with their libraries.
#include <stdlib.h>

#include "ai/access/ai_grants.h"
#include "ai/approval_request.h"
#include "ai/connection_keychain.h"
#include "ai/run_log.h"
#include "ai/tables/queues.h"
#include "app/core/ai_page.h"
#include "app/core/records_page.h"
#include "commands/vault_commands_fixture.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::commands {
namespace {

using namespace test;

class WiringTest : public VaultCommandsTest {
 protected:
  void SetUp() override {
    VaultCommandsTest::SetUp();
    initialize();
  }

  // The first record's fields as the session holds them.
  std::vector<vault::SecretField> fields() {
    return with_vault([](vault::VaultManager& m) { return m.session->document.records[0].fields; });
  }
  std::string handle() { return fields()[0].handle.to_string(); }

  relay::RelayQueues& queues() { return *fixture_.relay().queues(); }
};

TEST_F(WiringTest, RecordsAndTheirAiSwitches) {
  const json::Value id = ok("add_record", R"({"label":"API","fields":[)" +
                                              field_input_json("key", "k-1") + "]}");
  ASSERT_TRUE(id.is_string());
  EXPECT_TRUE(Uuid::parse(id.get<std::string>()));
  EXPECT_EQ(audit().back(), "create:" + id.get<std::string>() + ":ok");
  const std::string field = handle();
  const std::string old_revision = fields()[0].revision.to_string();

  const json::Value revision =
      ok("set_field_ai_access", "{\"handle\":\"" + field + "\",\"enabled\":true}");
  EXPECT_NE(revision.get<std::string>(), old_revision);
  // The AI side sees the field now.
  const auto listed = with_vault([](vault::VaultManager& m) {
    auto views = vault::list_agent_fields(m);
    EXPECT_TRUE(views);
    return views ? views->size() : 0u;
  });
  EXPECT_EQ(listed, 1u);

  const json::Value shared =
      ok("set_field_ai_value_shared", "{\"handle\":\"" + field +
                                          "\",\"enabled\":true,\"expected_revision\":" +
                                          json_text(revision.get<std::string>()) + "}");
  EXPECT_TRUE(shared.is_string());
  EXPECT_TRUE(fields()[0].ai_value_shared);
  // A card shown before the change may not turn sharing on again.
  ok("set_field_ai_value_shared", "{\"handle\":\"" + field + "\",\"enabled\":false}");
  EXPECT_NE(error_message(refused("set_field_ai_value_shared",
                                  "{\"handle\":\"" + field +
                                      "\",\"enabled\":true,\"expected_revision\":" +
                                      json_text(revision.get<std::string>()) + "}"))
                .find("정보가 변경되었습니다"),
            std::string::npos);

  EXPECT_EQ(ok("set_all_fields_ai_access", R"({"enabled":false})"), 1u);
  EXPECT_FALSE(fields()[0].ai_enabled);

  EXPECT_TRUE(ok("update_record", "{\"recordId\":" + json_text(id.get<std::string>()) +
                                      ",\"label\":\"API v2\",\"fields\":[{\"handle\":\"" + field +
                                      "\",\"label\":\"key\",\"value\":\"k-2\"}]}")
                  .is_null());
  EXPECT_EQ(fields()[0].value, test::bytes_of("k-2"));

  // The records' own argument reader names the command and the key.
  EXPECT_TRUE(refused("add_record", R"({"label":"x","fields":[{"label":"a"}]})")
                  .starts_with("invalid argument `fields` for command `add_record`: "));
  // Locked: the frame answers and journals.
  ok("lock_vault");
  EXPECT_EQ(error_code(refused("add_record", R"({"label":"x","fields":[]})")), "locked");
  EXPECT_EQ(error_code(refused("set_all_fields_ai_access", R"({"enabled":true})")), "locked");
  EXPECT_GE(journal_count("desktop-command/locked"), 2u);
}

TEST_F(WiringTest, AiConnectionsApprovalsAndTheRelaysLists) {
  ok("add_record", R"({"label":"Build server","fields":[)" +
                       field_input_json("token", "s3cr3t", true) + "]}");
  const json::Value connection = ok("connect_ai", R"({"clientName":"Claude Code"})");
  const std::string id = connection.get<std::string>();
  const json::Value connections = ok("ai_connections");
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0]["id"], id);
  EXPECT_EQ(connections[0]["client_name"], "Claude Code");
  EXPECT_TRUE(connections[0]["host"].is_null());
  EXPECT_EQ(connections[0]["approval"], "approved");
  EXPECT_EQ(ok("pending_ai_approvals").size(), 0u);

  // The relay queues a run request for the field; the window lists it and approves it.
  ai::ApprovalRequest request;
  request.id = Uuid::v4();
  request.connection_id = *Uuid::parse(id);
  request.client_name = "Claude Code";
  request.field_id = *Uuid::parse(handle());
  request.record = "Build server";
  request.field = "token";
  request.tool = test::deploy_tool();
  request.created_ms = fixture_.wall_clock().now_ms();
  with_vault([&](vault::VaultManager& m) {
    auto revisions = vault::collect_session_field_revisions(m, std::vector{request.field_id});
    ASSERT_TRUE(revisions);
    request.field_revisions = *revisions;
    request.lock_epoch = m.lock_epoch;
  });
  request.queued_at = fixture_.clock().now();
  (*queues().approvals.lock())->push_back(request);
  const json::Value pending = ok("pending_ai_approvals");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["id"], request.id.to_string());

  // No bridge call waits for this request: nothing goes through until the assistant resends.
  EXPECT_EQ(ok("resolve_ai_approval", "{\"id\":" + json_text(request.id.to_string()) +
                                          ",\"approve\":true}")["call_waiting"],
            false);
  EXPECT_EQ(ok("pending_ai_approvals").size(), 0u);
  const json::Value grants = ok("ai_approvals");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]["field_id"], handle());
  EXPECT_EQ(grants[0]["active"], true);
  EXPECT_EQ(error_message(refused("resolve_ai_approval", "{\"id\":" +
                                                            json_text(request.id.to_string()) +
                                                            ",\"approve\":false}")),
            "");  // a plain sentence, not a vault error
  EXPECT_TRUE(ok("revoke_ai_grant", "{\"id\":" + json_text(grants[0]["id"].get<std::string>()) + "}")
                  .is_null());
  EXPECT_EQ(ok("ai_approvals").size(), 0u);

  // The run log and the bridge's requests of this lock epoch.
  relay::record_tool_run_log(queues().run_logs,
                             ai::ToolRunLog{Uuid::v4(), "Claude Code", "/usr/bin/deploy", {"--now"},
                                            0, "done", true, false, 1});
  EXPECT_EQ(ok("tool_run_logs")[0]["program"], "/usr/bin/deploy");
  const std::uint64_t epoch = fixture_.lock_epoch();
  relay::record_connection_request(
      queues().connection_requests,
      ai::ConnectionRequest{*Uuid::parse(id), Uuid::v7(1), 1, epoch, ai::BrokerStatusCode::Ok,
                            std::nullopt},
      epoch);
  EXPECT_EQ(ok("ai_connection_requests")[0]["registration_id"], id);

  // Disconnecting wakes the connection's waiter, revokes its projects and drops its secret.
  auto waiter = fixture_.state().connection_waiters.arm(*Uuid::parse(id));
  ASSERT_TRUE(waiter);
  EXPECT_TRUE(ok("disconnect_ai", "{\"id\":" + json_text(id) + "}").is_null());
  EXPECT_TRUE(waiter->fired());
  EXPECT_EQ(fixture_.log().count("relay:revoke:filtered"), 1u);
  const auto entry = ai::ai_connection_keychain_entry(*Uuid::parse(id));
  EXPECT_FALSE(fixture_.keychain().peek(std::string(entry.service), entry.account));
  EXPECT_EQ(ok("ai_connections").size(), 0u);
}

TEST_F(WiringTest, TheBridgeIsInstalledForAKnownConnection) {
  ASSERT_EQ(::setenv("XDG_DATA_HOME", fixture_.data_home().c_str(), 1), 0);
  const std::string id = ok("connect_ai", R"({"clientName":"Codex"})").get<std::string>();
  EXPECT_EQ(error_message(refused("prepare_ai_bridge",
                                  "{\"id\":" + json_text(Uuid::v4().to_string()) + "}")),
            invalid_input_message("AI 연결을 확인하세요"));

  const json::Value path = ok("prepare_ai_bridge", "{\"id\":" + json_text(id) + "}");
  ASSERT_TRUE(path.is_string());
  const std::filesystem::path bridge = path.get<std::string>();
  EXPECT_TRUE(bridge.string().starts_with((fixture_.data_dir() / "ai-bridge").string()))
      << bridge;
  EXPECT_EQ(::access(bridge.c_str(), X_OK), 0);

  const json::Value entry = ok("agent_entrypoint");
  EXPECT_EQ(entry["executable"], std::filesystem::read_symlink("/proc/self/exe").string());

  ok("lock_vault");
  EXPECT_EQ(error_code(refused("prepare_ai_bridge", "{\"id\":" + json_text(id) + "}")), "locked");
}

}  // namespace
}  // namespace tamberlyn::commands
