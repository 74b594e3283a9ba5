// The install of a staged release: the archive's structure checked, its bundle folder unpacked
// into a private folder beside the installed tree, the bundle verified (regular files and
// folders only, no set-id or world-writable bits, the program where the running one is, the
// Ed25519 signature over its file list, and the new program's self-test), then put in place
// under a journal that a crash cannot leave half done (tree_swap.h).
//
// The installed tree is the install prefix that `cmake --install` lays down: the running
// program is <prefix>/bin/tamberlyn and <prefix>/share/applications/com.wendrop.tamberlyn.desktop
// exists. Every failure answers kGenericFailureText unless said otherwise.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest.h"
#include "updater/messages.h"
#include "updater/state.h"

namespace tamberlyn::updater {

inline constexpr std::uint64_t kMaxUnpackedBytes = 536'870'912;

struct InstallOutcome {
  std::string version;
  bool updated = false;
  // The installed program to start in place of this one; set when `updated`.
  std::optional<std::filesystem::path> program;
};

// The running program (the settings' stand-in, else /proc/self/exe).
[[nodiscard]] std::optional<std::filesystem::path> running_executable(
    const UpdaterSettings& settings);
// The install prefix of `executable` when it sits in an installed tree; none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> installed_prefix(
    const std::filesystem::path& executable);
// Whether the running program is an installed one.
[[nodiscard]] bool is_installed_in_applications(const UpdaterSettings& settings);

// The central directory read; every entry's name a safe relative path, the declared sizes
// adding up to at most 512 MiB.
[[nodiscard]] std::expected<void, Refusal> check_release_archive(
    const std::filesystem::path& archive);

// The file list a bundle's signature covers: one line per regular file under `bundle` but the
// signature itself, by path bytes: the mode as four octal digits, a space, the SHA-256 in
// lower-case hexadecimal, a space, the relative path, a line feed. A link or any other kind of
// file, a set-id or world-writable bit, or a path with a line feed or backslash fails.
[[nodiscard]] std::expected<std::string, Refusal> bundle_file_list(
    const std::filesystem::path& bundle);

// The signature over the file list (release.sig, standard base64 of 64 bytes) under the trust's
// bundle key, then the new program's "--self-test" within the verification time-out.
[[nodiscard]] std::expected<void, Refusal> verify_new_bundle(const Trust& trust,
                                                             const UpdaterSettings& settings,
                                                             const std::filesystem::path& bundle);

// Runs `argv` with the null device for its standard streams; success only for exit code 0
// within `timeout` (polled every 50 ms; killed past it).
[[nodiscard]] std::expected<void, Refusal> run_verification_command(
    const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The replacement of the installed tree from pending.bin for the staged manifest, after any
// install an earlier process left unfinished was finished or undone. The installed program.
[[nodiscard]] std::expected<std::filesystem::path, Refusal> install_release_bundle(
    UpdaterState& state, const Manifest& manifest);

// Under the apply lock (kUpdateBusyText when it is held): recover_interrupted_install for the
// tree the running program belongs to. Success, doing nothing, when it is not an installed one.
[[nodiscard]] std::expected<void, Refusal> recover_installed_tree(UpdaterState& state);

// Try-locks the apply lock (kUpdateBusyText when held), reads the staged update (nothing:
// the running version, not updated), checks the expected version (kVersionChangedText);
// check-only stops there. Otherwise records the attempt's sha256 as last_apply_sha on disk
// first, then installs.
enum class CheckOnly : bool { No, Yes };
[[nodiscard]] std::expected<InstallOutcome, Refusal> install_staged_update(
    UpdaterState& state, CheckOnly check_only, const std::optional<std::string>& expected_version);

}  // namespace tamberlyn::updater
