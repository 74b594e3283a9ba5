#include "platform/device_identity.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "platform/data_dirs.h"

namespace tamberlyn::platform {

namespace {

constexpr std::string_view kDeviceIdLabel = "com.wendrop.tamberlyn/device-id/v1";
constexpr const char* kDeviceIdFile = "device-id";

bool is_lower_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The 32 digits of the machine id, or none when the file is missing, unreadable or not in the
// documented form (an empty or "uninitialized" file during first boot, for example).
std::optional<SecretBytes> read_machine_id(const std::filesystem::path& path) {
  // The machine id may be a link (to /var/lib/dbus/machine-id or the other way round).
  auto file = fs::open_regular_read(path, fs::Follow::Yes);
  if (!file) return std::nullopt;
  std::uint8_t buffer[64];
  std::optional<SecretBytes> out;
  if (auto size = fs::read_up_to(file->get(), buffer)) {
    std::string_view text(reinterpret_cast<const char*>(buffer), *size);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.size() == 32 && is_lower_hex(text)) out.emplace(as_bytes(text));
  }
  secure_wipe(buffer, sizeof buffer);
  return out;
}

std::optional<Uuid> parse_device_id_file(const std::vector<std::uint8_t>& bytes) {
  std::string_view text = as_text(bytes);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  auto id = Uuid::parse(text);
  if (!id || id->is_nil()) return std::nullopt;
  return id;
}

std::expected<Uuid, DeviceIdentityError> stored_device_id(const std::filesystem::path& dir) {
  auto dirfd = fs::ensure_private_directory(dir);
  if (!dirfd) return std::unexpected(DeviceIdentityError{dirfd.error().message()});
  // Two tries: a concurrent first start may link its file in between our read and our write.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto existing = fs::read_regular_file_at(dirfd->get(), kDeviceIdFile, 256);
    if (existing) {
      if (auto id = parse_device_id_file(*existing)) return *id;
    } else if (!existing.error().is_not_found()) {
      return std::unexpected(DeviceIdentityError{existing.error().message()});
    }
    Uuid fresh = Uuid::v4();
    std::string text = fresh.to_string() + "\n";
    // A damaged file is replaced; a missing one is linked in so that a racing writer wins once.
    auto replace = existing ? fs::Replace::Allow : fs::Replace::Never;
    auto written = fs::durable_write_at(dirfd->get(), kDeviceIdFile, as_bytes(text), replace);
    if (written) return fresh;
    if (written.error().err != EEXIST)
      return std::unexpected(DeviceIdentityError{written.error().message()});
  }
  return std::unexpected(DeviceIdentityError{"device-id: changed while it was read"});
}

}  // namespace

Uuid device_identity_from_machine_id(std::span<const std::uint8_t> machine_id) {
  Digest32 mac = crypto::hmac_sha256(machine_id, as_bytes(kDeviceIdLabel));
  Uuid id;
  std::copy_n(mac.begin(), id.bytes.size(), id.bytes.begin());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  secure_wipe(mac.data(), mac.size());
  return id;
}

std::expected<Uuid, DeviceIdentityError> device_identity(const DeviceIdentitySources& sources) {
  if (auto machine_id = read_machine_id(sources.machine_id_path))
    return device_identity_from_machine_id(machine_id->span());
  std::optional<std::filesystem::path> dir = sources.data_dir;
  if (!dir) dir = application_data_directory();
  if (!dir) return std::unexpected(DeviceIdentityError{"no home directory for device-id"});
  return stored_device_id(*dir);
}

std::expected<Uuid, DeviceIdentityError> device_identity() {
  return device_identity(DeviceIdentitySources{});
}

}  // namespace tamberlyn::platform
