// The unlock throttle: the count of consecutive failed password attempts and the delay they
// impose before the next try (none for the first four, then 30 s, 60 s, 120 s and 300 s). The
// state lives in the vault manager (UnlockThrottle, vault/manager/manager.h); its durable
// record is the security journal, from which it is rebuilt when a process starts, so that a
// restart neither forgives failures nor restarts a running delay.
//
// Delays run on the monotonic clock; the journal's times are wall-clock milliseconds. The
// throttle has no lock of its own: every function requires the vault mutex held by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "common/time.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct UnlockThrottle;  // vault/manager/manager.h
struct JournalEvent;    // vault/manager/security_journal.h
class SecurityJournal;

inline constexpr std::uint8_t kUnlockThrottleMaxFailures = 8;
// Failures before the first delay.
inline constexpr std::uint8_t kUnlockThrottleFreeFailures = 4;

inline constexpr std::string_view kUnlockAttemptFailedResult = "authentication-failed";
inline constexpr std::string_view kUnlockAttemptOkResult = "ok";

// The delay imposed after `failures` consecutive failures (this one included): zero up to 4,
// then 30 s, 60 s, 120 s, and 300 s from 8 on.
[[nodiscard]] std::chrono::milliseconds unlock_delay_after_failures(
    std::uint32_t failures) noexcept;

// Whole seconds still to wait at `now`, 0 when there is no deadline or it has passed. The time
// left is first cut to whole milliseconds; a partial second then counts as a whole one.
[[nodiscard]] std::uint64_t seconds_until_deadline(const UnlockThrottle& throttle,
                                                   MonoTime now) noexcept;

// One more failure at `now` (the count saturates at 8, the deadline is now plus its delay),
// then ("unlock-attempt", "authentication-failed") journaled. The journal's error is returned;
// the throttle keeps its new state either way.
[[nodiscard]] std::expected<void, VaultError> record_unlock_failure(UnlockThrottle& throttle,
                                                                    MonoTime now,
                                                                    SecurityJournal& journal);

// Journals ("unlock-attempt", "ok") and, only when that succeeded, clears the throttle.
[[nodiscard]] std::expected<void, VaultError> reset_unlock_throttle(UnlockThrottle& throttle,
                                                                    SecurityJournal& journal);

// The throttle as the journal's held events (oldest first) leave it: the failures after the
// newest "ok" of category "unlock-attempt", and from the fifth on a deadline for what is left of
// the delay since the newest failure (measured at `now_ms` on the wall clock, a future
// timestamp counting as just now), placed at `now` on the monotonic clock.
[[nodiscard]] UnlockThrottle rebuild_unlock_throttle(std::span<const JournalEvent> events,
                                                     std::uint64_t now_ms, MonoTime now);

}  // namespace tamberlyn::vault
