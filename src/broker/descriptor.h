// The runtime descriptor `broker.json`: where the application's broker listens and which
// session token is valid now. The application writes it; every bridge reads it before each
// request.
//
// Plain values and pure functions; thread-safe. The session token is wiped when a descriptor
// (or any copy) is released.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "broker/request.h"
#include "common/bytes.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::broker {

inline constexpr std::uint32_t kDescriptorProtocol = 5;
inline constexpr std::string_view kEndpointKindFilesystem = "filesystem";
inline constexpr std::string_view kEndpointKindNamespaced = "namespaced";

struct RuntimeDescriptor {
  std::uint32_t protocol = kDescriptorProtocol;
  std::string endpoint;
  std::string endpoint_kind;
  SecretString session_token;
  std::uint64_t expires_at_ms = 0;
  std::uint64_t lock_epoch = 0;

  RuntimeDescriptor() = default;
  RuntimeDescriptor(const RuntimeDescriptor&) = default;
  RuntimeDescriptor(RuntimeDescriptor&&) noexcept = default;
  RuntimeDescriptor& operator=(const RuntimeDescriptor&) = default;
  RuntimeDescriptor& operator=(RuntimeDescriptor&&) noexcept = default;
  ~RuntimeDescriptor();
};

// One compact object, the six members always written in declaration order; no white space and
// no final newline.
void write_runtime_descriptor(json::Writer& out, const RuntimeDescriptor& descriptor);

// All six members required; unknown and repeated members refused; only white space may follow.
[[nodiscard]] ReadResult<RuntimeDescriptor> parse_runtime_descriptor(
    std::span<const std::uint8_t> bytes);

}  // namespace tamberlyn::broker
