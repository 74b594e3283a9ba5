#include "ai/approval_request.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ai/request_validation.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/json_members.h"

namespace tamberlyn::ai {

namespace {

// Over the whole capacity: a shorter text may have held a longer one.
void wipe_text(std::string& text) noexcept {
  secure_wipe(text.data(), text.capacity());
  text.clear();
}

}  // namespace

void wipe_send_request(SendRequest& request) noexcept {
  wipe_text(request.method);
  wipe_text(request.url);
  for (auto& [name, value] : request.headers) {
    wipe_text(name);
    wipe_text(value);
  }
  request.headers.clear();
  if (request.body) wipe_text(*request.body);
  request.body.reset();
}

namespace {

void write_extra_field_json(json::Writer& out, const ApprovalExtraField& extra) {
  out.begin_object();
  json::write_json_uuid_field(out, "field_id", extra.field_id);
  json::write_json_string_field(out, "record", extra.record);
  json::write_json_string_field(out, "field", extra.field);
  json::write_json_string_field(out, "env_name", extra.env_name);
  vault::write_carrier_field(out, extra.carrier);
  json::write_json_string_list_field(out, "hosts", extra.hosts);
  out.end_object();
}

void write_approval_send_json(json::Writer& out, const ApprovalSend& send) {
  out.begin_object();
  json::write_json_string_list_field(out, "hosts", send.hosts);
  json::write_json_string_field(out, "method", send.method);
  json::write_json_string_field(out, "url", send.url);
  json::write_json_string_list_field(out, "value_headers", send.value_headers);
  json::write_json_bool_field(out, "value_in_body", send.value_in_body);
  json::write_json_bool_field(out, "value_in_url", send.value_in_url);
  out.end_object();
}

}  // namespace

std::optional<vault::OperationScope> approval_request_scope(const ApprovalRequest& request) {
  if (request.tool.has_value() == request.send.has_value()) return std::nullopt;
  if (request.tool) return vault::OperationScope::run(*request.tool);
  return vault::OperationScope::send(vault::OriginScope{request.send->hosts});
}

std::vector<Uuid> approval_request_field_ids(const ApprovalRequest& request) {
  std::vector<Uuid> ids;
  ids.reserve(request.extra_fields.size() + 1);
  ids.push_back(request.field_id);
  for (const ApprovalExtraField& extra : request.extra_fields) ids.push_back(extra.field_id);
  return ids;
}

void prune_expired_approval_requests(std::vector<ApprovalRequest>& queue, MonoTime now) {
  std::erase_if(queue, [now](const ApprovalRequest& request) {
    return now >= request.queued_at && now - request.queued_at >= kApprovalRequestLifetime;
  });
}

ApprovalRequest* find_identical_approval_request(std::vector<ApprovalRequest>& queue,
                                                 const ApprovalRequest& candidate) {
  const auto scope = approval_request_scope(candidate);
  if (!scope) return nullptr;
  for (ApprovalRequest& entry : queue) {
    if (entry.connection_id != candidate.connection_id || entry.field_id != candidate.field_id ||
        entry.lock_epoch != candidate.lock_epoch ||
        entry.field_revisions != candidate.field_revisions) {
      continue;
    }
    const auto entry_scope = approval_request_scope(entry);
    if (entry_scope && operation_scopes_equal(*entry_scope, *scope)) return &entry;
  }
  return nullptr;
}

std::size_t count_pending_approval_requests(const std::vector<ApprovalRequest>& queue,
                                            const Uuid& connection_id) {
  return static_cast<std::size_t>(
      std::count_if(queue.begin(), queue.end(), [&](const ApprovalRequest& request) {
        return request.connection_id == connection_id && request.status == ApprovalStatus::Pending;
      }));
}

std::optional<std::string_view> validate_send_input(OperationWireInput& input) {
  if (!input.is_send()) return std::nullopt;
  SendRequest& request = std::get<SendInput>(input.value).request;
  auto message = validate_send_request(request);
  if (message) wipe_send_request(request);
  return message;
}

std::expected<ApprovalPlan, std::string_view> plan_approval(
    const ApprovalRequest& request, bool once, std::optional<std::uint64_t> duration_ms) {
  auto scope = approval_request_scope(request);
  if (!scope) return std::unexpected(kApprovalCorruptMessage);

  ApprovalPlan plan;
  plan.scope = std::move(*scope);
  plan.field_ids = approval_request_field_ids(request);
  if (once) {
    if (request.tool) {
      plan.binding = OperationWireInput::run(request.args, request.session);
    } else if (request.send->request) {
      OperationWireInput input = OperationWireInput::send(*request.send->request);
      if (!validate_send_input(input)) plan.binding = std::move(input);
    }
    plan.duration_ms = duration_ms ? std::clamp<std::uint64_t>(*duration_ms, 1, kOnceApprovalMaxMs)
                                   : kOnceApprovalMaxMs;
  } else {
    plan.duration_ms = duration_ms;
  }
  return plan;
}

std::expected<std::optional<std::uint64_t>, vault::VaultError> approval_expiry(
    std::optional<std::uint64_t> duration_ms, std::uint64_t now_ms, std::uint64_t later_ms) {
  if (!duration_ms) return std::optional<std::uint64_t>();
  const auto refuse = [] {
    return std::unexpected(vault::VaultError::invalid_input(kApprovalExpiryMessage));
  };
  const std::uint64_t duration = *duration_ms;
  if (duration == 0 || duration > kMaxApprovalDurationMs ||
      now_ms > std::numeric_limits<std::uint64_t>::max() - duration) {
    return refuse();
  }
  const std::uint64_t expires = now_ms + duration;
  if (!(expires > later_ms) || expires - later_ms > kMaxApprovalDurationMs) return refuse();
  return std::optional<std::uint64_t>(expires);
}

void write_approval_request_json(json::Writer& out, const ApprovalRequest& request) {
  out.begin_object();
  json::write_json_uuid_field(out, "id", request.id);
  json::write_json_uuid_field(out, "connection_id", request.connection_id);
  json::write_json_string_field(out, "client_name", request.client_name);
  json::write_json_uuid_field(out, "field_id", request.field_id);
  json::write_json_string_field(out, "record", request.record);
  json::write_json_string_field(out, "field", request.field);
  out.key("extra_fields");
  out.begin_array();
  for (const ApprovalExtraField& extra : request.extra_fields) write_extra_field_json(out, extra);
  out.end_array();
  out.key("tool");
  if (request.tool) {
    vault::write_tool_spec_json(out, *request.tool);
  } else {
    out.null();
  }
  json::write_json_string_list_field(out, "args", request.args);
  out.key("send");
  if (request.send) {
    write_approval_send_json(out, *request.send);
  } else {
    out.null();
  }
  json::write_json_bool_field(out, "script_changed", request.script_changed);
  json::write_json_bool_field(out, "interpreter", request.interpreter);
  json::write_json_u64_field(out, "created_ms", request.created_ms);
  out.key("status");
  write_approval_status(out, request.status);
  out.end_object();
}

}  // namespace tamberlyn::ai
