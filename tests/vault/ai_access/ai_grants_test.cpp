// Grant look-ups, automatic approval and the listings for AI connections on a real vault: the
// paged operations with their view and byte limits, the AI-enabled fields, this device's
// connections, approval-card names, pending-request revisions, field audits and the
// connection key in the keychain.
#include "ai/access/ai_grants.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/access/ai_access.h"
#include "ai/connection_keychain.h"
#include "ai/views.h"
#include "common/json.h"
#include "support/memory_keychain.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using test::AiVaultTest;
using test::kAiNowMs;
using test::refused_with;

ToolSpec tool_named(const std::string& program) {
  ToolSpec tool = test::deploy_tool();
  tool.program = program;
  return tool;
}

// A valid tool whose operation view takes about `bytes` of JSON: proxy bindings with long hosts.
ToolSpec tool_of_size(const std::string& program, std::size_t bytes) {
  ToolSpec tool = tool_named(program);
  const std::string host_tail(200, 'h');
  std::size_t written = 0;
  for (int b = 0; b < 64 && written < bytes; ++b) {
    ToolBinding binding;
    binding.field_id = Uuid::v4();
    binding.env_name = "EXTRA_" + std::to_string(b);
    binding.carrier = Carrier::Proxy;
    for (int h = 0; h < 16 && written < bytes; ++h) {
      binding.hosts.push_back("h" + std::to_string(h) + "." + host_tail + ".example.com");
      written += binding.hosts.back().size() + 3;
    }
    tool.bindings.push_back(std::move(binding));
  }
  return tool;
}

std::size_t view_size(const broker::AiOperationView& view) {
  SecretString text;
  json::Writer writer(text);
  broker::write_operation_view(writer, view);
  return text.size();
}

class AiGrantsTest : public AiVaultTest {
 protected:
  std::expected<OperationPage, VaultError> list(const std::optional<Uuid>& cursor) {
    return list_connection_operations(manager(), connection_id_, digest_, cursor);
  }
  // Grants for the token field, made in one saved change.
  std::vector<Uuid> add_grants(const std::vector<ToolSpec>& tools) {
    std::vector<Uuid> ids;
    change([&](VaultDocument& d) {
      for (const ToolSpec& tool : tools) {
        auto made = ai::create_ai_grant(d, d.records[0].fields[1].handle, OperationScope::run(tool),
                                        std::nullopt, std::nullopt, wall_);
        ASSERT_TRUE(made) << debug_vault_error(made.error());
        ids.push_back(*made);
      }
    });
    return ids;
  }
  static std::vector<Uuid> grant_ids(const OperationPage& page) {
    std::vector<Uuid> ids;
    for (const auto& view : page.operations) ids.push_back(view.grant_id);
    return ids;
  }
};

TEST_F(AiGrantsTest, ThirtyThreeGrantsListAsThirtyTwoThenOne) {
  std::vector<ToolSpec> tools;
  for (int i = 0; i < 33; ++i) tools.push_back(tool_named("/bin/tool" + std::to_string(i)));
  const std::vector<Uuid> ids = add_grants(tools);

  auto first = list(std::nullopt);
  ASSERT_TRUE(first) << debug_vault_error(first.error());
  ASSERT_EQ(first->operations.size(), 32u);
  EXPECT_EQ(grant_ids(*first), std::vector<Uuid>(ids.begin(), ids.begin() + 32));
  EXPECT_EQ(first->next_after, ids[31]);
  EXPECT_EQ(first->server_time_ms, kAiNowMs);
  const broker::AiOperationView& view = first->operations[0];
  EXPECT_EQ(view.field_id, token().handle);
  EXPECT_EQ(view.name, "token");
  EXPECT_EQ(view.record, "Build server");
  EXPECT_EQ(view.scope, OperationScope::run(tools[0]));

  auto second = list(first->next_after);
  ASSERT_TRUE(second);
  EXPECT_EQ(grant_ids(*second), std::vector<Uuid>{ids[32]});
  EXPECT_EQ(second->next_after, std::nullopt);
}

TEST_F(AiGrantsTest, PagesKeepTheByteLimitAndGoOnPastAViewTooLargeForAnyPage) {
  // small, 30 KB, 30 KB, over 48 KB, small.
  const std::vector<Uuid> ids = add_grants({tool_named("/bin/a"), tool_of_size("/bin/y1", 30'000),
                                            tool_of_size("/bin/y2", 30'000),
                                            tool_of_size("/bin/x", 60'000), tool_named("/bin/b")});
  auto page1 = list(std::nullopt);
  ASSERT_TRUE(page1) << debug_vault_error(page1.error());
  ASSERT_EQ(grant_ids(*page1), (std::vector<Uuid>{ids[0], ids[1]}));
  EXPECT_EQ(page1->next_after, ids[1]);
  std::size_t total = 0;
  for (const auto& view : page1->operations) total += view_size(view) + 1;
  EXPECT_LE(total, kMaxOperationPageBytes + 1);
  // The sizes the pages are cut by: two 30 KB views never share a page, the last but one fits
  // no page at all.
  const std::size_t y_size = view_size(page1->operations[1]);
  EXPECT_GT(2 * y_size, kMaxOperationPageBytes);
  const broker::AiOperationView x{ids[3], token().handle, "token",
                                  "",     "Build server", document().ai.approvals[3].scope};
  EXPECT_GT(view_size(x), kMaxOperationPageBytes);

  auto page2 = list(page1->next_after);
  ASSERT_TRUE(page2);
  ASSERT_EQ(grant_ids(*page2), std::vector<Uuid>{ids[2]});
  EXPECT_EQ(page2->next_after, ids[2]);

  // The oversized view fits no page: its own page is empty and names it, so the grants after it
  // are still listed.
  auto page3 = list(page2->next_after);
  ASSERT_TRUE(page3);
  EXPECT_TRUE(page3->operations.empty());
  EXPECT_EQ(page3->next_after, ids[3]);

  auto page4 = list(page3->next_after);
  ASSERT_TRUE(page4);
  EXPECT_EQ(grant_ids(*page4), std::vector<Uuid>{ids[4]});
  EXPECT_EQ(page4->next_after, std::nullopt);
}

TEST_F(AiGrantsTest, ListingRefusals) {
  const std::vector<Uuid> ids = add_grants({tool_named("/bin/a"), tool_named("/bin/b")});
  const Uuid expiring = add_grant(token().handle, OperationScope::run(tool_named("/bin/c")),
                                  std::nullopt, kAiNowMs + 5);
  change([&](VaultDocument& d) { d.ai.approvals[0].revoked = true; });
  EXPECT_TRUE(refused_with(list(ids[0]), kAiListRefusal));  // revoked
  EXPECT_TRUE(list(expiring));
  wall_.advance_ms(5);
  EXPECT_TRUE(refused_with(list(expiring), kAiListRefusal));  // expired
  EXPECT_TRUE(refused_with(list(Uuid::v4()), kAiListRefusal));

  Digest32 wrong = digest_;
  wrong[0] ^= 0x80;
  EXPECT_TRUE(refused_with(
      list_connection_operations(manager(), connection_id_, wrong, std::nullopt), kAiListRefusal));
  const auto elsewhere = add_connection(ConnectionApproval::Approved, "another-device");
  EXPECT_TRUE(refused_with(
      list_connection_operations(manager(), elsewhere.id, elsewhere.digest, std::nullopt),
      kAiListRefusal));
  const auto pending = add_connection(ConnectionApproval::Pending, device_id_);
  EXPECT_TRUE(
      refused_with(list_connection_operations(manager(), pending.id, pending.digest, std::nullopt),
                   kAiListRefusal));

  // No active grant at all: an empty page, and any cursor is unknown.
  change([&](VaultDocument& d) { d.ai.approvals.clear(); });
  auto empty = list(std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->operations.empty());
  EXPECT_EQ(empty->next_after, std::nullopt);
  EXPECT_TRUE(refused_with(list(ids[1]), kAiListRefusal));
}

TEST_F(AiGrantsTest, AutomaticApproval) {
  const OperationScope scope = OperationScope::run(test::deploy_tool());
  const auto file_before = test::read_file(vault_.vault_file());
  EXPECT_TRUE(
      refused_with(create_auto_grant(manager(), token().handle, scope), kAutoApproveOffRefusal));
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);
  EXPECT_TRUE(document().ai.approvals.empty());

  change([&](VaultDocument& d) { d.settings.ai_auto_approve = true; });
  EXPECT_TRUE(refused_with(create_auto_grant(manager(), user().handle, scope),
                           ai::kGrantNotAllowedMessage));
  auto id = create_auto_grant(manager(), token().handle, scope);
  ASSERT_TRUE(id) << debug_vault_error(id.error());
  ASSERT_EQ(document().ai.approvals.size(), 1u);
  const AiGrant& grant = document().ai.approvals[0];
  EXPECT_EQ(grant.id, *id);
  EXPECT_TRUE(grant.auto_approved);
  EXPECT_FALSE(grant.expires_at_ms || grant.one_shot_args_mac || grant.consumed);
  const auto& audit = document().audit;
  ASSERT_GE(audit.size(), 2u);
  EXPECT_EQ(audit[audit.size() - 2].result, "ai-grant");
  EXPECT_EQ(audit.back().result, "ai-grant-auto");
  EXPECT_EQ(audit.back().target_handle, id->to_string());
  EXPECT_TRUE(audit.back().actor.starts_with("user:"));
  EXPECT_NE(test::read_file(vault_.vault_file()), file_before);

  auto found = find_grant_for_request(manager(), connection_id_, digest_, token().handle, scope,
                                      ai::OperationWireInput::run({}, false));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::optional<Uuid>(*id));
}

TEST_F(AiGrantsTest, FindingTheGrantOfARequest) {
  const OperationScope ab = OperationScope::send(OriginScope{{"a.example.com", "b.example.com"}});
  const OperationScope ba = OperationScope::send(OriginScope{{"b.example.com", "a.example.com"}});
  const auto op = ai::OperationWireInput::send(
      ai::SendRequest{"GET", "https://a.example.com/{{tmbl}}", {}, std::nullopt});
  const Uuid id = add_grant(token().handle, ab);
  const std::uint64_t now = kAiNowMs;
  EXPECT_EQ(
      grant_matches_operation(document(), connection_id_, digest_, ab, token().handle, op, now),
      id);
  EXPECT_EQ(
      grant_matches_operation(document(), connection_id_, digest_, ba, token().handle, op, now),
      std::nullopt);
  EXPECT_EQ(
      grant_matches_operation(document(), connection_id_, digest_, ab, bound().handle, op, now),
      std::nullopt);
  Digest32 wrong = digest_;
  wrong[5] ^= 1;
  EXPECT_EQ(grant_matches_operation(document(), connection_id_, wrong, ab, token().handle, op, now),
            std::nullopt);

  auto found = find_grant_for_request(manager(), connection_id_, digest_, token().handle, ab, op);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, id);
  auto needs_approval =
      find_grant_for_request(manager(), connection_id_, digest_, bound().handle, ab, op);
  ASSERT_TRUE(needs_approval);
  EXPECT_EQ(*needs_approval, std::nullopt);
  EXPECT_TRUE(refused_with(
      find_grant_for_request(manager(), connection_id_, digest_, user().handle, ab, op),
      kAiFieldUnavailableRefusal));
  EXPECT_TRUE(
      refused_with(find_grant_for_request(manager(), Uuid::v4(), digest_, token().handle, ab, op),
                   kAiListRefusal));
}

TEST_F(AiGrantsTest, AOneShotGrantCoversOnlyItsOwnArguments) {
  const OperationScope scope = OperationScope::run(test::deploy_tool());
  const auto asked = ai::OperationWireInput::run({"--prod"}, true);
  const Uuid once = add_grant(token().handle, scope, asked);
  struct Case {
    const char* name;
    ai::OperationWireInput operation;
    std::optional<Uuid> found;
  };
  const Case cases[] = {
      {"its own arguments", asked, once},
      {"other arguments", ai::OperationWireInput::run({"--dev"}, true), std::nullopt},
      {"not as a session", ai::OperationWireInput::run({"--prod"}, false), std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = find_grant_for_request(manager(), connection_id_, digest_, token().handle, scope,
                                        c.operation);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, c.found) << c.name;
  }
  // A standing grant of the same scope further on still serves every other argument.
  change([&](VaultDocument& d) {
    AiGrant standing = d.ai.approvals.front();
    standing.id = Uuid::v4();
    standing.one_shot_args_mac.reset();
    standing.expires_at_ms.reset();
    d.ai.approvals.push_back(standing);
  });
  EXPECT_EQ(grant_matches_operation(document(), connection_id_, digest_, scope, token().handle,
                                    ai::OperationWireInput::run({"--dev"}, true), kAiNowMs),
            document().ai.approvals.back().id);
}

TEST_F(AiGrantsTest, EveryBoundFieldOfARunNeedsItsOwnGrant) {
  ToolSpec tool = test::deploy_tool();
  ToolBinding extra;
  extra.field_id = bound().handle;
  extra.env_name = "EXTRA";
  tool.bindings.push_back(extra);
  const OperationScope scope = OperationScope::run(tool);
  add_grant(token().handle, scope);
  const std::vector<Uuid> fields = {token().handle, bound().handle};
  const ai::OperationWireInput run = ai::OperationWireInput::run({"--prod"}, false);
  EXPECT_TRUE(refused_with(
      find_operation_grant(document(), connection_id_, digest_, scope, fields, run, kAiNowMs),
      kAiAccessRefusal));

  add_grant(bound().handle, scope);
  auto values =
      find_operation_grant(document(), connection_id_, digest_, scope, fields, run, kAiNowMs);
  ASSERT_TRUE(values) << debug_vault_error(values.error());
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ((*values)[0].view(), test::kTokenValue);
  EXPECT_EQ((*values)[1].view(), test::kBoundValue);
}

TEST_F(AiGrantsTest, AgentFieldsListEveryAiFieldAndAuditTheListing) {
  change([&](VaultDocument& d) {
    SecretField image = test::image_field("logo", 64, 0x89);
    image.value[0] = 0x89;
    image.value[1] = 'P';
    image.value[2] = 'N';
    image.value[3] = 'G';
    image.ai_enabled = true;
    d.records[0].fields.push_back(std::move(image));
    test::number_slots(d);
  });
  const Uuid image_handle = document().records[0].fields[3].handle;
  const std::size_t audit_before = document().audit.size();

  auto fields = list_agent_fields(manager());
  ASSERT_TRUE(fields) << debug_vault_error(fields.error());
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0], (broker::AgentFieldView{token().handle, "token", "", FieldKind::Text,
                                                  "Build server", document().records[0].id}));
  EXPECT_EQ((*fields)[1].id, bound().handle);
  EXPECT_EQ((*fields)[2].id, image_handle);
  EXPECT_EQ((*fields)[2].kind, FieldKind::Image);

  ASSERT_EQ(document().audit.size(), audit_before + 1);
  const AuditEvent& entry = document().audit.back();
  EXPECT_EQ(entry.action, AuditAction::Read);
  EXPECT_EQ(entry.target_handle, "agent-list");
  EXPECT_EQ(entry.result, "ok");
  EXPECT_TRUE(entry.actor.starts_with("agent:"));

  EXPECT_TRUE(require_field_ai_enabled(manager(), token().handle));
  EXPECT_TRUE(
      refused_with(require_field_ai_enabled(manager(), image_handle), kAiFieldUnavailableRefusal));
  EXPECT_TRUE(
      refused_with(require_field_ai_enabled(manager(), user().handle), kAiFieldUnavailableRefusal));

  end_vault_session(manager());
  EXPECT_EQ(list_agent_fields(manager()).error().kind(), VaultErrorKind::Locked);
}

TEST_F(AiGrantsTest, DeviceConnectionsAndApprovalCardNames) {
  const auto pending = add_connection(ConnectionApproval::Pending, device_id_);
  const auto elsewhere = add_connection(ConnectionApproval::Approved, "another-device");
  add_connection(ConnectionApproval::Approved, device_id_, Uuid::v4());
  auto listed = list_device_ai_connections(manager());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, connection_id_);
  EXPECT_EQ((*listed)[0].approval, ConnectionApproval::Approved);
  EXPECT_EQ((*listed)[1].id, pending.id);
  EXPECT_EQ((*listed)[1].approval, ConnectionApproval::Pending);

  // Names are found for a connection of any device.
  auto names = resolve_field_for_connection(manager(), elsewhere.id, token().handle);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (ConnectionFieldNames{"Claude Code", "Build server", "token"}));
  EXPECT_TRUE(refused_with(resolve_field_for_connection(manager(), Uuid::v4(), token().handle),
                           kUnknownConnectionRefusal));
  EXPECT_TRUE(refused_with(resolve_field_for_connection(manager(), connection_id_, Uuid::v4()),
                           kUnknownFieldRefusal));
  const Uuid token_handle = token().handle;
  end_vault_session(manager());
  EXPECT_EQ(list_device_ai_connections(manager()).error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(resolve_field_for_connection(manager(), connection_id_, token_handle).error().kind(),
            VaultErrorKind::Locked);
}

TEST_F(AiGrantsTest, PendingRequestRevisionsMustBeThoseShown) {
  relay::RequestTable table;
  const std::vector<Uuid> fields = {token().handle, bound().handle};
  const std::vector<FieldRevision> shown = {{token().handle, token().revision},
                                            {bound().handle, bound().revision}};
  const std::uint64_t epoch = manager().lock_epoch;
  using relay::RequestRecord;
  using relay::RequestState;
  const auto record = [&](RequestState state, std::optional<std::vector<FieldRevision>> revisions) {
    RequestRecord r{connection_id_, Uuid::v7(kAiNowMs), epoch, state, std::nullopt, revisions};
    (*table.lock())->push_back(r);
    return r;
  };
  const auto collect = [&](const RequestRecord& r, std::span<const Uuid> ids) {
    return collect_pending_request_revisions(table, manager(), r.connection_id, r.request_id,
                                             r.lock_epoch, ids);
  };
  const auto state_of = [&](const RequestRecord& r) {
    auto guard = table.lock();
    return relay::find_request_record(**guard, r.connection_id, r.request_id)->state;
  };

  const auto good = record(RequestState::AwaitingApproval, shown);
  auto collected = collect(good, fields);
  ASSERT_TRUE(collected);
  EXPECT_EQ(*collected, shown);

  const auto denied = record(RequestState::Denied, shown);
  EXPECT_EQ(collect(denied, fields).error(), PendingRevisionsRefusal::Denied);
  RequestRecord other_epoch = good;
  other_epoch.lock_epoch = epoch + 1;
  EXPECT_EQ(collect(other_epoch, fields).error(), PendingRevisionsRefusal::Denied);
  EXPECT_EQ(state_of(good), RequestState::AwaitingApproval);
  RequestRecord unknown = good;
  unknown.request_id = Uuid::v7(kAiNowMs);
  EXPECT_EQ(collect(unknown, fields).error(), PendingRevisionsRefusal::Denied);

  const auto unrecorded = record(RequestState::New, std::nullopt);
  EXPECT_EQ(collect(unrecorded, fields).error(), PendingRevisionsRefusal::Denied);
  EXPECT_EQ(state_of(unrecorded), RequestState::Invalidated);

  // The field was edited after the card was shown.
  edit_value(bound().handle, "edited");
  EXPECT_EQ(collect(good, fields).error(), PendingRevisionsRefusal::Denied);
  EXPECT_EQ(state_of(good), RequestState::Invalidated);
  EXPECT_EQ(collect(good, fields).error(), PendingRevisionsRefusal::Denied);

  // Locked since the request was recorded (and the epoch kept equal): the fields cannot be read.
  const Uuid token_handle = token().handle;
  const auto after_lock = record(RequestState::AwaitingApproval,
                                 std::vector<FieldRevision>{{token_handle, token().revision}});
  end_vault_session(manager());
  RequestRecord same_epoch = after_lock;
  same_epoch.lock_epoch = manager().lock_epoch;
  {
    auto guard = table.lock();
    relay::find_request_record(**guard, after_lock.connection_id, after_lock.request_id)
        ->lock_epoch = manager().lock_epoch;
  }
  EXPECT_EQ(collect(same_epoch, std::vector<Uuid>{token_handle}).error(),
            PendingRevisionsRefusal::Denied);
  EXPECT_EQ(state_of(after_lock), RequestState::Invalidated);

  // A holder that unwound by an exception leaves the table poisoned.
  try {
    auto guard = table.lock();
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(collect(good, fields).error(), PendingRevisionsRefusal::Unavailable);
}

TEST_F(AiGrantsTest, FieldAuditCountsUsesAndSaturates) {
  change([&](VaultDocument& d) {
    d.records[0].fields[2].access_count = std::numeric_limits<std::uint64_t>::max();
  });
  ASSERT_TRUE(record_audit_event_for_field(manager(), AuditActorKind::Agent, AuditAction::Read,
                                           token().handle, "ai-shared-read"));
  EXPECT_EQ(token().access_count, 1u);
  EXPECT_EQ(document().audit.back().target_handle, token().handle.to_string());
  EXPECT_EQ(document().audit.back().result, "ai-shared-read");

  ASSERT_TRUE(record_audit_event_for_field(manager(), AuditActorKind::User, AuditAction::Reveal,
                                           bound().handle, "ok"));
  EXPECT_EQ(bound().access_count, std::numeric_limits<std::uint64_t>::max());

  const Uuid unknown = Uuid::v4();
  const std::size_t before = document().audit.size();
  ASSERT_TRUE(record_audit_event_for_field(manager(), AuditActorKind::User, AuditAction::Copy,
                                           unknown, "ok"));
  EXPECT_EQ(document().audit.size(), before + 1);
  EXPECT_EQ(document().audit.back().target_handle, unknown.to_string());

  end_vault_session(manager());
  EXPECT_EQ(record_audit_event_for_field(manager(), AuditActorKind::User, AuditAction::Copy,
                                         unknown, "ok")
                .error()
                .kind(),
            VaultErrorKind::Locked);
}

TEST(AiConnectionKey, OnlyExactly32BytesFromTheConnectionsItem) {
  test::MemoryKeychain keychain;
  const Uuid id = Uuid::v4();
  const ai::KeychainEntry entry = ai::ai_connection_keychain_entry(id);
  const auto expect_refused = [&](const char* what) {
    auto key = load_ai_connection_key(keychain, id);
    ASSERT_FALSE(key) << what;
    EXPECT_EQ(key.error().kind, std::errc::permission_denied) << what;
    EXPECT_EQ(key.error().message, "AI 연결 보안 저장소를 확인하세요") << what;
  };
  expect_refused("missing");
  for (std::size_t size : {31u, 33u, 0u}) {
    keychain.put(entry.service, entry.account, std::vector<std::uint8_t>(size, 7));
    expect_refused("wrong size");
  }
  std::vector<std::uint8_t> secret(32);
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 3);
  keychain.put(entry.service, entry.account, secret);
  auto key = load_ai_connection_key(keychain, id);
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::equal(secret.begin(), secret.end(), key->data()));

  keychain.fail_next_reads(1);
  expect_refused("unavailable");
  keychain.fail_next_reads(1, test::MemoryKeychain::Kind::Failed);
  expect_refused("failed");
  EXPECT_FALSE(load_ai_connection_key(keychain, Uuid::v4()));
}

}  // namespace
}  // namespace tamberlyn::vault
