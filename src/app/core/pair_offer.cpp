#include "app/core/pair_offer.h"

#include <utility>

#include "app/core/frame.h"
#include "app/core/pair_host.h"
#include "app/core/pair_transfer.h"
#include "app/core/status.h"
#include "common/json.h"
#include "pair/offer.h"
#include "vault/file/envelope.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;

// The snapshot and what the offer keeps of the vault, under the vault mutex in the frame.
std::expected<pair::OfferSnapshot, std::string> prepare_offer_snapshot(
    const AppHandle& app, AppState& state, const pair::PairEnvironment& environment) {
  return run_in_frame(
      app, state, [&](VaultManager& manager) -> std::expected<pair::OfferSnapshot, CommandError> {
        pair::OfferSnapshot out;
        out.lock_epoch = manager.lock_epoch;
        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now());
            !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        if (!manager.envelope) {
          return std::unexpected(CommandError(VaultError(VaultErrorKind::InvalidFormat)));
        }
        auto snapshot = pair::write_encrypted_snapshot(*manager.envelope);
        if (!snapshot) return std::unexpected(CommandError(std::move(snapshot).error()));
        out.file = std::move(*snapshot);
        auto json = vault::write_vault_envelope_json(*manager.envelope);
        if (!json) return std::unexpected(CommandError(std::move(json).error()));
        out.envelope_json = std::move(*json);
        out.vault_id = build_vault_status(manager).vault_id;
        if (!manager.session) {
          return std::unexpected(CommandError(VaultError(VaultErrorKind::Locked)));
        }
        for (const vault::MergePoint& point : manager.session->document.merge_points) {
          out.merge_bases.emplace_back(point.peer, point.at_ms);
        }
        auto device = pair_device_id(manager, environment);
        if (!device)
          return std::unexpected(CommandError(std::move(device).error()));
        out.device_id = std::move(*device);
        return out;
      });
}

SecretString code_reply(const std::string& shown) {
  json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(shown);
  w.end_object();
  return w.take();
}

}  // namespace

std::expected<SecretString, std::string> pair_start_offer(
    const AppHandle& app, AppState& state, const Uuid& transfer_id,
    const pair::PairEnvironment& environment) {
  const std::uint64_t generation = state.session_generation.load();
  auto prepared = prepare_offer_snapshot(app, state, environment);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  auto shown = pair::start_pair_offer(make_pair_host(app, real_pair_import(), environment),
                                      transfer_id, std::move(*prepared), generation, environment);
  if (!shown) return std::unexpected(std::move(shown).error());
  return code_reply(*shown);
}

}  // namespace tamberlyn::commands
