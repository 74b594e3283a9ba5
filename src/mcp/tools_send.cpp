// The send tool: an HTTPS request with the value inserted, and the wait for its response.

#include "mcp/tool_family.h"

#include <algorithm>

#include "ai/request_validation.h"

namespace tamberlyn::mcp {

namespace {

using K = MemberKind;
using D = MemberDefault;

constexpr std::string_view kSendDescription =
    "Sends an HTTPS request with the value inserted into its header, body, or URL and returns "
    "the response. Use {{tmbl}} where the value goes (for example, the Authorization header "
    "value \"Bearer {{tmbl}}\"). The AI never receives the value, and the value never reaches "
    "the AI's code. Use this tool for server API tokens and secrets (not run). A new service "
    "(the URL's host) needs human approval. Local calls wait up to 45 seconds and can return the "
    "accepted or completed result directly after approval; that does not prove automatic "
    "approval. If APPROVAL_REQUIRED returns, wait for the user to allow the card, then resend "
    "the same request_id. If approval is DENIED, stop. Only if the user explicitly asks to try "
    "again, omit request_id to request a fresh approval decision. Approval is bound to the "
    "service's host set, so different paths or methods of the same service do not require "
    "approval again. The response is returned as send_result(status \u00b7 content_type \u00b7 "
    "body); any part of the value returned in the response is redacted. Redirects are not "
    "followed; only https on port 443 is allowed.";

constexpr MemberDecl kSendHeaderMembers[] = {
    {.name = "name", .kind = K::Text, .required = true, .read = arg<&SendHeader::name>},
    {.name = "value", .kind = K::Text, .required = true, .read = arg<&SendHeader::value>},
};

}  // namespace

const RecordDecl kSendHeaderDecl{"SendHeader", kSendHeaderMembers};

namespace {

constexpr MemberDecl kSendArgsMembers[] = {
    {.name = "field_id",
     .kind = K::Text,
     .required = true,
     .description = "ID from tamberlyn_fields. Must be a text item with AI access enabled.",
     .read = arg<&SendArgs::field_id>},
    {.name = "method",
     .kind = K::Text,
     .required = true,
     .description = "GET \u00b7 POST \u00b7 PUT \u00b7 PATCH \u00b7 DELETE \u00b7 HEAD",
     .read = arg<&SendArgs::method>},
    {.name = "url",
     .kind = K::Text,
     .required = true,
     .description =
         "Absolute https:// URL. Use {{tmbl}} where the value goes, including in the query.",
     .read = arg<&SendArgs::url>},
    {.name = "headers",
     .kind = K::RecordList,
     .description = R"(Header list. Use {{tmbl}} where the value goes (for example, Authorization: "Bearer {{tmbl}}").)",
     .items = &kSendHeaderDecl,
     .read = arg<&SendArgs::headers>},
    {.name = "body",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description = "Optional body. Use {{tmbl}} where the value goes.",
     .read = arg<&SendArgs::body>},
    {.name = "request_id", .kind = K::TextOrNull, .description = kRequestIdRetryDescription,
     .read = arg<&SendArgs::request_id>},
    {.name = "wait_seconds",
     .kind = K::U64OrNull,
     .default_value = D::Null,
     .description =
         "Time to wait for the response in seconds (maximum 60). Defaults to 60.",
     .read = arg<&SendArgs::wait_seconds>},
};

}  // namespace

const RecordDecl kSendArgsDecl{"SendArgs", kSendArgsMembers};

ArgsResult<SendArgs> parse_send_args(const json::Value& arguments,
                                     std::span<const std::string> repeated_keys) {
  return read_args<SendArgs>(arguments, kSendArgsDecl, kRootPointer, ReadContext{repeated_keys});
}

json::Value build_send_header_schema() { return object_schema(kSendHeaderDecl); }

json::Value build_send_headers_schema() {
  return member_schema({.name = "headers", .kind = K::RecordList, .items = &kSendHeaderDecl});
}

std::string tamberlyn_send(const SendArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> field_id = parse_uuid(args.field_id);
  if (!field_id) return refusal();
  std::optional<Uuid> request_id;
  if (args.request_id) {
    request_id = parse_uuid(*args.request_id);
    if (!request_id || !is_time_ordered_request_id(*request_id)) return refusal();
  }
  ai::SendRequest request;
  request.method = args.method;
  std::transform(request.method.begin(), request.method.end(), request.method.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  request.url = args.url;
  for (const SendHeader& h : args.headers) request.headers.emplace_back(h.name, h.value);
  request.body = args.body;
  if (const auto message = ai::validate_send_request(request)) {
    return refusal(request_id, std::string(*message));
  }
  const broker::ExecutionCommand command{broker::SendCommand{*field_id, std::move(request)}};
  broker::ExecutionReceipt reply =
      await_approval(ctx, command, call_broker_blocking(ctx, command, request_id));
  if (reply.code != ai::BrokerStatusCode::Accepted) return format_receipt_text(reply);

  // The outcome wait: at least one result request, so an accepted send usually comes back
  // with its response. The assistant gets the newest result, named by the send's own id.
  const std::uint64_t wait_seconds =
      args.wait_seconds && *args.wait_seconds < kMaxWaitSeconds ? *args.wait_seconds
                                                                : kMaxWaitSeconds;
  const Uuid attempt_id = reply.request_id;
  const MonoTime deadline = ctx.clock->now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    reply = call_broker_blocking(
        ctx, {broker::ResultCommand{attempt_id, remaining_wait_ms(ctx, deadline)}});
    reply.request_id = attempt_id;
    if (reply.code != ai::BrokerStatusCode::Ok || !is_pending(reply) ||
        ctx.clock->now() >= deadline || ctx.cancel.cancelled()) {
      return format_receipt_text(reply);
    }
  }
}

void add_send_tools(ToolRouter& t) {
  add_tool(t, "tamberlyn_send", kSendDescription, cached_input_schema(kSendArgsDecl),
           AnnotationProfile::Acting, handler<SendArgs>(&parse_send_args, &tamberlyn_send));
}

}  // namespace tamberlyn::mcp
