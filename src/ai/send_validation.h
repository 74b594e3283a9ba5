// The checks an HTTPS request of a send must pass before it is granted, queued, read from an
// execute command or sent: method, URL and its host, headers, body and total size. The messages
// go back to the AI client as they stand, so they are fixed English sentences.
//
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/operation.h"

namespace tamberlyn::ai {

inline constexpr std::size_t kMinUrlBytes = 8;
inline constexpr std::size_t kMaxUrlBytes = 4'096;
inline constexpr std::size_t kMaxSendHeaders = 32;
inline constexpr std::size_t kMaxHeaderNameChars = 128;
inline constexpr std::size_t kMaxHeaderValueBytes = 8'192;
inline constexpr std::size_t kMaxSendBodyBytes = 24'576;
inline constexpr std::size_t kMaxSendTotalBytes = 28'672;
inline constexpr std::size_t kMaxUrlHostBytes = 253;

inline constexpr std::string_view kMethodMessage = "Check the HTTP method";
inline constexpr std::string_view kUrlMessage =
    "URL must be an absolute address starting with https";
inline constexpr std::string_view kUrlHostMessage = "Check the URL host";
inline constexpr std::string_view kHeaderCountMessage = "Check the number of headers";
inline constexpr std::string_view kHeaderMessage = "Check the header name and value";
inline constexpr std::string_view kBodyMessage =
    "Check the body size (control characters are not allowed; up to 24KiB)";
inline constexpr std::string_view kSendTotalMessage =
    "The request total (URL, headers, and body) is too large (up to 28KiB)";

// The message of the first rule the request breaks, or none. Texts that are not well-formed
// UTF-8 break the rule they belong to. Changes nothing.
[[nodiscard]] std::optional<std::string_view> validate_send_request(const SendRequest& request);

// The lower-case host of an https URL, without a trailing dot and without the port 443; none
// for any other port, user information, an IP literal, a name without a dot or characters other
// than letters, digits, "." and "-".
[[nodiscard]] std::optional<std::string> https_url_host(std::string_view url);

// A run input unchanged; a send input when its request passes validate_send_request. On
// failure the input is released, every text of its request overwritten with zeroes first, and
// the rule's message is returned.
[[nodiscard]] std::expected<OperationWireInput, std::string_view> validate_send_input(
    OperationWireInput input);

// Overwrites every text of the request with zeroes over its whole capacity and empties it.
void wipe_send_request(SendRequest& request) noexcept;

}  // namespace tamberlyn::ai
