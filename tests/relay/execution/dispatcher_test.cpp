// The dispatcher over a real unlocked vault and the relay's real tables: the gates every
// request passes, the intake of runs and sends with their approval cards, resends, denials and
// field edits, automatic approval, the agent queries at their page and chunk boundaries, and
// the connection request log.
#include "relay/execution/dispatcher.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/manager/approvals.h"
#include "broker/receipt.h"
#include "common/crypto.h"
#include "common/json.h"
#include "relay/execution/approvals.h"
#include "relay/execution/prepare_run.h"
#include "relay/execution/prepare_send.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::relay::execution {
namespace {

using ai::BrokerStatusCode;
using broker::ConnectionState;
using broker::ExecutionReceipt;
using broker::ExecutionRequest;

class RelayDispatchTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    AiVaultTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    context_ = std::make_shared<RelayContext>();
    context_->vault = vault_.shared_vault();
    context_->notify_approval = [this](const ai::ApprovalRequest& r) { notified_.push_back(r.id); };
    DispatcherOptions options;
    options.monotonic_clock = &vault_.clock();
    options.wall_clock = &wall_;
    dispatcher_ = std::make_unique<RelayDispatcher>(context_, options);
  }

  static Key32 token_for(const Uuid& connection) {
    const Digest32 secret = crypto::sha256(as_bytes("secret-" + connection.to_string()));
    return Key32(std::span<const std::uint8_t, 32>(secret));
  }

  ExecutionRequest request(broker::ExecutionCommand command, std::optional<Uuid> id = {}) {
    ExecutionRequest r;
    r.request_id = id.value_or(Uuid::v7(wall_.now_ms()));
    r.connection_id = connection_id_;
    r.connection_token = token_for(connection_id_);
    r.session_token = "session";
    r.lock_epoch = manager().lock_epoch;
    r.command = std::move(command);
    return r;
  }

  ExecutionReceipt send_request(ExecutionRequest r) {
    auto receipt = dispatch_relay_request(*dispatcher_, std::move(r));
    // Nothing of a secret ever reaches a receipt.
    json::Writer out;
    broker::write_execution_receipt(out, receipt);
    const std::string text(out.buffer().data(), out.buffer().size());
    EXPECT_EQ(text.find(test::kTokenValue), std::string::npos) << text;
    EXPECT_EQ(text.find(test::kBoundValue), std::string::npos) << text;
    return receipt;
  }

  broker::RunCommand env_run(std::vector<std::string> args = {}) {
    broker::RunCommand run;
    run.field_id = token().handle;
    run.tool.program = "/usr/bin/env";
    run.tool.cwd = "/";
    run.tool.env_name = "TMBL_TOKEN";
    run.tool.args = std::move(args);
    return run;
  }

  broker::ExecutionCommand cmd(auto value) { return broker::ExecutionCommand{std::move(value)}; }

  std::size_t queued() {
    auto queue = context_->approvals().lock();
    return queue ? (*queue)->size() : 0;
  }

  std::optional<ai::RelayTables> tables() {
    return ai::RelayTables{*vault_.shared_vault(), {},
                           context_->approvals(),  context_->requests(),
                           context_->run_logs(),   context_->connection_requests(),
                           vault_.clock()};
  }

  std::shared_ptr<RelayContext> context_;
  std::unique_ptr<RelayDispatcher> dispatcher_;
  std::vector<Uuid> notified_;
};

TEST_F(RelayDispatchTest, SharedGatesAnswerWithTheConnectionsState) {
  auto old_protocol = request(cmd(broker::FieldsCommand{}));
  old_protocol.protocol = 5;
  auto r = send_request(std::move(old_protocol));
  EXPECT_EQ(r.code, BrokerStatusCode::InvalidRequest);
  ASSERT_TRUE(r.connection);
  EXPECT_EQ(r.connection->state, ConnectionState::Unknown);

  r = send_request(request(cmd(broker::ConnectionStatusCommand{true})));
  EXPECT_EQ(r.code, BrokerStatusCode::Ok);
  EXPECT_EQ(r.connection, (broker::ConnectionInfo{connection_id_, ConnectionState::Approved}));
  EXPECT_FALSE(r.reason);

  auto wrong = request(cmd(broker::FieldsCommand{}));
  wrong.connection_token = token_for(Uuid::v4());
  r = send_request(std::move(wrong));
  EXPECT_EQ(r.code, BrokerStatusCode::Denied);
  EXPECT_EQ(r.reason, ai::DenialReason::CredentialMismatch);
  EXPECT_EQ(r.detail, std::string(broker::denial_detail(ai::DenialReason::CredentialMismatch)));

  const auto pending = add_connection(vault::ConnectionApproval::Pending, device_id_);
  for (bool ask : {false, true}) {
    auto status = request(cmd(broker::ConnectionStatusCommand{ask}));
    status.connection_id = pending.id;
    status.connection_token = token_for(pending.id);
    r = send_request(std::move(status));
    EXPECT_EQ(r.code, BrokerStatusCode::Denied);
    EXPECT_EQ(r.reason, ai::DenialReason::ConnectionNotApproved);
    EXPECT_EQ(r.connection->state, ConnectionState::Pending);
  }

  // A stale lock epoch is refused and leaves no log entry.
  {
    auto log = context_->connection_requests().lock();
    (*log)->clear();
  }
  auto stale = request(cmd(broker::FieldsCommand{}));
  stale.lock_epoch += 1;
  r = send_request(std::move(stale));
  EXPECT_EQ(r.code, BrokerStatusCode::Denied);
  EXPECT_EQ(r.reason, ai::DenialReason::SessionChanged);
  EXPECT_EQ(r.connection->state, ConnectionState::Unknown);
  EXPECT_TRUE((*context_->connection_requests().lock())->empty());

  // The same connection twice leaves one entry with the later request.
  (void)send_request(request(cmd(broker::FieldsCommand{})));
  auto later = request(cmd(broker::FieldsCommand{}));
  const Uuid later_id = later.request_id = Uuid::v7(wall_.now_ms() + 1);
  (void)send_request(std::move(later));
  auto log = context_->connection_requests().lock();
  ASSERT_EQ((*log)->size(), 1u);
  EXPECT_EQ((*log)->front().request_id, later_id);
}

TEST_F(RelayDispatchTest, FieldsAndSharedValuesPageAndChunkAtTheirBoundaries) {
  std::string long_text(8'191, 'a');
  long_text += "\xe2\x82\xac";
  long_text += std::string(10'000 - long_text.size(), 'b');
  change([&](vault::VaultDocument& d) {
    std::uint64_t slot = 0;
    for (const auto& record : d.records) {
      for (const auto& field : record.fields) slot = std::max(slot, field.management_slot);
    }
    for (int i = 0; i < 10; ++i) {
      auto field = test::text_field("extra " + std::to_string(i), "v");
      field.ai_enabled = true;
      field.management_slot = ++slot;
      d.records[0].fields.push_back(field);
    }
    d.records[0].fields.back().ai_value_shared = true;
    d.records[0].fields.back().value = test::bytes_of(long_text);
  });
  auto r = send_request(request(cmd(broker::FieldsCommand{})));
  ASSERT_EQ(r.code, BrokerStatusCode::Ok);
  ASSERT_EQ(r.fields.size(), 8u);
  ASSERT_TRUE(r.next_after);
  EXPECT_TRUE(std::is_sorted(r.fields.begin(), r.fields.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));
  r = send_request(request(cmd(broker::FieldsCommand{r.next_after})));
  EXPECT_EQ(r.fields.size(), 4u);
  EXPECT_FALSE(r.next_after);

  r = send_request(request(cmd(broker::SharedFieldsCommand{})));
  ASSERT_EQ(r.shared_fields.size(), 1u);
  const auto shared = r.shared_fields.front();

  r = send_request(request(cmd(broker::SharedValueCommand{shared.id, shared.revision, 0})));
  ASSERT_EQ(r.code, BrokerStatusCode::Ok);
  ASSERT_TRUE(r.shared_value);
  EXPECT_EQ(r.shared_value->value.size(), 8'191u);
  EXPECT_EQ(r.shared_value->encoding, "utf8");
  EXPECT_EQ(r.shared_value->total_bytes, 10'000u);
  EXPECT_EQ(r.shared_value->next_offset, 8'191u);
  r = send_request(request(cmd(broker::SharedValueCommand{shared.id, shared.revision, 8'191})));
  ASSERT_TRUE(r.shared_value);
  EXPECT_EQ(std::string(r.shared_value->value.data(), r.shared_value->value.size()),
            long_text.substr(8'191));
  EXPECT_FALSE(r.shared_value->next_offset);
  EXPECT_EQ(audit_count("ai-value-shared"), 2u);

  struct Refused {
    Uuid revision;
    std::uint64_t offset;
  };
  for (const auto& c : {Refused{shared.revision, 10'001}, Refused{shared.revision, 8'192},
                        Refused{Uuid::v4(), 0}}) {
    r = send_request(request(cmd(broker::SharedValueCommand{shared.id, c.revision, c.offset})));
    EXPECT_EQ(r.code, BrokerStatusCode::Denied) << c.offset;
  }
  r = send_request(request(cmd(broker::SharedValueCommand{shared.id, shared.revision, 10'000})));
  ASSERT_TRUE(r.shared_value);
  EXPECT_TRUE(r.shared_value->value.empty());
  EXPECT_FALSE(r.shared_value->next_offset);
  EXPECT_EQ(r.shared_value->offset, 10'000u);
}

TEST_F(RelayDispatchTest, ARunWaitsForOneApprovalCardWhateverTheResends) {
  auto run = env_run({"-0"});
  run.tool.bindings.push_back(
      vault::ToolBinding{bound().handle, "TMBL_BOUND", vault::Carrier::Env, {}});
  const Uuid id = Uuid::v7(wall_.now_ms());
  for (int i = 0; i < 5; ++i) {
    auto r = send_request(request(cmd(run), id));
    EXPECT_EQ(r.code, BrokerStatusCode::ApprovalRequired);
    EXPECT_EQ(r.approval, ai::ApprovalStatus::Pending);
    EXPECT_FALSE(r.detail);
  }
  ASSERT_EQ(queued(), 1u);
  EXPECT_EQ(notified_.size(), 1u);
  {
    auto queue = context_->approvals().lock();
    const auto& card = (*queue)->front();
    EXPECT_EQ(card.client_name, "Claude Code");
    EXPECT_EQ(card.field, "token");
    ASSERT_EQ(card.extra_fields.size(), 1u);
    EXPECT_EQ(card.extra_fields[0].field, "bound");
    EXPECT_EQ(card.extra_fields[0].env_name, "TMBL_BOUND");
    ASSERT_TRUE(card.tool);
    EXPECT_EQ(card.tool->program, "/usr/bin/env");
    EXPECT_TRUE(card.interpreter);
    EXPECT_EQ(card.args, std::vector<std::string>{"-0"});
    EXPECT_EQ(card.id, notified_.front());
  }

  // The same id with another argument is refused and changes nothing.
  auto r = send_request(request(cmd(env_run({"-i"})), id));
  EXPECT_EQ(r.code, BrokerStatusCode::InvalidRequest);
  EXPECT_FALSE(r.detail);

  // Another id with other arguments finds the same card: the scope holds no arguments.
  auto other = run;
  other.tool.args = {"-u", "X"};
  r = send_request(request(cmd(other)));
  EXPECT_EQ(r.code, BrokerStatusCode::ApprovalRequired);
  EXPECT_EQ(queued(), 1u);

  // The user's denial answers every resend of that id with the fixed text.
  const Uuid card = notified_.front();
  const auto relay_tables = tables();
  ASSERT_TRUE(ai::resolve_approval_request(&*relay_tables, card, false, std::nullopt, false));
  for (int i = 0; i < 2; ++i) {
    r = send_request(request(cmd(run), id));
    auto expected = reply_operation_denied(id);
    expected.connection = broker::ConnectionInfo{connection_id_, ConnectionState::Approved};
    EXPECT_EQ(r, expected);
    EXPECT_EQ(r.approval, ai::ApprovalStatus::Denied);
    EXPECT_EQ(r.detail, std::string(kUserDeniedDetail));
  }
}

TEST_F(RelayDispatchTest, AnEditedFieldInvalidatesTheRequestForGood) {
  const Uuid id = Uuid::v7(wall_.now_ms());
  auto r = send_request(request(cmd(env_run()), id));
  ASSERT_EQ(r.code, BrokerStatusCode::ApprovalRequired);
  edit_value(token().handle, "rotated");
  for (int i = 0; i < 2; ++i) {
    r = send_request(request(cmd(env_run()), id));
    EXPECT_EQ(r.code, BrokerStatusCode::Denied);
    EXPECT_EQ(r.reason, ai::DenialReason::AccessDenied);
  }
}

TEST_F(RelayDispatchTest, SeventeenthPendingApprovalIsRateLimitedUntilTheyExpire) {
  for (int i = 0; i < 16; ++i) {
    auto run = env_run();
    run.tool.env_name = "TMBL_TOKEN_" + std::to_string(i);
    EXPECT_EQ(send_request(request(cmd(run))).code, BrokerStatusCode::ApprovalRequired) << i;
  }
  auto seventeenth = env_run();
  seventeenth.tool.env_name = "TMBL_LAST";
  auto r = send_request(request(cmd(seventeenth)));
  EXPECT_EQ(r.code, BrokerStatusCode::RateLimited);
  EXPECT_FALSE(r.detail);
  EXPECT_EQ(queued(), 16u);

  vault_.clock().advance(std::chrono::seconds(600));
  r = send_request(request(cmd(seventeenth)));
  EXPECT_EQ(r.code, BrokerStatusCode::ApprovalRequired);
  EXPECT_EQ(queued(), 1u);
}

TEST_F(RelayDispatchTest, RunRefusalsCarryTheirDetails) {
  auto repeated = env_run();
  repeated.tool.bindings.push_back(
      vault::ToolBinding{token().handle, "OTHER", vault::Carrier::File, {}});
  auto r = send_request(request(cmd(repeated)));
  EXPECT_EQ(r.code, BrokerStatusCode::InvalidRequest);
  EXPECT_EQ(r.detail, std::string(kRepeatedPrimaryDetail));

  auto missing = env_run();
  missing.tool.program = "/nonexistent/tool";
  r = send_request(request(cmd(missing)));
  EXPECT_EQ(r.code, BrokerStatusCode::InvalidRequest);
  EXPECT_EQ(r.detail, std::string(tool::kExecutableNotFound));

  auto grouped = env_run();
  grouped.tool.group = document().records[0].id;
  grouped.tool.carrier = vault::Carrier::File;
  r = send_request(request(cmd(grouped)));
  EXPECT_EQ(r.code, BrokerStatusCode::InvalidRequest);
  EXPECT_EQ(r.detail, std::string(kGroupCarrierDetail));

  // A field with a send grant (even a revoked one) may not reach a program in the clear.
  const Uuid send_grant = add_grant(
      token().handle, vault::OperationScope::send(vault::OriginScope{{"api.example.org"}}));
  change([&](vault::VaultDocument& d) {
    for (auto& g : d.ai.approvals) g.revoked = g.id == send_grant ? true : g.revoked;
  });
  r = send_request(request(cmd(env_run())));
  EXPECT_EQ(r.code, BrokerStatusCode::Denied);
  EXPECT_EQ(r.detail, std::string(kServiceBoundDetail));
  auto proxied = env_run();
  proxied.tool.carrier = vault::Carrier::Proxy;
  proxied.tool.hosts = {"api.example.org"};
  EXPECT_EQ(send_request(request(cmd(proxied))).code, BrokerStatusCode::ApprovalRequired);
}

TEST_F(RelayDispatchTest, ARevokedSendKeepsItsFieldBoundWhenTheGrantListFills) {
  const Uuid send_grant = add_grant(
      token().handle, vault::OperationScope::send(vault::OriginScope{{"api.example.org"}}));
  change(
      [&](vault::VaultDocument& d) { ASSERT_TRUE(ai::revoke_grant_by_id(d, send_grant, wall_)); });
  change([&](vault::VaultDocument& d) {
    for (int i = 0; d.ai.approvals.size() < ai::kMaxAiGrants; ++i) {
      vault::AiGrant g;
      g.id = Uuid::v4();
      g.field_id = bound().handle;
      g.field_revision = bound().revision;
      g.operation_version = 1;
      auto tool = test::deploy_tool();
      tool.program = "/usr/bin/tool" + std::to_string(i);
      g.scope = vault::OperationScope::run(tool);
      g.expires_at_ms = test::kAiNowMs;  // spent: the next grant prunes them
      d.ai.approvals.push_back(std::move(g));
    }
  });
  (void)add_grant(bound().handle, vault::OperationScope::run(test::deploy_tool()));

  for (bool automatic : {false, true}) {
    change([&](vault::VaultDocument& d) { d.settings.ai_auto_approve = automatic; });
    auto r = send_request(request(cmd(env_run())));
    EXPECT_EQ(r.code, BrokerStatusCode::Denied) << automatic;
    EXPECT_EQ(r.detail, std::string(kServiceBoundDetail)) << automatic;
  }
  EXPECT_EQ(queued(), 0u);
}

TEST_F(RelayDispatchTest, ASendIsScopedToItsServiceGroup) {
  ai::SendRequest header_only{
      "GET", "https://API.GitHub.com/User", {{"Authorization", "Bearer {{tmbl}}"}}, std::nullopt};
  auto r = send_request(request(cmd(broker::SendCommand{token().handle, header_only})));
  ASSERT_EQ(r.code, BrokerStatusCode::ApprovalRequired);
  {
    auto queue = context_->approvals().lock();
    const auto& card = (*queue)->front();
    ASSERT_TRUE(card.send);
    EXPECT_EQ(card.send->url, "https://api.github.com/User");
    EXPECT_EQ(card.send->value_headers, std::vector<std::string>{"Authorization"});
    EXPECT_FALSE(card.send->value_in_url);
    EXPECT_FALSE(card.send->value_in_body);
    EXPECT_EQ(card.send->hosts, (std::vector<std::string>{"api.github.com", "uploads.github.com"}));
  }
  for (const char* url : {"https://api.github.com/x", "https://example.org/{{TMBL}}"}) {
    ai::SendRequest none{"GET", url, {}, std::nullopt};
    r = send_request(request(cmd(broker::SendCommand{token().handle, none})));
    EXPECT_EQ(r.code, BrokerStatusCode::InvalidRequest) << url;
    EXPECT_FALSE(r.detail) << url;
  }

  // A grant for the group covers its other hosts without a new card.
  (void)add_grant(token().handle, vault::OperationScope::send(
                                      vault::OriginScope{send_origin_hosts("api.github.com")}));
  ai::SendRequest upload{"POST", "https://uploads.github.com/x?t={{tmbl}}", {}, "{}"};
  r = send_request(request(cmd(broker::SendCommand{token().handle, upload})));
  EXPECT_NE(r.code, BrokerStatusCode::ApprovalRequired);
  EXPECT_EQ(queued(), 1u);
}

TEST_F(RelayDispatchTest, AutomaticApprovalGrantsEveryFieldOrRefuses) {
  change([](vault::VaultDocument& d) { d.settings.ai_auto_approve = true; });
  auto run = env_run();
  run.tool.bindings.push_back(
      vault::ToolBinding{bound().handle, "TMBL_BOUND", vault::Carrier::Env, {}});
  auto r = send_request(request(cmd(run)));
  EXPECT_EQ(r.code, BrokerStatusCode::Accepted);
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(audit_count("ai-grant-auto"), 2u);

  // A bound field of a send grant with an env carrier is refused rather than queued.
  (void)add_grant(bound().handle,
                  vault::OperationScope::send(vault::OriginScope{{"api.example.org"}}));
  auto other = run;
  other.tool.env_name = "TMBL_OTHER";
  r = send_request(request(cmd(other)));
  EXPECT_EQ(r.code, BrokerStatusCode::Denied);
  EXPECT_EQ(queued(), 0u);
}

}  // namespace
}  // namespace tamberlyn::relay::execution
