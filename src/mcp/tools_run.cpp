// The run tools: a program run with values through carriers, its end, and its result (which
// tamberlyn_send's outcome also comes back through).

#include "mcp/tool_family.h"

#include <algorithm>

#include "ai/request_validation.h"

namespace tamberlyn::mcp {

namespace {

using K = MemberKind;
using D = MemberDefault;

constexpr std::string_view kGroupEnvName = "TMBL_GROUP";
constexpr std::uint64_t kDefaultResultWaitSeconds = 30;

constexpr std::string_view kRunDescription =
    "Runs a command that requires a value. Tamberlyn launches the executable directly and "
    "supplies values only through carriers: env (the value as-is in an environment variable) "
    "\u00b7 file (temporary file path) \u00b7 proxy (the process receives a fake token; "
    "Tamberlyn replaces it with the real value only for requests to hosts; for server API "
    "tokens used with a CLI). Linux has no SSH agent carrier: give an SSH key through file. The "
    "AI never receives the value. For "
    "multiple keys, add items and variable names in bindings. A new target (executable, folder, "
    "variable name) needs a human approval card. Local calls wait up to 45 seconds: approval "
    "during that wait can return ACCEPTED directly, without exposing an intermediate "
    "APPROVAL_REQUIRED. ACCEPTED alone does not identify manual, existing, or automatic "
    "approval. If APPROVAL_REQUIRED returns, wait for the user to allow the card, then resend "
    "the same request_id. If approval is DENIED, do not retry automatically. Only when the user "
    "explicitly asks to try again, omit request_id for a fresh request and a new approval "
    "decision. Arguments can change on every run independently of approval. Put ACCEPTED's "
    "request_id into tamberlyn_result as attempt_id to receive the exit code and value-redacted "
    "logs. If the command outputs a value, its log is withheld (log_withheld); fix the command "
    "so it does not output the value and retry.";

constexpr std::string_view kStopDescription =
    "Ends the run started by tamberlyn_run(session=true). Receive the final log with "
    "tamberlyn_result.";

constexpr std::string_view kResultDescription =
    "Checks a task's status by passing the receipt's request_id as attempt_id. tamberlyn_run "
    "returns tool_result: exit code, duration, and value-redacted logs. For a session "
    "(development server), returns running=true and logs so far. If the command output a value, "
    "log_withheld is true and only withheld_reason is returned instead of logs (the user can "
    "view it in Tamberlyn's Recent runs). Set wait_seconds to wait up to that many seconds "
    "(maximum 60) for a result. This query does not run the task again. tamberlyn_send returns "
    "send_result. CHECK_REQUIRED means the result is unknown; repeating with a new request may "
    "duplicate the task.";

constexpr MemberDecl kRunBindingMembers[] = {
    {.name = "field_id", .kind = K::Text, .required = true, .read = arg<&RunBinding::field_id>},
    {.name = "env_name",
     .kind = K::Text,
     .required = true,
     .description = "Environment variable name to receive the value. SSH_AUTH_SOCK is reserved: "
                    "Linux has no SSH agent carrier.",
     .read = arg<&RunBinding::env_name>},
    {.name = "carrier",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description =
         "Carrier: env (default, value as-is) \u00b7 file (temporary file path; also for SSH keys, "
         "as Linux has no SSH agent carrier) \u00b7 proxy (fake token; Tamberlyn replaces it with "
         "the real value only for requests to hosts).",
     .read = arg<&RunBinding::carrier>},
    {.name = "hosts",
     .kind = K::TextList,
     .default_value = D::EmptyList,
     .description =
         R"(Host where the proxy carrier may insert the value (for example, ["api.github.com"] or ["api.vercel.com"]). Wildcards and IP addresses are not accepted.)",
     .read = arg<&RunBinding::hosts>},
};

}  // namespace

const RecordDecl kRunBindingDecl{"RunBinding", kRunBindingMembers};

namespace {

constexpr MemberDecl kRunArgsMembers[] = {
    {.name = "field_id",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description = "ID from tamberlyn_fields. Must be a text item with AI access enabled. Omit "
                    "it when using group.",
     .read = arg<&RunArgs::field_id>},
    {.name = "group",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description =
         "record_id from tamberlyn_fields. When provided, all AI-enabled items in that group are "
         "injected as environment variables named after the item names (uppercase and "
         "underscores) (for groups imported from .env). Items bound to send are excluded.",
     .read = arg<&RunArgs::group>},
    {.name = "session",
     .kind = K::Boolean,
     .default_value = D::False,
     .description =
         "Set true for a long-running command (development server or watch). Returns ACCEPTED "
         "immediately and tamberlyn_result returns running logs (running=true). Use "
         "tamberlyn_stop to end it.",
     .read = arg<&RunArgs::session>},
    {.name = "program",
     .kind = K::Text,
     .required = true,
     .description =
         "Absolute path to the executable. On Linux it is launched directly, without a shell or "
         "WSL; a script needs its #! line and execute permission. For other scripts (.py, .js, "
         "etc.), use the interpreter as program and put the script path in args.",
     .read = arg<&RunArgs::program>},
    {.name = "args",
     .kind = K::TextList,
     .default_value = D::EmptyList,
     .description =
         "Arguments for this run. Do not put value placeholders in them (values are supplied "
         "only through environment variables). Arguments can change on every run independently "
         "of approval.",
     .read = arg<&RunArgs::args>},
    {.name = "cwd",
     .kind = K::Text,
     .required = true,
     .description = "Absolute path to the working directory.",
     .read = arg<&RunArgs::cwd>},
    {.name = "env_name",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description = "Environment variable name for the value (uppercase, digits, and "
                    "underscores). Omit it when using group.",
     .read = arg<&RunArgs::env_name>},
    {.name = "request_id", .kind = K::TextOrNull, .description = kRequestIdRetryDescription,
     .read = arg<&RunArgs::request_id>},
    {.name = "bindings",
     .kind = K::RecordList,
     .description =
         R"(Additional items to inject in the same run (maximum 64): [{"field_id": "...", "env_name": "OTHER_KEY", "carrier": "proxy", "hosts": ["api.github.com"]}]. Each item may use a separate carrier, and they are approved together on one approval card.)",
     .items = &kRunBindingDecl,
     .read = arg<&RunArgs::bindings>},
    {.name = "carrier",
     .kind = K::TextOrNull,
     .default_value = D::Null,
     .description =
         "Carrier for the primary item: env (default), file, or proxy (Linux has no SSH agent "
         "carrier; give an SSH key through file). Use proxy with the API host in hosts when using "
         "a server API token with a CLI (gh, vercel, npm, etc.). The value then does not enter the "
         "process. Tools that do not follow proxies (AWS CLI, docker login) can use only env.",
     .read = arg<&RunArgs::carrier>},
    {.name = "hosts",
     .kind = K::TextList,
     .default_value = D::EmptyList,
     .description = "Host list where the value may be inserted when carrier=proxy (lowercase "
                    "exact host names; wildcards and IP addresses are not allowed).",
     .read = arg<&RunArgs::hosts>},
};

constexpr MemberDecl kStopArgsMembers[] = {
    {.name = "attempt_id",
     .kind = K::Text,
     .required = true,
     .description = "request_id from tamberlyn_run(session=true).",
     .read = arg<&StopArgs::attempt_id>},
};

constexpr MemberDecl kResultArgsMembers[] = {
    {.name = "attempt_id", .kind = K::Text, .required = true, .read = arg<&ResultArgs::attempt_id>},
    {.name = "wait_seconds",
     .kind = K::U64OrNull,
     .default_value = D::Null,
     .description =
         "If the result is not ready, wait this many seconds (maximum 60, default 30) before "
         "responding. Use this for long-running work such as builds.",
     .read = arg<&ResultArgs::wait_seconds>},
};

}  // namespace

const RecordDecl kRunArgsDecl{"RunArgs", kRunArgsMembers};
const RecordDecl kStopArgsDecl{"StopArgs", kStopArgsMembers};
const RecordDecl kResultArgsDecl{"ResultArgs", kResultArgsMembers};

ArgsResult<RunArgs> parse_run_args(const json::Value& arguments,
                                   std::span<const std::string> repeated_keys) {
  return read_args<RunArgs>(arguments, kRunArgsDecl, kRootPointer, ReadContext{repeated_keys});
}

ArgsResult<StopArgs> parse_stop_args(const json::Value& arguments,
                                     std::span<const std::string> repeated_keys) {
  return read_args<StopArgs>(arguments, kStopArgsDecl, kRootPointer, ReadContext{repeated_keys});
}

ArgsResult<ResultArgs> parse_result_args(const json::Value& arguments,
                                         std::span<const std::string> repeated_keys) {
  return read_args<ResultArgs>(arguments, kResultArgsDecl, kRootPointer,
                              ReadContext{repeated_keys});
}

json::Value build_run_binding_schema() { return object_schema(kRunBindingDecl); }

json::Value build_run_bindings_schema() {
  return member_schema({.name = "bindings", .kind = K::RecordList, .items = &kRunBindingDecl});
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
  // No distribution is ever named: a Linux program runs where the bridge runs, also when that
  // is inside a WSL distribution (TAMBERLYN_WSL_DISTRO and WSL_DISTRO_NAME are not read).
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
  const broker::ExecutionCommand command{broker::RunCommand{field_id, std::move(tool)}};
  return format_receipt_text(
      await_approval(ctx, command, call_broker_blocking(ctx, command, request_id)));
}

std::string tamberlyn_stop(const StopArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> attempt_id = parse_uuid(args.attempt_id);
  if (!attempt_id) return refusal();
  return send_command(ctx, {broker::StopCommand{*attempt_id}});
}

std::string tamberlyn_result(const ResultArgs& args, const ToolCallContext& ctx) {
  const std::optional<Uuid> attempt_id = parse_uuid(args.attempt_id);
  if (!attempt_id) return refusal();
  const std::uint64_t wait_seconds =
      std::min(args.wait_seconds.value_or(kDefaultResultWaitSeconds), kMaxWaitSeconds);
  const MonoTime deadline = ctx.clock->now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    broker::ExecutionReceipt reply = call_broker_blocking(
        ctx, {broker::ResultCommand{*attempt_id, remaining_wait_ms(ctx, deadline)}});
    // A session run reports its running logs at once.
    const bool running = reply.tool_result && reply.tool_result->running;
    if (reply.code != ai::BrokerStatusCode::Ok || !is_pending(reply) || running ||
        ctx.clock->now() >= deadline || ctx.cancel.cancelled()) {
      return format_receipt_text(reply);
    }
  }
}

void add_run_tools(ToolRouter& t) {
  using P = AnnotationProfile;
  add_tool(t, "tamberlyn_run", kRunDescription, cached_input_schema(kRunArgsDecl), P::Acting,
           handler<RunArgs>(&parse_run_args, &tamberlyn_run));
  add_tool(t, "tamberlyn_stop", kStopDescription, cached_input_schema(kStopArgsDecl), P::Acting,
           handler<StopArgs>(&parse_stop_args, &tamberlyn_stop));
  add_tool(t, "tamberlyn_result", kResultDescription, cached_input_schema(kResultArgsDecl),
           P::Query, handler<ResultArgs>(&parse_result_args, &tamberlyn_result));
}

}  // namespace tamberlyn::mcp
