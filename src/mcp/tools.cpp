#include "mcp/tools.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "mcp/tool_family.h"

namespace tamberlyn::mcp {

namespace {

constexpr std::uint64_t kMaxResultWaitMs = 15'000;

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

bool pause(const ToolCallContext& ctx, std::chrono::milliseconds duration) {
  if (ctx.sleep) return ctx.sleep(duration);
  return ctx.cancel.sleep_for(duration);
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

std::optional<Uuid> parse_uuid(const std::string& text) { return Uuid::parse(text); }

bool parse_optional_uuid(const std::optional<std::string>& text, std::optional<Uuid>& out) {
  if (!text) return true;
  out = parse_uuid(*text);
  return out.has_value();
}

std::string refusal(const std::optional<Uuid>& request_id,
                    const std::optional<std::string>& detail) {
  return format_receipt_text(refusal_receipt(request_id, detail));
}

std::string send_command(const ToolCallContext& ctx, const broker::ExecutionCommand& command,
                         const std::optional<Uuid>& request_id) {
  return format_receipt_text(call_broker_blocking(ctx, command, request_id));
}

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

std::uint64_t remaining_wait_ms(const ToolCallContext& ctx, MonoTime deadline) {
  const MonoTime now = ctx.clock->now();
  if (now >= deadline) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  return std::min(static_cast<std::uint64_t>(left), kMaxResultWaitMs);
}

bool is_pending(const broker::ExecutionReceipt& receipt) {
  return receipt.outcome && *receipt.outcome == broker::ExecutionOutcome::Pending;
}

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

}  // namespace tamberlyn::mcp
