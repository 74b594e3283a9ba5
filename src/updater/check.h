// The update check: asks the product's web site for the signed manifest of the newest release,
// downloads a newer release's archive, checks it against the manifest and stages both in the
// `updates` directory (pending.bin, pending.json) for a later install; and the loop that runs
// the check by itself while automatic updates are on. Nothing here touches the vault.
//
// A check holds the apply lock (only tried: a check never waits behind an install) and the
// checking flag for its whole run, so two checks, or a check and an install, never overlap.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "updater/manifest.h"
#include "updater/state.h"

namespace tamberlyn::updater {

inline constexpr std::string_view kPendingArchiveFile = "pending.bin";
inline constexpr std::string_view kPendingManifestFile = "pending.json";
inline constexpr std::string_view kPendingInstallerFile = "install.exe";
inline constexpr std::uint64_t kManifestMaxBytes = 32'768;

// The site, "/releases/", the target, "/latest.json".
[[nodiscard]] std::string manifest_address(const UpdaterSettings& settings);
// "Tamberlyn-" + target + ".zip".
[[nodiscard]] std::string asset_name(const UpdaterSettings& settings);
// The site, "/releases/", the target, "/", the version, "/", the asset name.
[[nodiscard]] std::string archive_address(const UpdaterSettings& settings,
                                          std::string_view version);

// Asked between transfers; false abandons the check (it then fails like a time-out).
using KeepGoing = std::function<bool()>;

// Blocking: network and file I/O. The status it leaves, or the check's failure text. Returns
// the status unchanged when an install or another check runs.
[[nodiscard]] std::expected<UpdateStatus, Refusal> check_and_stage_update(
    UpdaterState& state, const KeepGoing& keep_going = {});

// The staged manifest when pending.json and pending.bin hold a verified release newer than the
// running one; none when nothing (newer) is staged; a failure text otherwise.
[[nodiscard]] std::expected<std::optional<Manifest>, Refusal> read_staged_update(
    const UpdaterState& state);

// Removes pending.json, pending.bin and install.exe when present.
[[nodiscard]] std::expected<void, Refusal> clear_staged_update(const UpdaterState& state);

// Whether an automatic tick runs a check: automatic on, the trust available, and a day since
// the last attempt (an hour after a failed one), or a last attempt in the future.
[[nodiscard]] bool automatic_check_due(const Preferences& preferences, bool trust_available,
                                       std::uint64_t now_secs);

inline constexpr std::chrono::seconds kAutomaticTick{600};

// The automatic checks on a thread of their own ("tamberlyn-update-checks"): a tick at once and
// then every `tick` (ticks missed while the machine slept are skipped). Destroying the handle
// stops the loop, abandoning a running check.
class AutomaticUpdateChecks {
 public:
  AutomaticUpdateChecks(std::shared_ptr<UpdaterState> state,
                        std::chrono::milliseconds tick = kAutomaticTick);
  ~AutomaticUpdateChecks();
  AutomaticUpdateChecks(const AutomaticUpdateChecks&) = delete;
  AutomaticUpdateChecks& operator=(const AutomaticUpdateChecks&) = delete;

  // The number of checks the loop has started.
  [[nodiscard]] std::uint64_t checks_run() const;

 private:
  struct Loop;
  std::shared_ptr<Loop> loop_;
};

}  // namespace tamberlyn::updater
