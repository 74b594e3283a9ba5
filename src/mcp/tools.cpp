#include "mcp/tools.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "ai/operation.h"
#include "ai/request_validation.h"
#include "broker/request.h"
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

std::string send(const ToolCallContext& ctx, const broker::ExecutionCommand& command,
                 const std::optional<Uuid>& request_id = std::nullopt) {
  return format_receipt_text(call_broker_blocking(ctx, command, request_id));
}

broker::ExecutionReceipt unavailable(const Uuid& request_id) {
  broker::ExecutionReceipt receipt;
  receipt.request_id = request_id;
  receipt.code = ai::BrokerStatusCode::Unavailable;
  return receipt;
}

// The hand-over from an exchange to the call waiting for it. The exchange's side marks it done
// when it is released, run or not (a pool that shuts down drops queued work).
template <class T>
struct ExchangeSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool done = false;

  void finish(std::optional<T> v) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      value = std::move(v);
      done = true;
    }
    changed.notify_all();
  }
};

template <class T>
struct SlotFinisher {
  std::shared_ptr<ExchangeSlot<T>> slot;
  explicit SlotFinisher(std::shared_ptr<ExchangeSlot<T>> s) : slot(std::move(s)) {}
  SlotFinisher(const SlotFinisher&) = delete;
  SlotFinisher& operator=(const SlotFinisher&) = delete;
  ~SlotFinisher() { slot->finish(std::nullopt); }
};

// How often a waiting call looks at its cancel token.
constexpr std::chrono::milliseconds kCancelPoll{20};

// Runs `work` (which must own what it touches) on the exchange pool and waits for it while the
// call is not cancelled; none when cancelled, refused by the pool, or the work threw. Without a
// pool, on this thread.
template <class T>
std::optional<T> on_exchange_pool(const ToolCallContext& ctx, std::function<T()> work) {
  if (ctx.cancel.cancelled()) return std::nullopt;
  if (!ctx.exchanges) {
    try {
      return work();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  auto slot = std::make_shared<ExchangeSlot<T>>();
  auto finisher = std::make_shared<SlotFinisher<T>>(slot);
  const bool taken = ctx.exchanges->spawn_blocking([finisher, work = std::move(work)]() {
    std::optional<T> value;
    try {
      value = work();
    } catch (const std::exception&) {
    }
    finisher->slot->finish(std::move(value));
  });
  finisher.reset();  // the task's copy (if taken) is the only one left
  if (!taken) return std::nullopt;
  std::unique_lock lock(slot->mutex);
  while (!slot->changed.wait_for(lock, kCancelPoll, [&] { return slot->done; })) {
    // Abandoned: the exchange ends on its own and its result is dropped with the slot.
    if (ctx.cancel.cancelled()) return std::nullopt;
  }
  return std::move(slot->value);
}

// The connection check on the exchange pool; a lost one is UNAVAILABLE.
std::string connection_check(const ToolCallContext& ctx, const std::optional<Uuid>& request_id,
                             bool request_approval) {
  const Uuid id = request_id.value_or(Uuid::v4());
  std::optional<std::string> text = on_exchange_pool<std::string>(
      ctx, [broker = ctx.broker, connection_id = ctx.connection_id, id, request_approval] {
        return broker->connection_check(connection_id, id, request_approval);
      });
  if (text) return std::move(*text);
  return format_agent_receipt_text(broker::make_agent_error_receipt(
      id, request_approval ? broker::AgentAction::List : broker::AgentAction::Status,
      broker::AgentStatusCode::Unavailable));
}

bool pause(const ToolCallContext& ctx, std::chrono::milliseconds duration) {
  if (ctx.sleep) return ctx.sleep(duration);
  return ctx.cancel.sleep_for(duration);
}

// Whole milliseconds left until `deadline`, rounded down, 0 once it has passed, at most 15 s.
std::uint64_t remaining_wait_ms(const ToolCallContext& ctx, MonoTime deadline) {
  const MonoTime now = ctx.clock->now();
  if (now >= deadline) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  return std::min(static_cast<std::uint64_t>(left), kMaxResultWaitMs);
}

bool is_pending(const broker::ExecutionReceipt& receipt) {
  return receipt.outcome && *receipt.outcome == broker::ExecutionOutcome::Pending;
}

// The approval wait of runs and sends: the same command resent every 3 s, under the id of the
// last reply, while the user has not decided.
broker::ExecutionReceipt await_approval(const ToolCallContext& ctx,
                                        const broker::ExecutionCommand& command,
                                        broker::ExecutionReceipt reply) {
  if (reply.code != ai::BrokerStatusCode::ApprovalRequired) return reply;
  const MonoTime deadline = ctx.clock->now() + kApprovalWait;
  while (reply.code == ai::BrokerStatusCode::ApprovalRequired) {
    if (ctx.clock->now() >= deadline) break;
    if (!pause(ctx, kApprovalResendInterval) || ctx.cancel.cancelled()) break;
    const Uuid request_id = reply.request_id;
    reply = call_broker_blocking(ctx, command, request_id);
  }
  return reply;
}

}  // namespace

broker::ExecutionReceipt call_broker_blocking(const ToolCallContext& ctx,
                                              const broker::ExecutionCommand& command,
                                              const std::optional<Uuid>& request_id) {
  const Uuid fallback = request_id.value_or(Uuid::v4());
  std::optional<broker::ExecutionReceipt> receipt = on_exchange_pool<broker::ExecutionReceipt>(
      ctx, [broker = ctx.broker, command, connection_id = ctx.connection_id, request_id] {
        return broker->call(command, connection_id, request_id);
      });
  if (!receipt) return unavailable(fallback);
  return std::move(*receipt);
}

std::optional<vault::Carrier> parse_carrier_name(const std::optional<std::string>& name) {
  if (!name) return vault::Carrier::Env;
  return vault::carrier_from_name(*name);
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
  return connection_check(ctx, std::nullopt, false);
}

std::string tamberlyn_fields(const FieldsArgs& args, const ToolCallContext& ctx) {
  std::optional<Uuid> request_id;
  if (!parse_optional_uuid(args.request_id, request_id)) return refusal();
  return connection_check(ctx, request_id, true);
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

}  // namespace tamberlyn::mcp
