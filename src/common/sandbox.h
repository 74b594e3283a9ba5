// The PID namespace that programs started for an assistant or a connection run in, made by
// bubblewrap: its first process dies with whoever started bwrap, and when it dies the kernel
// ends every process left in the namespace (a `setsid` or double-forked child included). The
// program gets a /proc of its own, so it sees no other process of the user, and chosen folders
// are covered by empty ones. The rest of the file system, the network and the user's runtime
// folder stay as they are.
//
// Where no such namespace can be made here (no bwrap, user namespaces disabled) there is no
// sandbox program and callers fall back or refuse. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamberlyn::sandbox {

// What the program sees of the file system besides what it would see anyway.
struct SandboxView {
  // Covered by an empty folder. One that does not exist (or is no folder) is left alone.
  std::vector<std::filesystem::path> hidden;
  // Bound back in at its own place, after the covering: a run's own folder inside a hidden one.
  std::vector<std::filesystem::path> shown;
};

// The bwrap executable when it made a namespace here: checked once, by starting one, on the
// first call.
[[nodiscard]] std::optional<std::string> sandbox_program();

// Replaces what the check found (none: as if no namespace could be made). For tests, which
// must see both roads on one machine.
void set_sandbox_program(std::optional<std::string> program);

// bwrap's words, starting with `program` as argv[0] and ending with "--": the command and its
// arguments follow. The command starts in bwrap's own working directory.
[[nodiscard]] std::vector<std::string> sandbox_arguments(const std::string& program,
                                                         const SandboxView& view);

// Whether an exec of `path` could start: an executable regular file, and for a "#!" script an
// executable interpreter. Inside a namespace a failed exec is only bwrap's exit status 1, so
// launchers ask first, as a failed exec used to tell them.
[[nodiscard]] bool can_exec(const std::filesystem::path& path);

// Folders no program started for an assistant may see (the application's data folder, where
// the vault, the broker's record and socket live), set at start-up; each view adds its own.
void set_private_folders(std::vector<std::filesystem::path> folders);
[[nodiscard]] std::vector<std::filesystem::path> private_folders();

}  // namespace tamberlyn::sandbox
