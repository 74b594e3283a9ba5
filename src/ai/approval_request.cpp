#include "ai/approval_request.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ai/operation_json.h"
#include "ai/request_validation.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"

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

using json::Presence;

// The page's records are only written; their readers are never used.
constexpr json::Member<ApprovalExtraField> kExtraFieldMembers[] = {
    json::field<&ApprovalExtraField::field_id>("field_id", json::uuid),
    json::field<&ApprovalExtraField::record>("record", json::text),
    json::field<&ApprovalExtraField::field>("field", json::text),
    json::field<&ApprovalExtraField::env_name>("env_name", json::text),
    json::field<&ApprovalExtraField::carrier>("carrier", kCarrierName),
    json::field<&ApprovalExtraField::hosts>("hosts", json::text_list)};
constexpr json::Record<ApprovalExtraField> kExtraFieldRecord{"struct ApprovalExtraField",
                                                             kExtraFieldMembers};

// Without the stored request.
constexpr json::Member<ApprovalSend> kSendMembers[] = {
    json::field<&ApprovalSend::hosts>("hosts", json::text_list),
    json::field<&ApprovalSend::method>("method", json::text),
    json::field<&ApprovalSend::url>("url", json::text),
    json::field<&ApprovalSend::value_headers>("value_headers", json::text_list),
    json::field<&ApprovalSend::value_in_body>("value_in_body", json::boolean),
    json::field<&ApprovalSend::value_in_url>("value_in_url", json::boolean)};
constexpr json::Record<ApprovalSend> kSendRecord{"struct ApprovalSend", kSendMembers};

constexpr json::Member<ApprovalRequest> kRequestMembers[] = {
    json::field<&ApprovalRequest::id>("id", json::uuid),
    json::field<&ApprovalRequest::connection_id>("connection_id", json::uuid),
    json::field<&ApprovalRequest::client_name>("client_name", json::text),
    json::field<&ApprovalRequest::field_id>("field_id", json::uuid),
    json::field<&ApprovalRequest::record>("record", json::text),
    json::field<&ApprovalRequest::field>("field", json::text),
    json::field<&ApprovalRequest::extra_fields>("extra_fields",
                                                json::list(json::record<kExtraFieldRecord>)),
    json::field<&ApprovalRequest::tool>(
        "tool", json::nullable(json::custom<vault::write_tool_spec_json, nullptr>)),
    json::field<&ApprovalRequest::args>("args", json::text_list),
    json::field<&ApprovalRequest::send>("send", json::nullable(json::record<kSendRecord>)),
    json::field<&ApprovalRequest::script_changed>("script_changed", json::boolean),
    json::field<&ApprovalRequest::interpreter>("interpreter", json::boolean),
    json::field<&ApprovalRequest::created_ms>("created_ms", json::u64),
    json::field<&ApprovalRequest::status>("status", json::words<kApprovalStatusWords>)};
constexpr json::Record<ApprovalRequest> kRequestRecord{"struct ApprovalRequest", kRequestMembers};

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
  json::write_record(out, request, kRequestRecord);
}

}  // namespace tamberlyn::ai
