// Grants over a document's fields: creation and replacement, the limit, well-formedness and
// activity, the field revisions an attempt records, and the field look-ups.
#include "ai/grants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/connection_keychain.h"
#include "vault/model/audit.h"

namespace tamberlyn::ai {
namespace {

using vault::AiGrant;
using vault::FieldKind;
using vault::FieldRevision;
using vault::OperationScope;
using vault::OriginScope;
using vault::SecretField;
using vault::ToolSpec;
using vault::VaultDocument;
using vault::VaultErrorKind;
using vault::VaultRecord;

constexpr std::uint64_t kNow = 1'700'000'000'000;

SecretField text_field(std::string label, bool ai_enabled = true) {
  SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.label = std::move(label);
  field.ai_enabled = ai_enabled;
  field.value = {'v', 'a', 'l'};
  return field;
}

ToolSpec tool(std::string program = "/usr/bin/deploy") {
  ToolSpec spec;
  spec.program = std::move(program);
  spec.cwd = "/srv";
  spec.env_name = "TOKEN";
  return spec;
}

OperationScope send_scope(std::vector<std::string> hosts = {"api.example.com"}) {
  return OperationScope::send(OriginScope{std::move(hosts)});
}

class GrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 32> key{};
    key.fill(0x42);
    document_.audit_key = Key32(key);
    VaultRecord record;
    record.id = Uuid::v4();
    record.label = "Deploy";
    record.fields.push_back(text_field("token"));
    record.fields.push_back(text_field("user", false));
    SecretField image = text_field("logo");
    image.kind = FieldKind::Image;
    record.fields.push_back(std::move(image));
    document_.records.push_back(std::move(record));
  }
  SecretField& token() { return document_.records[0].fields[0]; }
  SecretField& user() { return document_.records[0].fields[1]; }
  SecretField& logo() { return document_.records[0].fields[2]; }

  const AiGrant& grant(const Uuid& id) {
    for (const AiGrant& g : document_.ai.approvals) {
      if (g.id == id) return g;
    }
    ADD_FAILURE() << "no grant " << id.to_string();
    return document_.ai.approvals.front();
  }

  VaultDocument document_;
  ManualWallClock clock_{kNow};
};

TEST_F(GrantsTest, CreationReplacesAnEqualGrantAndAuditsEachOne) {
  auto first = create_ai_grant(document_, token().handle, OperationScope::run(tool()), std::nullopt,
                               std::nullopt, clock_);
  ASSERT_TRUE(first) << vault::debug_vault_error(first.error());
  const AiGrant made = grant(*first);
  EXPECT_EQ(made.id.version(), 4u);
  EXPECT_EQ(made.field_revision, token().revision);
  EXPECT_EQ(made.operation_version, 1u);
  EXPECT_FALSE(made.consumed || made.auto_approved || made.revoked);
  EXPECT_FALSE(made.one_shot_args_mac);

  auto second = create_ai_grant(document_, token().handle, OperationScope::run(tool()), kNow + 1000,
                                std::nullopt, clock_);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  ASSERT_EQ(document_.ai.approvals.size(), 1u);
  EXPECT_EQ(document_.ai.approvals[0].id, *second);
  EXPECT_EQ(document_.ai.approvals[0].expires_at_ms, kNow + 1000);

  ASSERT_TRUE(
      create_ai_grant(document_, token().handle, send_scope(), std::nullopt, std::nullopt, clock_));
  EXPECT_EQ(document_.ai.approvals.size(), 2u);

  ASSERT_EQ(document_.audit.size(), 3u);
  for (const vault::AuditEvent& event : document_.audit) {
    EXPECT_EQ(event.result, "ai-grant");
    EXPECT_EQ(event.action, vault::AuditAction::Update);
    EXPECT_TRUE(event.actor.starts_with("user:"));
    EXPECT_EQ(event.timestamp_ms, kNow);
  }
  EXPECT_EQ(document_.audit[1].target_handle, second->to_string());
  EXPECT_TRUE(vault::verify_audit_chain(document_, document_.audit_key.span()));
}

TEST_F(GrantsTest, CreationRefusals) {
  struct Case {
    std::string name;
    Uuid field;
    OperationScope scope;
    std::optional<OperationWireInput> one_shot;
    std::string_view message;
  };
  ToolSpec bad_tool = tool();
  bad_tool.env_name = "PATH";
  const std::vector<Case> cases = {
      {"unknown field", Uuid::v4(), send_scope(), std::nullopt, kGrantNotAllowedMessage},
      {"AI access off", user().handle, send_scope(), std::nullopt, kGrantNotAllowedMessage},
      {"image field", logo().handle, send_scope(), std::nullopt, kGrantNotAllowedMessage},
      {"malformed tool", token().handle, OperationScope::run(bad_tool), std::nullopt,
       kGrantNotAllowedMessage},
      {"no hosts", token().handle, send_scope({}), std::nullopt, kGrantNotAllowedMessage},
      {"run arguments for a send", token().handle, send_scope(), OperationWireInput::run({}, false),
       kOneShotKindMessage},
      {"a send for a run", token().handle, OperationScope::run(tool()),
       OperationWireInput::send(SendRequest{}), kOneShotKindMessage},
  };
  for (const Case& c : cases) {
    auto made = create_ai_grant(document_, c.field, c.scope, std::nullopt, c.one_shot, clock_);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().kind(), VaultErrorKind::InvalidInput) << c.name;
    EXPECT_EQ(made.error().detail(), c.message) << c.name;
  }
  EXPECT_TRUE(document_.ai.approvals.empty());
  EXPECT_TRUE(document_.audit.empty());
}

TEST_F(GrantsTest, OneShotGrantCarriesTheArgumentsMac) {
  const OperationWireInput args = OperationWireInput::run({"--prod"}, false);
  auto id = create_ai_grant(document_, token().handle, OperationScope::run(tool()), std::nullopt,
                            args, clock_);
  ASSERT_TRUE(id);
  ASSERT_TRUE(grant(*id).one_shot_args_mac);
  EXPECT_EQ(crypto::hex_lower(*grant(*id).one_shot_args_mac),
            crypto::hex_lower(*compute_grant_args_mac(document_, args)));
}

TEST_F(GrantsTest, LimitOf1024StillAllowsReplacement) {
  for (int i = 0; i < 1024; ++i) {
    AiGrant g;
    g.id = Uuid::v4();
    g.field_id = token().handle;
    g.field_revision = token().revision;
    g.operation_version = 1;
    g.scope = OperationScope::run(tool("/bin/tool" + std::to_string(i)));
    document_.ai.approvals.push_back(std::move(g));
  }
  auto replaced =
      create_ai_grant(document_, token().handle, OperationScope::run(tool("/bin/tool7")),
                      std::nullopt, std::nullopt, clock_);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(document_.ai.approvals.size(), 1024u);
  EXPECT_EQ(document_.ai.approvals[7].id, *replaced);

  auto refused =
      create_ai_grant(document_, token().handle, send_scope(), std::nullopt, std::nullopt, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail(), kGrantLimitMessage);
  EXPECT_EQ(document_.ai.approvals.size(), 1024u);
}

TEST_F(GrantsTest, ActivityAndWellFormedness) {
  AiGrant base;
  base.id = Uuid::v4();
  base.field_id = token().handle;
  base.field_revision = token().revision;
  base.operation_version = 1;
  base.scope = send_scope({"*.example.com", "api.example.com"});
  EXPECT_TRUE(grant_is_active(document_.records, base, kNow));

  struct Case {
    std::string name;
    std::function<void(AiGrant&)> change;
    bool active;
  };
  const std::vector<Case> cases = {
      {"expires after now", [](AiGrant& g) { g.expires_at_ms = kNow + 1; }, true},
      {"expires at now", [](AiGrant& g) { g.expires_at_ms = kNow; }, false},
      {"revoked", [](AiGrant& g) { g.revoked = true; }, false},
      {"consumed", [](AiGrant& g) { g.consumed = true; }, false},
      {"version 2", [](AiGrant& g) { g.operation_version = 2; }, false},
      {"old revision", [](AiGrant& g) { g.field_revision = Uuid::v4(); }, false},
      {"other field", [](AiGrant& g) { g.field_id = Uuid::v4(); }, false},
      {"17 hosts",
       [](AiGrant& g) { g.scope = send_scope(std::vector<std::string>(17, "a.example.com")); },
       false},
      {"16 hosts",
       [](AiGrant& g) { g.scope = send_scope(std::vector<std::string>(16, "a.example.com")); },
       true},
      {"an empty pattern passes", [](AiGrant& g) { g.scope = send_scope({""}); }, true},
      {"upper-case pattern", [](AiGrant& g) { g.scope = send_scope({"A.example.com"}); }, false},
      {"pattern of 254 bytes", [](AiGrant& g) { g.scope = send_scope({std::string(254, 'a')}); },
       false},
      {"valid tool", [](AiGrant& g) { g.scope = OperationScope::run(tool()); }, true},
      {"tool with a relative WSL path",
       [](AiGrant& g) {
         ToolSpec t = tool("bin/x");
         t.distro = "Ubuntu";
         g.scope = OperationScope::run(t);
       },
       false},
  };
  for (const Case& c : cases) {
    AiGrant g = base;
    c.change(g);
    EXPECT_EQ(grant_is_active(document_.records, g, kNow), c.active) << c.name;
  }

  // AI access off: no longer active, still matching without the requirement.
  token().ai_enabled = false;
  EXPECT_FALSE(grant_is_active(document_.records, base, kNow));
  EXPECT_FALSE(grant_matches_field(document_.records, base, AiAccess::Required));
  EXPECT_TRUE(grant_matches_field(document_.records, base, AiAccess::NotRequired));
  AiGrant on_image = base;
  on_image.field_id = logo().handle;
  on_image.field_revision = logo().revision;
  EXPECT_FALSE(grant_matches_field(document_.records, on_image, AiAccess::NotRequired));
}

TEST_F(GrantsTest, FieldRevisions) {
  auto pairs =
      collect_field_revisions(document_, std::vector<Uuid>{token().handle, token().handle});
  ASSERT_TRUE(pairs);
  EXPECT_EQ(*pairs, (std::vector<FieldRevision>{{token().handle, token().revision},
                                                {token().handle, token().revision}}));
  EXPECT_TRUE(field_revisions_unchanged(document_, *pairs));

  const auto detail = [&](std::vector<Uuid> handles) {
    auto r = collect_field_revisions(document_, handles);
    return r ? std::string("ok") : r.error().detail();
  };
  EXPECT_EQ(detail({}), kFieldListMessage);
  EXPECT_EQ(detail(std::vector<Uuid>(65, token().handle)), "ok");
  EXPECT_EQ(detail(std::vector<Uuid>(66, token().handle)), kFieldListMessage);
  EXPECT_EQ(detail({token().handle, Uuid::v4()}), kFieldChangedMessage);
  EXPECT_EQ(detail({user().handle}), kFieldChangedMessage);
  EXPECT_EQ(detail({logo().handle}), kFieldChangedMessage);

  EXPECT_FALSE(field_revisions_unchanged(document_, {}));
  const std::vector<FieldRevision> recorded = *pairs;
  token().revision = Uuid::v4();
  EXPECT_FALSE(field_revisions_unchanged(document_, recorded));
  EXPECT_FALSE(field_revisions_unchanged(
      document_, std::vector<FieldRevision>{{user().handle, user().revision}}));
}

TEST_F(GrantsTest, FieldLookUps) {
  EXPECT_EQ(find_field_labels(document_.records, user().handle), (FieldLabels{"Deploy", "user"}));
  EXPECT_EQ(find_field_labels(document_.records, Uuid::v4()), std::nullopt);
  EXPECT_TRUE(field_is_ai_enabled(document_.records, token().handle));
  EXPECT_FALSE(field_is_ai_enabled(document_.records, user().handle));
  logo().ai_enabled = true;
  EXPECT_FALSE(field_is_ai_enabled(document_.records, logo().handle));
}

TEST_F(GrantsTest, RevocationRemovesRunGrantsAndKeepsSendGrantsRevoked) {
  const OperationWireInput send_args =
      OperationWireInput::send(SendRequest{"GET", "https://a.example.com/", {}, std::nullopt});
  auto run = create_ai_grant(document_, token().handle, OperationScope::run(tool()), std::nullopt,
                             std::nullopt, clock_);
  auto send =
      create_ai_grant(document_, token().handle, send_scope(), std::nullopt, send_args, clock_);
  ASSERT_TRUE(run && send);
  const std::size_t audited = document_.audit.size();

  EXPECT_EQ(revoke_grant_by_id(document_, *run, clock_), true);
  ASSERT_EQ(document_.ai.approvals.size(), 1u);
  EXPECT_EQ(revoke_grant_by_id(document_, *send, clock_), true);
  ASSERT_EQ(document_.ai.approvals.size(), 1u);
  const AiGrant& kept = document_.ai.approvals[0];
  EXPECT_TRUE(kept.revoked && kept.consumed);
  EXPECT_FALSE(kept.one_shot_args_mac);
  EXPECT_FALSE(grant_is_active(document_.records, kept, kNow));
  ASSERT_EQ(document_.audit.size(), audited + 2);
  EXPECT_EQ(document_.audit.back().result, "ai-revoke");
  EXPECT_EQ(document_.audit.back().target_handle, send->to_string());

  // An unknown id changes nothing and audits nothing.
  EXPECT_EQ(revoke_grant_by_id(document_, Uuid::v4(), clock_), false);
  EXPECT_EQ(document_.audit.size(), audited + 2);
}

TEST_F(GrantsTest, RevokedGrantsOfAFullListMakeRoomButTheLastSendBindingStays) {
  // 1,024 send grants, each revoked in turn: they stay in the list as revoked entries.
  std::vector<Uuid> ids;
  for (int i = 0; i < 1024; ++i) {
    auto id = create_ai_grant(document_, token().handle,
                              send_scope({"h" + std::to_string(i) + ".example.com"}), std::nullopt,
                              std::nullopt, clock_);
    ASSERT_TRUE(id) << i;
    ids.push_back(*id);
  }
  EXPECT_FALSE(create_ai_grant(document_, token().handle, OperationScope::run(tool()), std::nullopt,
                               std::nullopt, clock_));
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
    ASSERT_TRUE(revoke_grant_by_id(document_, ids[i], clock_)) << i;
    ASSERT_EQ(document_.ai.approvals.size(), 1024u);  // the revoked send grant stays
    // The list is full again after each new grant, and the next one still gets in.
    auto fresh = create_ai_grant(document_, token().handle,
                                 OperationScope::run(tool("/bin/fresh" + std::to_string(i))),
                                 std::nullopt, std::nullopt, clock_);
    ASSERT_TRUE(fresh) << i << ": " << vault::debug_vault_error(fresh.error());
    ASSERT_EQ(document_.ai.approvals.size(), 1024u);
  }
  for (const AiGrant& g : document_.ai.approvals) EXPECT_FALSE(g.revoked);

  // The field's last send grant, once revoked, is what binds it to its service: it keeps its
  // place, and the list is full with it.
  ASSERT_TRUE(revoke_grant_by_id(document_, ids.back(), clock_));
  auto refused = create_ai_grant(document_, token().handle, OperationScope::run(tool("/bin/last")),
                                 std::nullopt, std::nullopt, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail(), kGrantLimitMessage);
  ASSERT_EQ(document_.ai.approvals.size(), 1024u);
  EXPECT_EQ(std::count_if(document_.ai.approvals.begin(), document_.ai.approvals.end(),
                          [&](const AiGrant& g) {
                            return g.revoked && g.scope.is_send() && g.field_id == token().handle;
                          }),
            1);
}

TEST_F(GrantsTest, AFullListKeepsOneSpentSendGrantPerFieldThatHasNoOther) {
  SecretField second = text_field("second");
  document_.records[0].fields.push_back(second);
  const auto spent_send = [&](const Uuid& field, int n, bool revoked) {
    AiGrant g;
    g.id = Uuid::v4();
    g.field_id = field;
    g.field_revision = field == second.handle ? second.revision : token().revision;
    g.operation_version = 1;
    g.scope = send_scope({"s" + std::to_string(n) + ".example.com"});
    g.revoked = revoked;
    g.consumed = revoked;
    if (!revoked) g.expires_at_ms = kNow;  // expired
    document_.ai.approvals.push_back(std::move(g));
  };
  // token: two revoked send grants and one live one; second: a revoked and an expired one.
  spent_send(token().handle, 0, true);
  spent_send(token().handle, 1, true);
  ASSERT_TRUE(create_ai_grant(document_, token().handle, send_scope({"live.example.com"}),
                              std::nullopt, std::nullopt, clock_));
  spent_send(second.handle, 2, true);
  spent_send(second.handle, 3, false);
  for (int i = 0; document_.ai.approvals.size() < kMaxAiGrants; ++i) {
    ASSERT_TRUE(create_ai_grant(document_, token().handle,
                                OperationScope::run(tool("/bin/t" + std::to_string(i))),
                                std::nullopt, std::nullopt, clock_));
  }
  ASSERT_TRUE(create_ai_grant(document_, second.handle, OperationScope::run(tool()), std::nullopt,
                              std::nullopt, clock_));
  std::vector<std::string> sends;
  for (const AiGrant& g : document_.ai.approvals) {
    if (g.scope.is_send()) sends.push_back(g.scope.origin().hosts.front());
  }
  // token's spent ones go (its live grant binds it); second keeps its first spent one.
  EXPECT_EQ(sends, (std::vector<std::string>{"live.example.com", "s2.example.com"}));
  EXPECT_EQ(document_.ai.approvals.size(), kMaxAiGrants - 2);
}

TEST_F(GrantsTest, AFullListDropsExpiredGrantsBeforeRefusing) {
  for (int i = 0; i < 1024; ++i) {
    AiGrant g;
    g.id = Uuid::v4();
    g.field_id = token().handle;
    g.field_revision = token().revision;
    g.operation_version = 1;
    g.scope = OperationScope::run(tool("/bin/tool" + std::to_string(i)));
    g.expires_at_ms = i < 2 ? kNow : kNow + 1;  // two have expired, the rest run on
    g.consumed = i == 3;                        // a consumed grant is kept
    document_.ai.approvals.push_back(std::move(g));
  }
  auto made =
      create_ai_grant(document_, token().handle, send_scope(), std::nullopt, std::nullopt, clock_);
  ASSERT_TRUE(made) << vault::debug_vault_error(made.error());
  EXPECT_EQ(document_.ai.approvals.size(), 1023u);
  EXPECT_EQ(document_.ai.approvals.front().scope.tool().program, "/bin/tool2");
  EXPECT_TRUE(document_.ai.approvals[1].consumed);
  ASSERT_TRUE(create_ai_grant(document_, token().handle, send_scope({"b.example.com"}),
                              std::nullopt, std::nullopt, clock_));
  auto refused = create_ai_grant(document_, token().handle, send_scope({"c.example.com"}),
                                 std::nullopt, std::nullopt, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail(), kGrantLimitMessage);
}

TEST_F(GrantsTest, ChangedToolReplacesTheOldToolsRunGrants) {
  ToolSpec old_tool = tool();
  old_tool.script_hash = vault::ScriptHash{"deploy.sh", "old"};
  ToolSpec new_tool = old_tool;
  new_tool.script_hash = vault::ScriptHash{"deploy.sh", "new"};
  ASSERT_TRUE(create_ai_grant(document_, token().handle, OperationScope::run(old_tool),
                              std::nullopt, std::nullopt, clock_));
  ASSERT_TRUE(create_ai_grant(document_, token().handle, OperationScope::run(new_tool),
                              std::nullopt, std::nullopt, clock_));
  ASSERT_TRUE(create_ai_grant(document_, token().handle, OperationScope::run(tool("/bin/other")),
                              std::nullopt, std::nullopt, clock_));
  ASSERT_TRUE(
      create_ai_grant(document_, token().handle, send_scope(), std::nullopt, std::nullopt, clock_));
  const std::size_t audited = document_.audit.size();

  auto removed = drop_grants_for_changed_tool(document_, token().handle, new_tool, clock_);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  ASSERT_EQ(document_.ai.approvals.size(), 3u);
  EXPECT_EQ(document_.ai.approvals[0].scope, OperationScope::run(new_tool));
  ASSERT_EQ(document_.audit.size(), audited + 1);
  EXPECT_EQ(document_.audit.back().result, "ai-tool-changed");
  EXPECT_EQ(document_.audit.back().target_handle, token().handle.to_string());

  EXPECT_EQ(drop_grants_for_changed_tool(document_, token().handle, new_tool, clock_), 0u);
  EXPECT_EQ(drop_grants_for_changed_tool(document_, user().handle, old_tool, clock_), 0u);
  EXPECT_EQ(document_.audit.size(), audited + 1);
}

TEST(ConnectionKeychain, EntryNamesTheConnection) {
  const Uuid id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(ai_connection_keychain_entry(id),
            (KeychainEntry{"tamberlyn-ai-connection-v1", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}));
}

}  // namespace
}  // namespace tamberlyn::ai
