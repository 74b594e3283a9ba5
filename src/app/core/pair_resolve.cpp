#include "app/core/pair_resolve.h"

#include <optional>
#include <string>
#include <utility>

#include "app/core/args.h"
#include "app/core/frame.h"
#include "app/core/pair_commands.h"
#include "app/core/pair_transfer.h"
#include "app/core/state.h"
#include "pair/adoption.h"
#include "pair/receive.h"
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
      app, state,
      [&](vault::VaultManager& manager) -> std::expected<pair::MergeOutcome, CommandError> {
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
        const bool same_vault =
            manager.envelope && manager.envelope->vault_id == record->received->envelope.vault_id;
        auto outcome = pair::merge_received_vault(manager, record->peer, *record->received,
                                                  password, record->base, choices,
                                                  pair_write_check(guard), record->conflicts);
        if (!outcome) {
          // The received vault was checked when it came: what does not open it is the password.
          if (same_vault && pair::is_restore_failure(outcome.error())) {
            return std::unexpected(CommandError(kPairResolvePasswordText));
          }
          return std::unexpected(std::move(outcome).error());
        }
        if (outcome->conflicts.empty()) {
          (*pending)->reset();
        } else {
          (**pending)->conflicts = outcome->conflicts;
        }
        store_pending_pair(manager, **pending ? &***pending : nullptr);
        return std::move(*outcome);
      });
  record.reset();
  if (!merged) return std::unexpected(std::move(merged).error());
  (void)emit_app_event(app, kRecordsChangedEvent);
  pair::PairAcceptResult reply;
  reply.transfer_id = transfer_id;
  reply.peer_notified = true;
  reply.added = merged->added;
  reply.updated = merged->updated;
  reply.removed = merged->removed;
  reply.conflicts = std::move(merged->conflicts);
  return pair::write_pair_accept_result(reply);
}

CommandReply pair_resolve_command(CommandCall& call, const Uuid& transfer_id,
                                  const json::Value& choices_json, SecretBytes password) {
  std::optional<pair::MergeChoices> choices = read_merge_choices(choices_json);
  if (!choices) {
    return std::unexpected(
        invalid_argument_text(call.name, "choices", "expected a list of [id, choice] pairs"));
  }
  return pair_resolve(call.app, call.state, transfer_id, *choices, password.span());
}

}  // namespace tamberlyn::commands
