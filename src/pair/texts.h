// How pairing reports its failures: every step answers its value or one of the fixed texts of
// pair/messages.h, and a transfer's cancel flag.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "pair/messages.h"

namespace tamberlyn::pair {

// Every pairing step answers its value or one of these texts.
template <class T>
using PairResult = std::expected<T, std::string>;

inline std::unexpected<std::string> pair_failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

// A transfer's cancel flag: starts false, is only ever set, and is never reused; everything
// that works for one transfer holds a share of it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline std::string pair_network_error() { return std::string(kPairNetworkText); }

// "불러오기를 취소했습니다" when the flag is set.
[[nodiscard]] inline PairResult<void> check_transfer_cancelled(const CancelFlag& flag) {
  if (flag && flag->load()) return pair_failure(kCancelledText);
  return {};
}

}  // namespace tamberlyn::pair
