// A real, unlocked vault with what the AI checks need: AI-enabled text fields, an approved
// connection of this device bound to the vault (its digest known to the test), grants made
// through a saved change, a manual wall clock, and request ids minted on that clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/access/ai_access.h"
#include "ai/grants.h"
#include "ai/operation.h"
#include "common/crypto.h"
#include "common/time.h"
#include "common/uuid.h"
#include "support/refusals.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::test {

using namespace tamberlyn::vault;

inline constexpr std::uint64_t kAiNowMs = 1'750'000'000'000;
inline constexpr std::string_view kTokenValue = "s3cr3t-token";
inline constexpr std::string_view kBoundValue = "b0und-value";

// A version 7 request id whose time is `ms`, with the RFC 4122 variant.
inline Uuid request_id_at(std::uint64_t ms) { return Uuid::v7(ms); }

inline ToolSpec deploy_tool() {
  ToolSpec tool;
  tool.program = "/usr/bin/deploy";
  tool.cwd = "/srv/app";
  tool.env_name = "DEPLOY_TOKEN";
  return tool;
}

class AiVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VaultDocument document = sample_document();
    VaultRecord& record = document.records[0];
    record.fields[1].ai_enabled = true;  // "token"
    record.fields.push_back(text_field("bound", kBoundValue));
    record.fields.back().ai_enabled = true;
    number_slots(document);
    vault_.create_and_open(std::move(document));
    ASSERT_FALSE(HasFatalFailure());
    manager().wall_clock = &wall_;

    auto device = ai_device_id(manager());
    ASSERT_TRUE(device) << debug_vault_error(device.error());
    device_id_ = *device;
    const TestConnection primary = add_connection(ConnectionApproval::Approved, device_id_);
    ASSERT_FALSE(HasFatalFailure());
    connection_id_ = primary.id;
    digest_ = primary.digest;
  }

  VaultManager& manager() { return vault_.manager(); }
  VaultDocument& document() { return manager().session->document; }
  SecretField& token() { return document().records[0].fields[1]; }
  SecretField& bound() { return document().records[0].fields[2]; }
  SecretField& user() { return document().records[0].fields[0]; }
  Uuid vault_id() { return manager().envelope->vault_id; }

  struct TestConnection {
    Uuid id;
    Digest32 digest{};  // SHA-256 of the connection's secret, as a request presents it
  };

  // Adds a connection with a secret of its own.
  TestConnection add_connection(ConnectionApproval approval, const std::string& device,
                                std::optional<Uuid> in_vault = std::nullopt) {
    AiConnection connection;
    connection.id = Uuid::v4();
    connection.client_name = "Claude Code";
    connection.device_id = device;
    connection.vault_id = in_vault.value_or(vault_id());
    const Digest32 secret = crypto::sha256(as_bytes("secret-" + connection.id.to_string()));
    connection.credential_digest = crypto::sha256(secret);
    connection.approval = approval;
    change([&](VaultDocument& d) { d.ai.connections.push_back(connection); });
    return TestConnection{connection.id, connection.credential_digest};
  }

  // A saved change to the session document, audited as a plain user update.
  template <class F>
  void change(F&& f) {
    auto done = stage_vault_change(
        manager(), [&](VaultDocument& d) -> std::expected<StagedAudit, VaultError> {
          f(d);
          return StagedAudit{AuditActorKind::User, AuditAction::Update, "test", "ok"};
        });
    ASSERT_TRUE(done) << debug_vault_error(done.error());
  }

  // A grant made and saved the way an approval makes it.
  Uuid add_grant(const Uuid& field, OperationScope scope,
                 std::optional<ai::OperationWireInput> one_shot = std::nullopt,
                 std::optional<std::uint64_t> expires_at_ms = std::nullopt) {
    Uuid id;
    change([&](VaultDocument& d) {
      auto made = ai::create_ai_grant(d, field, std::move(scope), expires_at_ms, one_shot, wall_);
      ASSERT_TRUE(made) << debug_vault_error(made.error());
      id = *made;
    });
    return id;
  }

  // Edits the field's value as the record editor would: new value, new revision.
  void edit_value(const Uuid& handle, std::string_view value) {
    change([&](VaultDocument& d) {
      for (VaultRecord& record : d.records) {
        for (SecretField& field : record.fields) {
          if (field.handle != handle) continue;
          field.value = bytes_of(value);
          field.revision = Uuid::v4();
        }
      }
    });
  }

  std::size_t audit_count(std::string_view result) {
    std::size_t n = 0;
    for (const AuditEvent& event : document().audit) n += event.result == result ? 1 : 0;
    return n;
  }

  VaultFixture vault_;
  ManualWallClock wall_{kAiNowMs};
  std::string device_id_;
  Uuid connection_id_;
  Digest32 digest_{};
};

}  // namespace tamberlyn::test
