// Showing one secret in the window: a reveal grant is issued only to the focused window `main`
// and redeemed at once by the text or the image reveal. A grant is a random 43-character token
// (32 bytes, URL-safe Base64 without padding), valid once, for one field, for the grant
// lifetime (2 seconds) and within the lock epoch it was issued in; issuing one discards the
// previous one. Tokens are compared in constant time and wiped when they leave the tables.
//
// Locks: the vault mutex is released before the reveal state's mutex is taken; only a poisoned
// reveal state is reported under the vault mutex. The focus query is made before either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"
#include "common/bytes.h"
#include "common/refusal.h"
#include "common/time.h"
#include "common/uuid.h"

namespace tamberlyn::commands {

// Above this many used tokens the set is emptied.
inline constexpr std::size_t kMaxUsedRevealTokens = 4'096;

// A grant for `handle` in the locked state: refused at once (nothing drawn, the table as it
// was) when the window is not focused or the entropy source fails; otherwise the table holds
// only the new grant, expiring at now + the grant lifetime.
[[nodiscard]] std::expected<SecretString, Refusal> issue_reveal_grant(UiSecurityState& security,
                                                                      const Uuid& handle,
                                                                      std::uint64_t lock_epoch,
                                                                      bool focused, MonoTime now);

enum class RevealRedemption {
  Accepted,
  UsedBefore,  // in the used-token set: nothing changed
  Unknown,     // not in the table: nothing changed
  Refused,     // found and consumed, but expired, for another field or epoch, or not focused
};

// Steps of a redemption on the locked state: a token found in the table leaves it for the
// used-token set (emptied once it holds more than kMaxUsedRevealTokens) whatever the outcome;
// accepted only when focused, `now` is not past the expiry, and the handle and epoch match.
[[nodiscard]] RevealRedemption redeem_reveal_token(UiSecurityState& security, const Uuid& handle,
                                                   std::string_view token, std::uint64_t lock_epoch,
                                                   bool focused, MonoTime now);

// The whole redemption for a reveal command: the focus, the lock epoch under the vault mutex,
// then the table. A refusal is audited (user, denied, the handle, "reveal-denied") in a command
// frame unless the application is quitting, and answered kRevealGrantRefusedText.
[[nodiscard]] std::expected<void, Refusal> redeem_reveal_grant(const AppHandle& app,
                                                               AppState& state, const Uuid& handle,
                                                               std::string_view token);

// A refusal or a state failure, recorded under the vault mutex (skipped when it is poisoned):
// in the security journal while locked, else as an audit entry (user, denied, `category`,
// `result`), and when that fails in the journal with "audit-failed".
void record_reveal_outcome(AppState& state, std::string_view category, std::string_view result);

CommandReply request_reveal_grant_command(CommandCall& call, const Uuid& handle);
CommandReply reveal_text_with_grant_command(CommandCall& call, const Uuid& handle,
                                            SecretBytes grant);
CommandReply reveal_image_with_grant_command(CommandCall& call, const Uuid& handle,
                                             SecretBytes grant);
CommandReply shared_image_command(CommandCall& call, const Uuid& handle);
CommandReply revoke_reveal_grants_command(CommandCall& call);

}  // namespace tamberlyn::commands
