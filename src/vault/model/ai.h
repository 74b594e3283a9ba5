// The AI state of the vault document: registered AI connections, the grants that allow an
// operation on a field, and the attempts that record each accepted AI request until it has been
// carried out. Plain values and their JSON form; nothing is validated or counted here.
//
// Unlike the rest of the body, these records write every member (null for an absent value) and
// refuse unknown members. Each record also reads from an array of its members in table order.
// Callers hold the vault mutex while they use a session's AI state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/uuid.h"
#include "vault/model/json_io.h"
#include "vault/model/scopes.h"

namespace tamberlyn::vault {

// The user's decision on a connection, written as "pending", "approved" or "denied".
enum class ConnectionApproval : std::uint8_t { Pending, Approved, Denied };

std::string_view connection_approval_name(ConnectionApproval approval) noexcept;

// Where an assistant runs.
struct AiHost {
  std::string kind;
  std::string location;

  bool operator==(const AiHost&) const = default;
};

// One registered AI assistant client.
struct AiConnection {
  Uuid id;
  std::string client_name;
  std::string device_id;
  Uuid vault_id;
  Digest32 credential_digest{};  // digest of the secret credential (the secret is never here)
  std::optional<AiHost> host;
  ConnectionApproval approval = ConnectionApproval::Pending;

  bool operator==(const AiConnection& o) const {
    return id == o.id && client_name == o.client_name && device_id == o.device_id &&
           vault_id == o.vault_id &&
           crypto::constant_time_equal(credential_digest, o.credential_digest) && host == o.host &&
           approval == o.approval;
  }
};

// A field handle with the field's revision at some moment; written as [handle, revision].
struct FieldRevision {
  Uuid handle;
  Uuid revision;

  bool operator==(const FieldRevision&) const = default;
};

// Permission for one operation on one field while the field's revision is unchanged.
struct AiGrant {
  Uuid id;
  Uuid field_id;        // a SecretField handle
  Uuid field_revision;  // that field's revision when the grant was made
  std::uint32_t operation_version = 0;
  OperationScope scope;
  std::optional<std::uint64_t> expires_at_ms;  // none: no end
  std::optional<Digest32> one_shot_args_mac;   // set for a one-shot grant
  bool consumed = false;
  bool auto_approved = false;  // JSON member `auto`
  bool revoked = false;

  bool operator==(const AiGrant& o) const {
    return id == o.id && field_id == o.field_id && field_revision == o.field_revision &&
           operation_version == o.operation_version && scope == o.scope &&
           expires_at_ms == o.expires_at_ms &&
           crypto::constant_time_equal(one_shot_args_mac, o.one_shot_args_mac) &&
           consumed == o.consumed && auto_approved == o.auto_approved && revoked == o.revoked;
  }
};

// One accepted AI request, kept until it has been carried out or has expired.
struct AiAttempt {
  Uuid request_id;
  Uuid connection_id;
  Uuid grant_id;
  Digest32 args_mac{};
  std::vector<FieldRevision> field_revisions;
  std::uint64_t expires_at_ms = 0;
  bool dispatch_claimed = false;

  bool operator==(const AiAttempt& o) const {
    return request_id == o.request_id && connection_id == o.connection_id &&
           grant_id == o.grant_id && crypto::constant_time_equal(args_mac, o.args_mac) &&
           field_revisions == o.field_revisions && expires_at_ms == o.expires_at_ms &&
           dispatch_claimed == o.dispatch_claimed;
  }
};

// The document's member `ai`.
struct AiState {
  std::vector<AiConnection> connections;
  std::vector<AiGrant> approvals;
  std::vector<AiAttempt> attempts;

  bool operator==(const AiState&) const = default;
};

// Member-name matchers: the index in table order, or the unknown-field error listing the keys.
[[nodiscard]] ReadResult<std::size_t> match_ai_state_field_name(std::string_view name);
[[nodiscard]] ReadResult<std::size_t> match_ai_connection_field_name(std::string_view name);
[[nodiscard]] ReadResult<std::size_t> match_ai_grant_field_name(std::string_view name);
[[nodiscard]] ReadResult<std::size_t> match_ai_attempt_field_name(std::string_view name);

// Readers over a parsed value; the first error ends the read.
[[nodiscard]] ReadResult<AiState> read_ai_state(const json::Value& value);
[[nodiscard]] ReadResult<std::vector<AiConnection>> read_ai_connection_list(
    const json::Value& value);
[[nodiscard]] ReadResult<std::vector<AiGrant>> read_ai_grant_list(const json::Value& value);
[[nodiscard]] ReadResult<std::vector<AiAttempt>> read_ai_attempt_list(const json::Value& value);
[[nodiscard]] ReadResult<std::vector<FieldRevision>> read_field_revision_list(
    const json::Value& value);

// Writers: every member, in table order.
void write_ai_state_json(json::Writer& out, const AiState& state);
void write_ai_connection_json(json::Writer& out, const AiConnection& connection);
void write_ai_grant_json(json::Writer& out, const AiGrant& grant);
void write_ai_attempt_json(json::Writer& out, const AiAttempt& attempt);
// [handle, revision].
void write_field_revision_json(json::Writer& out, const FieldRevision& revision);

}  // namespace tamberlyn::vault
