#include "vault/manager/unlock_throttle.h"

#include <algorithm>

#include "vault/manager/manager.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::vault {

std::chrono::milliseconds unlock_delay_after_failures(std::uint32_t failures) noexcept {
  using std::chrono::milliseconds;
  switch (failures) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return milliseconds(0);
    case 5:
      return milliseconds(30'000);
    case 6:
      return milliseconds(60'000);
    case 7:
      return milliseconds(120'000);
    default:
      return milliseconds(300'000);
  }
}

std::uint64_t seconds_until_deadline(const UnlockThrottle& throttle, MonoTime now) noexcept {
  if (!throttle.deadline || *throttle.deadline <= now) return 0;
  const auto left_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(*throttle.deadline - now).count();
  const auto ms = static_cast<std::uint64_t>(left_ms);
  return ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
}

std::expected<void, VaultError> record_unlock_failure(UnlockThrottle& throttle, MonoTime now,
                                                      SecurityJournal& journal) {
  throttle.failures = static_cast<std::uint8_t>(
      std::min<unsigned>(throttle.failures + 1u, kUnlockThrottleMaxFailures));
  throttle.deadline = now + unlock_delay_after_failures(throttle.failures);
  return append_security_journal_event(journal, kJournalCategoryUnlockAttempt,
                                       kUnlockAttemptFailedResult);
}

std::expected<void, VaultError> reset_unlock_throttle(UnlockThrottle& throttle,
                                                      SecurityJournal& journal) {
  auto appended =
      append_security_journal_event(journal, kJournalCategoryUnlockAttempt, kUnlockAttemptOkResult);
  if (!appended) return appended;
  throttle.deadline.reset();
  throttle.failures = 0;
  return {};
}

UnlockThrottle rebuild_unlock_throttle(std::span<const JournalEvent> events, std::uint64_t now_ms,
                                       MonoTime now) {
  unsigned count = 0;
  std::optional<std::uint64_t> newest_failure_ms;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->category != kJournalCategoryUnlockAttempt) continue;
    if (it->result == kUnlockAttemptOkResult) break;
    if (it->result != kUnlockAttemptFailedResult) continue;
    if (!newest_failure_ms) newest_failure_ms = it->timestamp_ms;
    count = std::min<unsigned>(count + 1, kUnlockThrottleMaxFailures);
  }

  UnlockThrottle throttle;
  throttle.failures = static_cast<std::uint8_t>(count);
  if (count > kUnlockThrottleFreeFailures && newest_failure_ms) {
    const auto delay = static_cast<std::uint64_t>(unlock_delay_after_failures(count).count());
    const std::uint64_t elapsed = now_ms > *newest_failure_ms ? now_ms - *newest_failure_ms : 0;
    if (elapsed < delay) throttle.deadline = now + std::chrono::milliseconds(delay - elapsed);
  }
  return throttle;
}

}  // namespace tamberlyn::vault
