#include "vault/model/ai.h"

#include "common/json.h"
#include "common/result.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::vault {
namespace {

constexpr std::string_view kApprovalNames[] = {"pending", "approved", "denied"};

constexpr MemberSpec kStateMembers[] = {
    {"connections", true, true}, {"approvals", false, false}, {"attempts", false, false}};
constexpr RecordShape kStateShape{"struct AiState", kStateMembers, UnknownKeys::Refuse};

// In an array a missing trailing host is none; everything up to approval must be there.
constexpr MemberSpec kConnectionMembers[] = {
    {"id", true, true},       {"client_name", false, true},      {"device_id", true, true},
    {"vault_id", true, true}, {"credential_digest", true, true}, {"host", false, false},
    {"approval", true, true}};
constexpr RecordShape kConnectionShape{"struct AiConnection", kConnectionMembers,
                                       UnknownKeys::Refuse};

constexpr MemberSpec kHostMembers[] = {{"kind", true, true}, {"location", true, true}};
constexpr RecordShape kHostShape{"struct AiHost", kHostMembers, UnknownKeys::Refuse};

// expires_at_ms and one_shot_args_mac may be left out of an object but need their elements
// (null allowed) in an array.
constexpr MemberSpec kGrantMembers[] = {
    {"id", true, true},
    {"field_id", true, true},
    {"field_revision", true, true},
    {"operation_version", true, true},
    {"scope", true, true},
    {"expires_at_ms", false, true},
    {"one_shot_args_mac", false, true},
    {"consumed", true, true},
    {"auto", false, false},
    {"revoked", false, false},
};
constexpr RecordShape kGrantShape{"struct AiGrant", kGrantMembers, UnknownKeys::Refuse};

constexpr MemberSpec kAttemptMembers[] = {
    {"request_id", true, true},         {"connection_id", true, true},
    {"grant_id", true, true},           {"args_mac", true, true},
    {"field_revisions", true, true},    {"expires_at_ms", true, true},
    {"dispatch_claimed", false, false},
};
constexpr RecordShape kAttemptShape{"struct AiAttempt", kAttemptMembers, UnknownKeys::Refuse};

ReadResult<std::size_t> match_member(std::span<const MemberSpec> members, std::string_view name) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name == name) return i;
  }
  return std::unexpected(unknown_field_error(name, members));
}

ReadResult<std::optional<AiHost>> read_host(const json::Value& value) {
  if (value.is_null()) return std::optional<AiHost>{};
  AiHost host;
  TMBL_TRY_VOID(
      read_record(value, kHostShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        if (i == 0) {
          host.kind = TMBL_TRY(read_text(v));
        } else {
          host.location = TMBL_TRY(read_text(v));
        }
        return {};
      }));
  return host;
}

ReadResult<AiConnection> read_connection(const json::Value& value) {
  AiConnection c;
  TMBL_TRY_VOID(read_record(
      value, kConnectionShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            c.id = TMBL_TRY(read_uuid(v));
            break;
          case 1:
            c.client_name = TMBL_TRY(read_text(v));
            break;
          case 2:
            c.device_id = TMBL_TRY(read_text(v));
            break;
          case 3:
            c.vault_id = TMBL_TRY(read_uuid(v));
            break;
          case 4:
            c.credential_digest = TMBL_TRY(read_digest32(v));
            break;
          case 5:
            c.host = TMBL_TRY(read_host(v));
            break;
          default:
            c.approval = static_cast<ConnectionApproval>(
                TMBL_TRY(read_unit_enum(v, kApprovalNames, "enum ConnectionApproval")));
            break;
        }
        return {};
      }));
  return c;
}

ReadResult<AiGrant> read_grant(const json::Value& value) {
  AiGrant g;
  TMBL_TRY_VOID(
      read_record(value, kGrantShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            g.id = TMBL_TRY(read_uuid(v));
            break;
          case 1:
            g.field_id = TMBL_TRY(read_uuid(v));
            break;
          case 2:
            g.field_revision = TMBL_TRY(read_uuid(v));
            break;
          case 3:
            g.operation_version = TMBL_TRY(read_u32(v));
            break;
          case 4: {
            auto scope = read_operation_scope(v);
            if (!scope) return std::unexpected(ReadError{std::move(scope.error().message)});
            g.scope = std::move(*scope);
            break;
          }
          case 5:
            g.expires_at_ms = TMBL_TRY(read_optional_u64(v));
            break;
          case 6:
            g.one_shot_args_mac = TMBL_TRY(read_optional_digest32(v));
            break;
          case 7:
            g.consumed = TMBL_TRY(read_bool(v));
            break;
          case 8:
            g.auto_approved = TMBL_TRY(read_bool(v));
            break;
          default:
            g.revoked = TMBL_TRY(read_bool(v));
            break;
        }
        return {};
      }));
  return g;
}

ReadResult<FieldRevision> read_field_revision(const json::Value& value) {
  if (!value.is_array()) return std::unexpected(invalid_type_error(value, kPairExpectation));
  const auto& arr = value.get_ref<const json::Array&>();
  if (arr.size() < 2) return std::unexpected(invalid_length_error(arr.size(), kPairExpectation));
  FieldRevision r;
  r.handle = TMBL_TRY(read_uuid(arr[0]));
  r.revision = TMBL_TRY(read_uuid(arr[1]));
  if (arr.size() > 2) {
    return std::unexpected(invalid_length_error(arr.size(), "fewer elements in array"));
  }
  return r;
}

ReadResult<AiAttempt> read_attempt(const json::Value& value) {
  AiAttempt a;
  TMBL_TRY_VOID(read_record(value, kAttemptShape,
                            [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                              switch (i) {
                                case 0:
                                  a.request_id = TMBL_TRY(read_uuid(v));
                                  break;
                                case 1:
                                  a.connection_id = TMBL_TRY(read_uuid(v));
                                  break;
                                case 2:
                                  a.grant_id = TMBL_TRY(read_uuid(v));
                                  break;
                                case 3:
                                  a.args_mac = TMBL_TRY(read_digest32(v));
                                  break;
                                case 4:
                                  a.field_revisions = TMBL_TRY(read_field_revision_list(v));
                                  break;
                                case 5:
                                  a.expires_at_ms = TMBL_TRY(read_u64(v));
                                  break;
                                default:
                                  a.dispatch_claimed = TMBL_TRY(read_bool(v));
                                  break;
                              }
                              return {};
                            }));
  return a;
}

}  // namespace

std::string_view connection_approval_name(ConnectionApproval approval) noexcept {
  return kApprovalNames[static_cast<std::size_t>(approval)];
}

ReadResult<std::size_t> match_ai_state_field_name(std::string_view name) {
  return match_member(kStateMembers, name);
}
ReadResult<std::size_t> match_ai_connection_field_name(std::string_view name) {
  return match_member(kConnectionMembers, name);
}
ReadResult<std::size_t> match_ai_grant_field_name(std::string_view name) {
  return match_member(kGrantMembers, name);
}
ReadResult<std::size_t> match_ai_attempt_field_name(std::string_view name) {
  return match_member(kAttemptMembers, name);
}

ReadResult<std::vector<AiConnection>> read_ai_connection_list(const json::Value& value) {
  return read_vector<AiConnection>(value, read_connection);
}

ReadResult<std::vector<AiGrant>> read_ai_grant_list(const json::Value& value) {
  return read_vector<AiGrant>(value, read_grant);
}

ReadResult<std::vector<AiAttempt>> read_ai_attempt_list(const json::Value& value) {
  return read_vector<AiAttempt>(value, read_attempt);
}

ReadResult<std::vector<FieldRevision>> read_field_revision_list(const json::Value& value) {
  return read_vector<FieldRevision>(value, read_field_revision);
}

ReadResult<AiState> read_ai_state(const json::Value& value) {
  AiState state;
  TMBL_TRY_VOID(
      read_record(value, kStateShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            state.connections = TMBL_TRY(read_ai_connection_list(v));
            break;
          case 1:
            state.approvals = TMBL_TRY(read_ai_grant_list(v));
            break;
          default:
            state.attempts = TMBL_TRY(read_ai_attempt_list(v));
            break;
        }
        return {};
      }));
  return state;
}

void write_ai_connection_json(json::Writer& out, const AiConnection& c) {
  out.begin_object();
  write_json_uuid_field(out, "id", c.id);
  write_json_string_field(out, "client_name", c.client_name);
  write_json_string_field(out, "device_id", c.device_id);
  write_json_uuid_field(out, "vault_id", c.vault_id);
  write_json_digest_field(out, "credential_digest", c.credential_digest);
  out.key("host");
  if (c.host) {
    out.begin_object();
    write_json_string_field(out, "kind", c.host->kind);
    write_json_string_field(out, "location", c.host->location);
    out.end_object();
  } else {
    out.null();
  }
  write_json_string_field(out, "approval", connection_approval_name(c.approval));
  out.end_object();
}

void write_ai_grant_json(json::Writer& out, const AiGrant& g) {
  out.begin_object();
  write_json_uuid_field(out, "id", g.id);
  write_json_uuid_field(out, "field_id", g.field_id);
  write_json_uuid_field(out, "field_revision", g.field_revision);
  write_json_u32_field(out, "operation_version", g.operation_version);
  write_operation_scope_field(out, g.scope);
  write_json_optional_u64_field(out, "expires_at_ms", g.expires_at_ms);
  write_json_optional_digest_field(out, "one_shot_args_mac", g.one_shot_args_mac);
  write_json_bool_field(out, "consumed", g.consumed);
  write_json_bool_field(out, "auto", g.auto_approved);
  write_json_bool_field(out, "revoked", g.revoked);
  out.end_object();
}

void write_field_revision_json(json::Writer& out, const FieldRevision& revision) {
  out.begin_array();
  write_json_uuid(out, revision.handle);
  write_json_uuid(out, revision.revision);
  out.end_array();
}

void write_ai_attempt_json(json::Writer& out, const AiAttempt& a) {
  out.begin_object();
  write_json_uuid_field(out, "request_id", a.request_id);
  write_json_uuid_field(out, "connection_id", a.connection_id);
  write_json_uuid_field(out, "grant_id", a.grant_id);
  write_json_digest_field(out, "args_mac", a.args_mac);
  out.key("field_revisions");
  out.begin_array();
  for (const auto& r : a.field_revisions) write_field_revision_json(out, r);
  out.end_array();
  write_json_u64_field(out, "expires_at_ms", a.expires_at_ms);
  write_json_bool_field(out, "dispatch_claimed", a.dispatch_claimed);
  out.end_object();
}

void write_ai_state_json(json::Writer& out, const AiState& state) {
  out.begin_object();
  out.key("connections");
  out.begin_array();
  for (const auto& c : state.connections) write_ai_connection_json(out, c);
  out.end_array();
  out.key("approvals");
  out.begin_array();
  for (const auto& g : state.approvals) write_ai_grant_json(out, g);
  out.end_array();
  out.key("attempts");
  out.begin_array();
  for (const auto& a : state.attempts) write_ai_attempt_json(out, a);
  out.end_array();
  out.end_object();
}

}  // namespace tamberlyn::vault
