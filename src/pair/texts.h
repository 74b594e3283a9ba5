// The fixed texts with which pairing reports its failures to the user. The page shows them as
// they are (it translates them), so every step that fails in the same way uses the same one.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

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

// Every socket and responder failure of discovery and connection set-up; the system's own
// error is dropped.
inline constexpr std::string_view kPairNetworkText =
    "같은 Wi-Fi의 기기를 찾지 못했습니다. 두 기기에서 Tamberlyn를 열고 같은 Wi-Fi에 연결하세요. "
    "게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 사용하고 방화벽의 로컬 네트워크 접근을 허용하세요.";
inline std::string pair_network_error() { return std::string(kPairNetworkText); }

inline constexpr std::string_view kCancelledText = "불러오기를 취소했습니다";
inline constexpr std::string_view kCodeFailedText = "코드를 만들지 못했습니다";
inline constexpr std::string_view kCheckCodeText = "불러오기 코드를 확인하세요";
inline constexpr std::string_view kCodeMismatchText = "불러오기 코드가 맞지 않습니다";
inline constexpr std::string_view kSlotPoisonedText = "불러오기 상태를 확인하지 못했습니다";

// The frame layer and the message codecs.
inline constexpr std::string_view kSendSizeText = "보낼 수 있는 크기가 아닙니다";
inline constexpr std::string_view kReceiveSizeText = "받을 수 있는 크기를 넘었습니다";
inline constexpr std::string_view kChannelClosedText = "불러오기 통로가 닫혔습니다";
inline constexpr std::string_view kPeerSilentText = "상대 기기가 응답하지 않습니다";
inline constexpr std::string_view kPeerClosedText = "상대 기기가 연결을 닫았습니다";
inline constexpr std::string_view kChannelBrokenText = "불러오기 통로가 끊겼습니다";
inline constexpr std::string_view kMessageUnreadableText = "불러오기 내용을 읽지 못했습니다";
inline constexpr std::string_view kMessageUnwritableText = "불러오기 내용을 만들지 못했습니다";

// "불러오기를 취소했습니다" when the flag is set.
[[nodiscard]] inline PairResult<void> check_transfer_cancelled(const CancelFlag& flag) {
  if (flag && flag->load()) return pair_failure(kCancelledText);
  return {};
}

}  // namespace tamberlyn::pair
