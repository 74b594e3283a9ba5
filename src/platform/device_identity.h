// The identity of this device: a version 4 UUID that stays the same for one machine. It is
// HMAC-SHA-256 keyed with the machine id (the 32 hexadecimal digits of /etc/machine-id) over
// "com.wendrop.tamberlyn/device-id/v1", the first 16 bytes shaped as a version 4 UUID, so the
// machine id itself is never exposed. When the machine id cannot be read, a random UUID kept
// in `device-id` (mode 0600) in the application data folder stands in.
//
// Thread-safe; two processes creating `device-id` at once agree on one value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/uuid.h"

namespace tamberlyn::platform {

struct [[nodiscard]] DeviceIdentityError {
  std::string message;
};

struct DeviceIdentitySources {
  std::filesystem::path machine_id_path = "/etc/machine-id";
  // Where `device-id` is kept; none means the application data folder.
  std::optional<std::filesystem::path> data_dir;
};

// The identity derived from a machine id's text (without its line end).
Uuid device_identity_from_machine_id(std::span<const std::uint8_t> machine_id);

[[nodiscard]] std::expected<Uuid, DeviceIdentityError> device_identity(
    const DeviceIdentitySources& sources);
[[nodiscard]] std::expected<Uuid, DeviceIdentityError> device_identity();

}  // namespace tamberlyn::platform
