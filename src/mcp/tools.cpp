#include "mcp/tools.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "ai/operation.h"
#include "ai/request_validation.h"
#include "broker/request.h"
#include "common/unicode.h"
#include "mcp/tool_args.h"

namespace tamberlyn::mcp {

namespace {

constexpr std::string_view kGroupEnvName = "TMBL_GROUP";
constexpr std::uint64_t kDefaultResultWaitSeconds = 30;
constexpr std::uint64_t kMaxWaitSeconds = 60;
constexpr std::uint64_t kMaxResultWaitMs = 15'000;

std::optional<Uuid> parse_uuid(const std::string& text) { return Uuid::parse(text); }

// An optional identifier: absent is fine, present must parse.
bool parse_optional_uuid(const std::optional<std::string>& text, std::optional<Uuid>& out) {
  if (!text) return true;
  out = parse_uuid(*text);
  return out.has_value();
}

std::string refusal(const std::optional<Uuid>& request_id = std::nullopt,
                    const std::optional<std::string>& detail = std::nullopt) {
  return format_receipt_text(refusal_receipt(request_id, detail));
}

std::string send(const ToolCallContext& ctx, broker::ExecutionCommand command,
                 const std::optional<Uuid>& request_id = std::nullopt) {
  return format_receipt_text(ctx.broker->call(command, ctx.connection_id, request_id));
}

}  // namespace

std::optional<std::string> process_getenv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<vault::Carrier> parse_carrier_name(const std::optional<std::string>& name) {
  if (!name) return vault::Carrier::Env;
  return vault::carrier_from_name(*name);
}

std::optional<std::string> read_wsl_distro_name(const std::optional<std::string>& tamberlyn_distro,
                                                const ToolCallContext& ctx) {
  if (tamberlyn_distro) return tamberlyn_distro;
  std::optional<std::string> name = ctx.getenv ? ctx.getenv("WSL_DISTRO_NAME") : std::nullopt;
  if (name && !unicode::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

bool is_time_ordered_request_id(const Uuid& id) noexcept {
  return id.version() == 7 && (id.bytes[8] & 0xC0) == 0x80;
}

std::string tamberlyn_projects(const ToolCallContext& ctx) {
  return send(ctx, {broker::ProjectsCommand{}});
}

std::string tamberlyn_project(const ProjectArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> project_id = parse_uuid(args.project_id);
  if (!project_id) return refusal();
  std::optional<Uuid> request_id;
  if (!parse_optional_uuid(args.request_id, request_id)) return refusal();
  return send(ctx, {broker::ProjectCommand{*project_id, args.operation}}, request_id);
}

std::string tamberlyn_shared_fields(const OperationsArgs& args, const ToolCallContext& ctx) {
  std::optional<Uuid> after;
  if (!parse_optional_uuid(args.after, after)) return refusal();
  std::optional<Uuid> request_id;
  if (!parse_optional_uuid(args.request_id, request_id)) return refusal();
  return send(ctx, {broker::SharedFieldsCommand{after}}, request_id);
}

std::string tamberlyn_read_shared_field(const SharedValueArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> field_id = parse_uuid(args.field_id);
  const std::optional<Uuid> revision = parse_uuid(args.revision);
  if (!field_id || !revision) return refusal();
  return send(ctx, {broker::SharedValueCommand{*field_id, *revision, args.offset}});
}

std::string tamberlyn_status(const ToolCallContext& ctx) {
  return ctx.broker->connection_check(ctx.connection_id, std::nullopt, false);
}

std::string tamberlyn_fields(const FieldsArgs& args, const ToolCallContext& ctx) {
  std::optional<Uuid> request_id;
  if (!parse_optional_uuid(args.request_id, request_id)) return refusal();
  return ctx.broker->connection_check(ctx.connection_id, request_id, true);
}

std::string tamberlyn_operations(const OperationsArgs& args, const ToolCallContext& ctx) {
  // The request id only correlates the caller's query; it is not sent.
  std::optional<Uuid> after;
  if (!parse_optional_uuid(args.after, after)) return refusal();
  return send(ctx, {broker::OperationsCommand{after}});
}

std::string tamberlyn_run(const RunArgs& args, const ToolCallContext& ctx) {
  std::optional<Uuid> group;
  if (!parse_optional_uuid(args.group, group)) return refusal();
  Uuid field_id;  // nil for a group run
  std::string env_name;
  if (group) {
    if (args.field_id || args.env_name) return refusal();
    env_name = kGroupEnvName;
  } else {
    if (!args.field_id || !args.env_name) return refusal();
    const std::optional<Uuid> field = parse_uuid(*args.field_id);
    if (!field) return refusal();
    field_id = *field;
    env_name = *args.env_name;
  }
  std::optional<Uuid> request_id;
  if (args.request_id) {
    request_id = parse_uuid(*args.request_id);
    // The caller's text is not echoed: the refusal gets an id of its own.
    if (!request_id || !is_time_ordered_request_id(*request_id)) return refusal();
  }

  broker::ToolRequest tool;
  for (const RunBinding& b : args.bindings) {
    const std::optional<Uuid> bound = parse_uuid(b.field_id);
    const std::optional<vault::Carrier> carrier = parse_carrier_name(b.carrier);
    if (!bound || !carrier) return refusal(request_id);
    tool.bindings.push_back(vault::ToolBinding{*bound, b.env_name, *carrier, b.hosts});
  }
  if (!args.program.empty() && args.program.front() == '/') {
    std::optional<std::string> own = ctx.getenv ? ctx.getenv("TAMBERLYN_WSL_DISTRO") : std::nullopt;
    if (own && !unicode::is_valid_utf8(*own)) own.reset();
    std::optional<std::string> distro = read_wsl_distro_name(own, ctx);
    if (distro && !distro->empty()) tool.distro = std::move(distro);
  }
  const std::optional<vault::Carrier> carrier = parse_carrier_name(args.carrier);
  if (!carrier) return refusal(request_id);

  tool.program = args.program;
  tool.args = args.args;
  tool.cwd = args.cwd;
  tool.env_name = std::move(env_name);
  tool.session = args.session;
  tool.group = group;
  tool.carrier = *carrier;
  tool.hosts = args.hosts;

  vault::ToolSpec spec;
  spec.program = tool.program;
  spec.distro = tool.distro;
  spec.cwd = tool.cwd;
  spec.env_name = tool.env_name;
  spec.bindings = tool.bindings;
  spec.carrier = tool.carrier;
  spec.hosts = tool.hosts;
  if (const auto message = ai::validate_tool_spec(spec, tool.args)) {
    return refusal(request_id, std::string(*message));
  }
  return send(ctx, {broker::RunCommand{field_id, std::move(tool)}}, request_id);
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
  return send(ctx, {broker::SendCommand{*field_id, std::move(request)}}, request_id);
}

std::string tamberlyn_stop(const StopArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> attempt_id = parse_uuid(args.attempt_id);
  if (!attempt_id) return refusal();
  return send(ctx, {broker::StopCommand{*attempt_id}});
}

std::string tamberlyn_result(const ResultArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> attempt_id = parse_uuid(args.attempt_id);
  if (!attempt_id) return refusal();
  const std::uint64_t wait_seconds =
      std::min(args.wait_seconds.value_or(kDefaultResultWaitSeconds), kMaxWaitSeconds);
  const std::uint64_t wait_ms = std::min(wait_seconds * 1000, kMaxResultWaitMs);
  return send(ctx, {broker::ResultCommand{*attempt_id, wait_ms}});
}

}  // namespace tamberlyn::mcp
