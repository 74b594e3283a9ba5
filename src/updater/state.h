// The updater's state: the user's update preferences (preferences.json in the `updates`
// directory of the application data directory), the status record the page shows, the apply
// lock that an install holds and the flag of a running check. One UpdaterState per process,
// created at start-up; absent, the updater is off for the life of the process.
//
// Locks: the status mutex, then the preferences mutex (only read_update_status holds both);
// each is otherwise held only for the short update of its record. The apply lock is only ever
// tried, never waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/poison_mutex.h"
#include "updater/settings.h"

namespace tamberlyn::updater {

inline constexpr std::string_view kPreferencesFile = "preferences.json";
inline constexpr std::uint64_t kPreferencesMaxBytes = 4'096;

struct Preferences {
  bool automatic = true;
  std::uint64_t last_attempt = 0;  // whole seconds since 1970
  bool failed = false;
  // The sha256 of the last release an install was started for.
  std::optional<std::string> last_apply_sha;

  bool operator==(const Preferences&) const = default;
};

struct StatusRecord {
  std::string state = "idle";
  std::optional<std::string> version;
};

struct UpdateStatus {
  bool available = false;
  std::string current_version;
  std::optional<std::string> version;
  std::string state;
  bool automatic = true;
};

struct UpdaterState {
  UpdaterState(std::filesystem::path dir, Preferences preferences, UpdaterSettings settings);
  UpdaterState(const UpdaterState&) = delete;
  UpdaterState& operator=(const UpdaterState&) = delete;

  const std::filesystem::path dir;  // `updates`
  const UpdaterSettings settings;
  PoisonMutex<Preferences> preferences;
  PoisonMutex<StatusRecord> status;
  PoisonMutex<char> apply_lock;  // no data
  std::atomic<bool> checking{false};
  // Set once the automatic checks run; they start once per process.
  std::atomic<bool> automatic_loop_started{false};

  [[nodiscard]] std::filesystem::path file(std::string_view name) const { return dir / name; }
};

// All four keys in order, compact, null for a missing last_apply_sha.
[[nodiscard]] std::string write_updater_preferences(const Preferences& preferences);
// Any subset of the keys (defaults for the rest); an unknown or repeated key, a wrong type or
// text after the object is refused.
[[nodiscard]] std::optional<Preferences> parse_updater_preferences(
    std::span<const std::uint8_t> bytes);

// Creates `updates` in the data directory (default mode), refuses a symbolic link there, reads
// preferences.json (a missing file: the defaults). None without a data directory, or when the
// directory or the file cannot be used: the updater stays off until the next start.
[[nodiscard]] std::optional<std::shared_ptr<UpdaterState>> load_updater_preferences(
    const std::optional<std::filesystem::path>& data_dir,
    const UpdaterSettings& settings = built_in_updater_settings());

// Never fails: a poisoned record reads as its defaults.
[[nodiscard]] UpdateStatus read_update_status(UpdaterState& state);
[[nodiscard]] SecretString build_update_status(const UpdateStatus& status);

// Sets `automatic` in the file and then in memory; the generic failure text when the file
// cannot be written (memory keeps the old value).
[[nodiscard]] std::expected<void, Refusal> set_automatic_updates(UpdaterState& state, bool enabled);

// Writes the preferences to preferences.json.
[[nodiscard]] std::expected<void, Refusal> store_preferences(const UpdaterState& state,
                                                             const Preferences& preferences);

}  // namespace tamberlyn::updater
