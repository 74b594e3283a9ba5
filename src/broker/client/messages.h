// The broker client's sentences: every text the bridge's end of the socket answers with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::broker {

// Finding and asking the broker (client.h).
inline constexpr std::string_view kExecutionTimeoutText = "실행 응답 대기 시간이 만료됐습니다";
inline constexpr std::string_view kExecutionUnreadableText = "실행 응답 형식이 올바르지 않습니다";
inline constexpr std::string_view kExecutionMismatchText = "실행 응답의 요청이 일치하지 않습니다";
inline constexpr std::string_view kAgentTimeoutText = "이름표 응답 대기 시간이 만료됐습니다";
inline constexpr std::string_view kAgentTooLargeText = "이름표 응답 크기를 초과했습니다";

}  // namespace tamberlyn::broker
