// The offering side of a pairing transfer. pair_start_offer writes an encrypted snapshot of
// the stored vault (vault.tmbl and its attachment files, nothing decrypted) under the vault
// mutex, makes the code, advertises the offer and hands the rest to the thread
// "tamberlyn-pair-offer": it waits up to 180 s for one receiving device, runs the handshake,
// streams the snapshot over the sealed channel, learns the Outcome and, when the receiver
// adopted the vault unchanged, records a merge point for it. Every started offer ends with one
// "tamberlyn://pair-offer-done" event.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/pair_transfer.h"
#include "commands/state.h"
#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kPairOfferDoneEvent = "tamberlyn://pair-offer-done";
inline constexpr std::string_view kNoVaultText = "금고가 없습니다";
inline constexpr std::string_view kSnapshotSizeText = "금고 크기를 확인하지 못했습니다";
inline constexpr std::string_view kVaultCheckFailedText = "금고를 확인하지 못했습니다";
inline constexpr std::string_view kOfferVaultLockedText = "금고가 잠겨 불러오기를 멈췄습니다";
inline constexpr std::string_view kCodeExpiredText =
    "코드가 만료되었습니다. 다시 시도를 눌러 새 코드를 만드세요.";
inline constexpr std::string_view kSnapshotTooLargeText =
    "금고가 한 번에 보낼 수 있는 크기를 넘었습니다";
inline constexpr std::string_view kSnapshotReadText = "보낼 금고를 읽지 못했습니다";
inline constexpr std::string_view kOfferSnapshotPrefix = "tamberlyn-encrypted-snapshot-";

// The command: {"code":"<slot>-<code>"} once the offer thread runs, or the first failure.
[[nodiscard]] std::expected<SecretString, std::string> pair_start_offer(
    const AppHandle& app, AppState& state, const Uuid& transfer_id,
    const PairEnvironment& environment = PairEnvironment{});

}  // namespace tamberlyn::commands
