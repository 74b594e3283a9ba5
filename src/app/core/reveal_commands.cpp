#include "app/core/reveal_commands.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "app/core/frame.h"
#include "common/base64.h"
#include "common/crypto.h"
#include "common/json.h"
#include "records/reveal.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

constexpr std::size_t kRevealTokenBytes = 32;

bool reveal_token_equal(std::string_view a, std::string_view b) {
  return crypto::constant_time_equal(as_bytes(a), as_bytes(b));
}

SecretString reveal_json_string(std::string_view text) {
  SecretString out;
  json::append_string_literal(out, text);
  return out;
}

// Overwrites the page's copy of the grant, whatever the outcome.
struct WipeGrantText {
  SecretBytes& grant;
  ~WipeGrantText() { grant.clear(); }
};

// The reveal after an accepted redemption, in the command frame with the activity touch.
template <class Reveal>
CommandReply framed_reveal(CommandCall& call, const Uuid& handle, Reveal&& reveal) {
  auto value =
      run_in_frame(call.app, call.state,
                   [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                     if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
                       return std::unexpected(CommandError(std::move(gate).error()));
                     }
                     return as_command_result(reveal(manager, handle));
                   });
  if (!value) return std::unexpected(std::move(value).error());
  return reveal_json_string(*value);
}

template <class Reveal>
CommandReply reveal_with_grant(CommandCall& call, const Uuid& handle, SecretBytes grant,
                               Reveal&& reveal) {
  WipeGrantText wipe{grant};
  if (auto redeemed = redeem_reveal_grant(call.app, call.state, handle, grant.view()); !redeemed) {
    return std::unexpected(redeemed.error().text());
  }
  return framed_reveal(call, handle, std::forward<Reveal>(reveal));
}

}  // namespace

std::expected<SecretString, Refusal> issue_reveal_grant(UiSecurityState& security,
                                                        const Uuid& handle,
                                                        std::uint64_t lock_epoch, bool focused,
                                                        MonoTime now) {
  if (!focused) return std::unexpected(kRevealFocusRequiredText);
  std::array<std::uint8_t, kRevealTokenBytes> raw{};
  if (::getentropy(raw.data(), raw.size()) != 0) {
    secure_wipe(raw.data(), raw.size());
    return std::unexpected(kRevealFocusRequiredText);
  }
  std::string encoded = base64_encode(raw, Base64Variant::UrlSafeNoPadding);
  secure_wipe(raw.data(), raw.size());
  SecretString token(encoded);
  drop_zeroizing_bytes(encoded);
  security.clear_grants();
  security.grants.emplace(
      token,
      RevealGrant{handle,
                  now + std::chrono::duration_cast<MonoTime::duration>(security.grant_lifetime),
                  lock_epoch});
  return token;
}

RevealRedemption redeem_reveal_token(UiSecurityState& security, const Uuid& handle,
                                     std::string_view token, std::uint64_t lock_epoch, bool focused,
                                     MonoTime now) {
  // Every entry is compared in full: the time taken says nothing about a near miss.
  bool used = false;
  for (const SecretString& spent : security.used_tokens) used |= reveal_token_equal(spent, token);
  if (used) return RevealRedemption::UsedBefore;
  auto found = security.grants.end();
  for (auto it = security.grants.begin(); it != security.grants.end(); ++it) {
    if (reveal_token_equal(it->first, token)) found = it;
  }
  if (found == security.grants.end()) return RevealRedemption::Unknown;

  const RevealGrant grant = found->second;
  auto node = security.grants.extract(found);
  security.used_tokens.insert(std::move(node.key()));
  secure_wipe(node.key().data(), node.key().size());
  if (security.used_tokens.size() > kMaxUsedRevealTokens) security.clear_used_tokens();

  const bool accepted = focused && now <= grant.expires_at && grant.handle == handle &&
                        grant.lock_epoch == lock_epoch;
  return accepted ? RevealRedemption::Accepted : RevealRedemption::Refused;
}

std::expected<void, Refusal> redeem_reveal_grant(const AppHandle& app, AppState& state,
                                                 const Uuid& handle, std::string_view token) {
  const bool focused = app.host().is_main_window_focused();
  std::uint64_t lock_epoch = 0;
  {
    auto vault = state.vault->lock();
    if (!vault) return std::unexpected(kVaultPoisonedText);
    lock_epoch = (*vault)->lock_epoch;
  }
  RevealRedemption outcome;
  {
    auto security = state.ui_security.lock();
    if (!security) {
      record_reveal_outcome(state, "reveal", "state-failed");
      return std::unexpected(kRevealStateFailedText);
    }
    outcome = redeem_reveal_token(**security, handle, token, lock_epoch, focused,
                                  state.monotonic_clock->now());
  }
  if (outcome == RevealRedemption::Accepted) return {};
  if (!state.quitting.load()) {
    (void)run_frame(app, state, [&](VaultManager& manager) -> std::optional<CommandError> {
      auto audited = vault::record_audit_event_and_save(manager, vault::AuditActorKind::User,
                                                        vault::AuditAction::Denied,
                                                        handle.to_string(), "reveal-denied");
      if (!audited) return CommandError(std::move(audited).error());
      return std::nullopt;
    });
  }
  return std::unexpected(kRevealGrantRefusedText);
}

void record_reveal_outcome(AppState& state, std::string_view category, std::string_view result) {
  auto vault = state.vault->lock();
  if (!vault) return;
  VaultManager& manager = **vault;
  if (!manager.session) {
    (void)vault::append_security_journal_event(manager.journal, category, result);
    return;
  }
  auto audited = vault::record_audit_event_and_save(manager, vault::AuditActorKind::User,
                                                    vault::AuditAction::Denied, category, result);
  if (!audited)
    (void)vault::append_security_journal_event(manager.journal, category, "audit-failed");
}

CommandReply request_reveal_grant_command(CommandCall& call, const Uuid& handle) {
  // Before any lock: the answer comes from the event loop.
  const bool focused = call.app.host().is_main_window_focused();
  auto lock_epoch = run_in_frame(
      call.app, call.state,
      [&](VaultManager& manager) -> std::expected<std::uint64_t, CommandError> {
        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        if (!manager.session) {
          return std::unexpected(CommandError(VaultError(vault::VaultErrorKind::Locked)));
        }
        return manager.lock_epoch;
      });
  if (!lock_epoch) return std::unexpected(std::move(lock_epoch).error());

  std::expected<SecretString, Refusal> token = std::unexpected(kRevealFocusRequiredText);
  {
    auto security = call.state.ui_security.lock();
    if (!security) {
      record_reveal_outcome(call.state, "reveal-grant", "denied");
      return std::unexpected(std::string(kRevealStateFailedText));
    }
    token = issue_reveal_grant(**security, handle, *lock_epoch, focused,
                               call.state.monotonic_clock->now());
  }
  if (!token) {
    record_reveal_outcome(call.state, "reveal-grant", "denied");
    return std::unexpected(std::string(kRevealFocusRequiredText));
  }
  SecretString reply = reveal_json_string(*token);
  secure_wipe(token->data(), token->size());
  return reply;
}

CommandReply reveal_text_with_grant_command(CommandCall& call, const Uuid& handle,
                                            SecretBytes grant) {
  return reveal_with_grant(call, handle, std::move(grant), records::reveal_text_value);
}

CommandReply reveal_image_with_grant_command(CommandCall& call, const Uuid& handle,
                                             SecretBytes grant) {
  return reveal_with_grant(call, handle, std::move(grant), records::reveal_image_value);
}

CommandReply shared_image_command(CommandCall& call, const Uuid& handle) {
  // No activity touch: showing a picture that is not secret keeps no vault open.
  auto url = run_in_frame(call.app, call.state,
                          [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                            return as_command_result(records::shared_image_value(manager, handle));
                          });
  if (!url) return std::unexpected(std::move(url).error());
  return reveal_json_string(*url);
}

CommandReply revoke_reveal_grants_command(CommandCall& call) {
  auto security = call.state.ui_security.lock();
  if (!security) {
    record_reveal_outcome(call.state, "reveal-revoke", "state-failed");
    return std::unexpected(std::string(kRevealStateFailedText));
  }
  (*security)->clear();
  return SecretString("null");
}

}  // namespace tamberlyn::commands
