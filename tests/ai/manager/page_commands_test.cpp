// The bodies of the window's AI commands over a real vault, the in-memory keychain and the
// relay's tables; every reply is read back with Python's json, which also checks the member
// order and that no connection credential appears in it.
#include "ai/manager/page_commands.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/connection_keychain.h"
#include "ai/grants.h"
#include "ai/manager/connections.h"
#include "common/crypto.h"
#include "common/test_helpers.h"
#include "support/memory_keychain.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::ai {
namespace {

using test::kAiNowMs;
using test::refused_with;
using vault::AiConnection;
using vault::ConnectionApproval;
using vault::OperationScope;
using vault::VaultDocument;
using vault::VaultErrorKind;

// Python reads the reply, runs the check on it and prints "ok".
std::string python_check(std::string_view reply, const std::string& check) {
  const std::string script =
      "import json, sys\nv = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n" + check +
      "\nprint('ok')\n";
  const test::ChildResult peer =
      test::run_child({test::python_path(), "-c", script}, reply, {.merge_stderr = true});
  return peer.exit_code == 0 ? peer.out
                             : "exit " + std::to_string(peer.exit_code) + ": " + peer.out;
}

class PageCommandsTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    AiVaultTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    manager().file_ops = ops_;
  }

  RelayTables relay() {
    return RelayTables{
        *vault_.shared_vault(), nullptr,      approvals_, requests_, run_logs_,
        connection_requests_,  vault_.clock()};
  }

  std::vector<std::string> audit_tail(std::size_t n) {
    std::vector<std::string> out;
    const auto& audit = document().audit;
    for (std::size_t i = audit.size() - std::min(n, audit.size()); i < audit.size(); ++i) {
      out.push_back(audit[i].result);
    }
    return out;
  }

  int saves() { return ops_->calls(test::FaultyFileOps::Op::Rename); }

  const AiConnection* connection(const Uuid& id) {
    for (const AiConnection& c : document().ai.connections) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }

  test::MemoryKeychain secrets_;
  std::shared_ptr<test::FaultyFileOps> ops_ = std::make_shared<test::FaultyFileOps>();
  relay::ApprovalQueue approvals_;
  relay::RequestTable requests_;
  relay::RunLogHistory run_logs_;
  relay::ConnectionRequestLog connection_requests_;
};

TEST_F(PageCommandsTest, ConnectAiMakesAnApprovedConnectionInTwoSaves) {
  const int before = saves();
  auto reply = connect_ai(manager(), secrets_, "My tool", std::nullopt);
  ASSERT_TRUE(reply) << vault::debug_vault_error(reply.error());
  EXPECT_EQ(saves() - before, 2);
  EXPECT_EQ(python_check(*reply, "assert isinstance(v, str) and len(v) == 36"), "ok\n");
  const Uuid id = *Uuid::parse(std::string_view(*reply).substr(1, 36));
  ASSERT_NE(connection(id), nullptr);
  EXPECT_EQ(connection(id)->approval, ConnectionApproval::Approved);
  EXPECT_EQ(audit_tail(3), (std::vector<std::string>{"ai-connect", "ai-connection-pending",
                                                     "ai-connection-approved"}));

  // The credential is in none of the replies.
  const KeychainEntry entry = ai_connection_keychain_entry(id);
  const auto secret = *secrets_.peek(entry.service, entry.account);
  auto listed = ai_connections(manager());
  ASSERT_TRUE(listed);
  for (const std::string_view text : {std::string_view(*reply), std::string_view(*listed)}) {
    EXPECT_EQ(text.find(crypto::hex_lower(secret)), std::string::npos);
    EXPECT_EQ(text.find(std::string(secret.begin(), secret.end())), std::string::npos);
    EXPECT_EQ(text.find("credential"), std::string::npos);
  }
}

TEST_F(PageCommandsTest, ConnectAiWithAnId) {
  // A host-less pending connection is approved; the name is not used.
  const Uuid pending = *create_ai_connection(manager(), secrets_, "Hand made", std::nullopt);
  auto reply = connect_ai(manager(), secrets_, "ignored", pending);
  ASSERT_TRUE(reply) << vault::debug_vault_error(reply.error());
  EXPECT_EQ(std::string(*reply), "\"" + pending.to_string() + "\"");
  EXPECT_EQ(connection(pending)->approval, ConnectionApproval::Approved);
  EXPECT_EQ(connection(pending)->client_name, "Hand made");

  const Uuid hosted =
      *create_ai_connection(manager(), secrets_, "Codex", vault::AiHost{"codex", "linux"});
  EXPECT_TRUE(refused_with(connect_ai(manager(), secrets_, "x", hosted), kConnectionCheckMessage));
  EXPECT_TRUE(
      refused_with(connect_ai(manager(), secrets_, "x", Uuid::v4()), kConnectionCheckMessage));
  const auto foreign = add_connection(ConnectionApproval::Pending, "other-device");
  EXPECT_TRUE(
      refused_with(connect_ai(manager(), secrets_, "x", foreign.id), kConnectionCheckMessage));
}

TEST_F(PageCommandsTest, ConnectAiDiscardsAConnectionWhoseApprovalFails) {
  // The read-back of the creation passes; the approval's read fails.
  secrets_.fail_next_reads(1, test::MemoryKeychain::Kind::Failed, 1);
  const std::size_t connections = document().ai.connections.size();
  EXPECT_TRUE(
      refused_with(connect_ai(manager(), secrets_, "tool", std::nullopt), kKeychainCheckMessage));
  EXPECT_EQ(document().ai.connections.size(), connections);
  EXPECT_TRUE(secrets_.accounts(std::string(kAiConnectionKeychainService)).empty());
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"ai-disconnect"});
}

TEST_F(PageCommandsTest, AiConnectionsListsThisDeviceAndVaultOnly) {
  const Uuid hosted =
      *create_ai_connection(manager(), secrets_, "Codex", vault::AiHost{"codex", "linux"});
  add_connection(ConnectionApproval::Approved, "other-device");
  add_connection(ConnectionApproval::Approved, device_id_, Uuid::v4());
  auto reply = ai_connections(manager());
  ASSERT_TRUE(reply);
  EXPECT_EQ(python_check(*reply, R"(
assert len(v) == 2, v
for c in v:
    assert list(c) == ["id", "client_name", "host", "approval"], c
assert v[0]["id"] == ")" + connection_id_.to_string() +
                                     R"(" and v[0]["host"] is None
assert v[0]["approval"] == "approved" and v[0]["client_name"] == "Claude Code"
assert v[1]["id"] == ")" + hosted.to_string() +
                                     R"("
assert list(v[1]["host"]) == ["kind", "location"] and v[1]["host"]["kind"] == "codex"
assert v[1]["approval"] == "pending")"),
            "ok\n");
}

TEST_F(PageCommandsTest, DisconnectAiClearsEverythingAndReportsCleanUpFailures) {
  const Uuid id = *create_ai_connection(manager(), secrets_, "tool", std::nullopt);
  ASSERT_TRUE(disconnect_ai_in_frame(manager(), id));
  EXPECT_EQ(connection(id), nullptr);
  std::vector<std::string> calls;
  ConnectionCleanup cleanup{[&](const Uuid& c) { calls.push_back("waiter " + c.to_string()); },
                            [&](const Uuid& c) { calls.push_back("projects " + c.to_string()); },
                            [&](const Uuid& c) -> std::expected<void, vault::VaultError> {
                              calls.push_back("hosts " + c.to_string());
                              return {};
                            }};
  auto reply = disconnect_ai_after_frame(secrets_, id, cleanup);
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::string(*reply), "null");
  const std::string s = id.to_string();
  EXPECT_EQ(calls, (std::vector<std::string>{"waiter " + s, "projects " + s, "hosts " + s}));
  EXPECT_TRUE(secrets_.accounts(std::string(kAiConnectionKeychainService)).empty());

  // An unknown id: one audit entry, and null when nothing is left to clear.
  const std::size_t audit = document().audit.size();
  const Uuid unknown = Uuid::v4();
  ASSERT_TRUE(disconnect_ai_in_frame(manager(), unknown));
  EXPECT_EQ(document().audit.size(), audit + 1);
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"ai-disconnect"});
  EXPECT_EQ(std::string(*disconnect_ai_after_frame(secrets_, unknown, {})), "null");

  // Either clean-up failing gives the sentence; the other one still runs.
  calls.clear();
  secrets_.fail_next_deletes(1, test::MemoryKeychain::Kind::Failed);
  EXPECT_EQ(disconnect_ai_after_frame(secrets_, unknown, cleanup).error(),
            kDisconnectCleanupMessage);
  EXPECT_EQ(calls.size(), 3u);
  cleanup.remove_host_entries = [](const Uuid&) -> std::expected<void, vault::VaultError> {
    return std::unexpected(vault::VaultError::invalid_input("host"));
  };
  EXPECT_EQ(disconnect_ai_after_frame(secrets_, unknown, cleanup).error(),
            kDisconnectCleanupMessage);
}

TEST_F(PageCommandsTest, AiApprovalsShowsEachGrantsStanding) {
  const OperationScope run = OperationScope::run(test::deploy_tool());
  const OperationScope send = OperationScope::send(vault::OriginScope{{"api.example.com"}});
  const Uuid always = add_grant(token().handle, run);
  const Uuid once = add_grant(
      token().handle, send,
      OperationWireInput::send(SendRequest{"GET", "https://api.example.com/", {}, std::nullopt}),
      kAiNowMs + 600'000);
  const Uuid on_bound = add_grant(bound().handle, run);
  const Uuid revoked = add_grant(bound().handle, send);
  change([&](VaultDocument& d) { ASSERT_TRUE(revoke_grant_by_id(d, revoked)); });

  const auto standing = [&] {
    auto reply = ai_approvals(manager());
    EXPECT_TRUE(reply);
    return reply ? std::string(*reply) : std::string();
  };
  const std::string keys = R"(
for g in v:
    assert list(g) == ["id", "field_id", "record", "field", "scope", "expires_at_ms", "active",
                       "paused", "one_shot", "auto"], g
flags = {g["id"]: (g["active"], g["paused"], g["one_shot"]) for g in v}
)";
  const std::string ids = "a, o, b = '" + always.to_string() + "', '" + once.to_string() + "', '" +
                          on_bound.to_string() + "'\n";
  EXPECT_EQ(python_check(standing(), keys + ids + R"(
assert [g["id"] for g in v] == [a, o, b]
assert flags[a] == (True, False, False) and flags[o] == (True, False, True)
assert v[0]["record"] == "Build server" and v[0]["field"] == "token"
assert v[0]["scope"]["operation"] == "run" and v[0]["expires_at_ms"] is None
assert v[1]["expires_at_ms"] == 1750000600000 and v[1]["scope"]["origin"]["hosts"] == ["api.example.com"])"),
            "ok\n");

  // AI access off: paused, except the one-shot grant, which is only inactive.
  change([&](VaultDocument& d) { d.records[0].fields[1].ai_enabled = false; });
  EXPECT_EQ(python_check(standing(), keys + ids +
                                         "assert flags[a] == (False, True, False), flags\n"
                                         "assert flags[o] == (False, False, True), flags\n"
                                         "assert flags[b] == (True, False, False), flags"),
            "ok\n");
  // A new value (new revision) and an expiry make grants inactive, not paused.
  change([&](VaultDocument& d) { d.records[0].fields[1].ai_enabled = true; });
  edit_value(token().handle, "new value");
  wall_.advance_ms(600'000);
  EXPECT_EQ(python_check(standing(), keys + ids +
                                         "assert flags[a] == (False, False, False), flags\n"
                                         "assert flags[o] == (False, False, True), flags"),
            "ok\n");
}

TEST_F(PageCommandsTest, RevokeAiGrant) {
  const Uuid run = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  const std::size_t audit = document().audit.size();
  auto reply = revoke_ai_grant(manager(), run);
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::string(*reply), "null");
  EXPECT_TRUE(document().ai.approvals.empty());
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"ai-revoke"});

  // An unknown id saves without an audit entry.
  const int before = saves();
  ASSERT_TRUE(revoke_ai_grant(manager(), Uuid::v4()));
  EXPECT_EQ(saves() - before, 1);
  EXPECT_EQ(document().audit.size(), audit + 1);
}

TEST_F(PageCommandsTest, RelayListingsWithoutARelayAreEmpty) {
  EXPECT_EQ(std::string(pending_ai_approvals_after_frame(nullptr)), "[]");
  EXPECT_EQ(std::string(ai_connection_requests_after_frame(nullptr)), "[]");
  EXPECT_EQ(std::string(tool_run_logs_after_frame(nullptr)), "[]");
  const RelayTables tables = relay();
  EXPECT_EQ(std::string(tool_run_logs_after_frame(&tables)), "[]");
  EXPECT_EQ(std::string(ai_connection_requests_after_frame(&tables)), "[]");
}

TEST_F(PageCommandsTest, ToolRunLogsNewestFirst) {
  for (int i = 1; i <= 33; ++i) {
    ToolRunLog entry;
    entry.attempt_id = Uuid::v7(kAiNowMs);
    entry.client_name = "Claude Code";
    entry.program = "/usr/bin/run" + std::to_string(i);
    entry.args = {"-n", std::to_string(i)};
    if (i == 32) entry.exit_code = -9;
    if (i == 33) entry.exit_code = std::nullopt;
    if (i == 31) entry.exit_code = 0;
    entry.log = "line\n[REDACTED]\n";
    entry.log_to_ai = i % 2 == 0;
    entry.timed_out = i == 33;
    entry.created_ms = kAiNowMs + static_cast<std::uint64_t>(i);
    relay::record_tool_run_log(run_logs_, entry);
  }
  const RelayTables tables = relay();
  EXPECT_EQ(python_check(tool_run_logs_after_frame(&tables), R"(
assert len(v) == 32
for e in v:
    assert list(e) == ["attempt_id", "client_name", "program", "args", "exit_code", "log",
                       "log_to_ai", "timed_out", "created_ms"], e
assert v[0]["program"] == "/usr/bin/run33" and v[0]["exit_code"] is None and v[0]["timed_out"]
assert v[1]["exit_code"] == -9 and v[1]["log_to_ai"] is True and v[2]["exit_code"] == 0
assert v[-1]["program"] == "/usr/bin/run2" and v[-1]["args"] == ["-n", "2"]
assert v[0]["created_ms"] == 1750000000033 and v[0]["log"] == "line\n[REDACTED]\n")"),
            "ok\n");
}

TEST_F(PageCommandsTest, ConnectionRequestsOfTheCurrentEpochNewestFirst) {
  const std::uint64_t epoch = manager().lock_epoch;
  const Uuid first = Uuid::v4();
  const Uuid second = Uuid::v4();
  relay::record_connection_request(connection_requests_,
                                   ConnectionRequest{first, Uuid::v7(kAiNowMs), kAiNowMs, epoch,
                                                     BrokerStatusCode::Denied, std::nullopt},
                                   epoch);
  relay::record_connection_request(
      connection_requests_,
      ConnectionRequest{second, Uuid::v7(kAiNowMs), kAiNowMs + 1, epoch, BrokerStatusCode::Denied,
                        DenialReason::ConnectionNotApproved},
      epoch);
  const RelayTables tables = relay();
  EXPECT_EQ(python_check(ai_connection_requests_after_frame(&tables), R"(
assert len(v) == 2
for e in v:
    assert list(e) == ["registration_id", "request_id", "last_request_ms", "code", "reason"], e
assert v[0]["registration_id"] == ")" + second.to_string() + R"("
assert v[0]["reason"] == "connection_not_approved" and v[1]["reason"] is None
assert v[1]["code"] == "DENIED" and v[1]["last_request_ms"] == 1750000000000)"),
            "ok\n");

  // After a lock and an unlock the list is empty until a bridge asks again.
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  ASSERT_TRUE(test::open_with_password(manager()));
  EXPECT_EQ(std::string(ai_connection_requests_after_frame(&tables)), "[]");
  // A poisoned vault mutex gives no epoch, so nothing is listed.
  relay::record_connection_request(
      connection_requests_,
      ConnectionRequest{first, Uuid::v7(kAiNowMs), kAiNowMs, manager().lock_epoch,
                        BrokerStatusCode::Ok, std::nullopt},
      manager().lock_epoch);
  EXPECT_NE(std::string(ai_connection_requests_after_frame(&tables)), "[]");
  test::poison_shared_vault(*vault_.shared_vault());
  EXPECT_EQ(std::string(ai_connection_requests_after_frame(&tables)), "[]");
}

TEST_F(PageCommandsTest, InFrameBodiesCheckAccessAndOnlyThePollingRecordsNoActivity) {
  manager().last_activity_at.reset();
  ASSERT_TRUE(pending_ai_approvals_in_frame(manager()));
  EXPECT_FALSE(manager().last_activity_at);
  for (auto body :
       {resolve_ai_approval_in_frame, ai_connection_requests_in_frame, tool_run_logs_in_frame}) {
    manager().last_activity_at.reset();
    ASSERT_TRUE(body(manager()));
    EXPECT_TRUE(manager().last_activity_at);
  }

  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  const auto locked = [](const auto& result) {
    return !result && result.error().kind() == VaultErrorKind::Locked;
  };
  EXPECT_TRUE(locked(pending_ai_approvals_in_frame(manager())));
  EXPECT_TRUE(locked(resolve_ai_approval_in_frame(manager())));
  EXPECT_TRUE(locked(ai_connection_requests_in_frame(manager())));
  EXPECT_TRUE(locked(tool_run_logs_in_frame(manager())));
  EXPECT_TRUE(locked(ai_connections(manager())));
  EXPECT_TRUE(locked(ai_approvals(manager())));
  EXPECT_TRUE(locked(revoke_ai_grant(manager(), Uuid::v4())));
  EXPECT_TRUE(locked(connect_ai(manager(), secrets_, "x", std::nullopt)));
  EXPECT_TRUE(locked(disconnect_ai_in_frame(manager(), Uuid::v4())));
  EXPECT_TRUE(secrets_.accounts(std::string(kAiConnectionKeychainService)).empty());
}

TEST_F(PageCommandsTest, ResolveAiApprovalAfterFrame) {
  const RelayTables tables = relay();
  EXPECT_EQ(resolve_ai_approval_after_frame(nullptr, Uuid::v4(), true, std::nullopt, std::nullopt)
                .error(),
            kRelayUnavailableMessage);
  EXPECT_EQ(resolve_ai_approval_after_frame(&tables, Uuid::v4(), true, std::nullopt, std::nullopt)
                .error(),
            kApprovalGoneMessage);
  ApprovalRequest request;
  request.id = Uuid::v4();
  request.connection_id = connection_id_;
  request.field_id = token().handle;
  request.tool = test::deploy_tool();
  request.field_revisions = {{token().handle, token().revision}};
  request.queued_at = vault_.clock().now();
  request.lock_epoch = manager().lock_epoch;
  (*approvals_.lock())->push_back(request);
  auto reply =
      resolve_ai_approval_after_frame(&tables, request.id, true, std::nullopt, std::nullopt);
  ASSERT_TRUE(reply);
  // No bridge call waits for it: the assistant has to send the request again.
  EXPECT_EQ(std::string(*reply), R"({"call_waiting":false})");
  ASSERT_EQ(document().ai.approvals.size(), 1u);
  EXPECT_FALSE(document().ai.approvals[0].one_shot_args_mac);  // absent `once` is false
  EXPECT_FALSE(document().ai.approvals[0].expires_at_ms);
}

}  // namespace
}  // namespace tamberlyn::ai
