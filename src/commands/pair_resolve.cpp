#include "commands/pair_resolve.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/args.h"
#include "commands/frame.h"
#include "commands/pair_merge.h"
#include "commands/state.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

std::optional<std::string_view> pair_choice_text(const json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const json::Value::string_t&>();
  return std::string_view(text.data(), text.size());
}

}  // namespace

std::optional<pair::MergeChoices> read_merge_choices(const json::Value& choices) {
  if (!choices.is_array()) return std::nullopt;
  pair::MergeChoices out;
  for (const json::Value& entry : choices) {
    if (!entry.is_array() || entry.size() != 2) return std::nullopt;
    std::optional<Uuid> id = uuid_from_json(entry[0]);
    std::optional<std::string_view> text = pair_choice_text(entry[1]);
    if (!id || !text) return std::nullopt;
    out.insert_or_assign(*id, *text == "there");
  }
  return out;
}

SecretString write_pair_merge_reply(const Uuid& transfer_id, bool adopted, bool peer_notified,
                                    const pair::MergeOutcome& outcome) {
  SecretString out("{\"transfer_id\":");
  json::append_string_literal(out, transfer_id.to_string());
  out.append(adopted ? ",\"adopted\":true" : ",\"adopted\":false");
  out.append(peer_notified ? ",\"peer_notified\":true" : ",\"peer_notified\":false");
  out.append(",\"added\":");
  out.append(std::to_string(outcome.added));
  out.append(",\"updated\":");
  out.append(std::to_string(outcome.updated));
  out.append(",\"removed\":");
  out.append(std::to_string(outcome.removed));
  out.append(",\"conflicts\":[");
  bool first = true;
  for (const pair::PairConflict& conflict : outcome.conflicts) {
    if (!first) out.push_back(',');
    first = false;
    out.append("{\"id\":");
    json::append_string_literal(out, conflict.id.to_string());
    out.append(",\"kind\":");
    json::append_string_literal(out, pair::pair_conflict_kind_name(conflict.kind));
    out.append(",\"here\":");
    json::append_string_literal(out, conflict.here);
    out.append(",\"there\":");
    json::append_string_literal(out, conflict.there);
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

CommandReply pair_resolve(const AppHandle& app, AppState& state, const Uuid& transfer_id,
                          const pair::MergeChoices& choices,
                          std::span<const std::uint8_t> password) {
  std::optional<PendingPairResolution> record;
  {
    auto pending = state.pending_pair.lock();
    if (!pending) return std::unexpected(std::string(kPairStateReadText));
    if (!**pending || (**pending)->transfer_id != transfer_id || !(**pending)->received) {
      return std::unexpected(std::string(kPairNothingToResolveText));
    }
    record = ***pending;
  }
  PairCancelFlag cancel_flag;
  {
    auto slot = state.pair_transfer.lock();
    if (!slot) return std::unexpected(std::string(kPairSlotCheckText));
    if (!**slot || (**slot)->transfer_id != transfer_id) {
      return std::unexpected(std::string(kPairCancelledText));
    }
    cancel_flag = (**slot)->cancel_flag;
  }
  const PairGuardContext guard{cancel_flag, state, app, state.session_generation.load()};

  auto merged = run_in_frame(
      app, state, [&](vault::VaultManager& manager) -> std::expected<MergeOutcome, CommandError> {
        if (auto access = vault::check_vault_access_and_touch(manager); !access) {
          return std::unexpected(std::move(access).error());
        }
        const vault::VaultError locked(vault::VaultErrorKind::Locked);
        // Locked since the conflicts were found: the record belongs to another session.
        if (manager.lock_epoch != record->lock_epoch) return std::unexpected(locked);
        auto pending = state.pending_pair.lock();
        if (!pending || !**pending || (**pending)->transfer_id != transfer_id) {
          return std::unexpected(locked);
        }
        auto outcome = merge_received_vault(manager, record->peer, *record->received, password,
                                            record->base, choices, guard, record->conflicts);
        if (!outcome) return std::unexpected(std::move(outcome).error());
        if (outcome->conflicts.empty()) {
          (*pending)->reset();
        } else {
          (**pending)->conflicts = outcome->conflicts;
        }
        return std::move(*outcome);
      });
  record.reset();
  if (!merged) return std::unexpected(std::move(merged).error());
  (void)emit_app_event(app, kRecordsChangedEvent);
  return write_pair_merge_reply(transfer_id, false, true, *merged);
}

CommandReply pair_resolve_command(CommandCall& call) {
  const Uuid transfer_id = call.args.uuid("transferId");
  const SecretBytes password = call.args.take_secret("password");
  std::optional<pair::MergeChoices> choices = read_merge_choices(call.args.json("choices"));
  if (!choices) {
    return std::unexpected(
        invalid_argument_text(call.name, "choices", "expected a list of [id, choice] pairs"));
  }
  return pair_resolve(call.app, call.state, transfer_id, *choices, password.span());
}

}  // namespace tamberlyn::commands
