// The file-system side of project actions: a project-relative path from an assistant turned into
// one that stays inside the granted folder, reading a small UTF-8 text file, writing or
// replacing a file without losing a change made meanwhile, and starting a program with a
// reduced environment.
//
// Paths are outside input. A resolved path is checked (no link on it, no secret name below the
// root, inside the root once canonical), and the file is then reached from the root one folder
// at a time without following a link, so a link put in place after the check is refused rather
// than followed. Refusals are fixed English sentences for the assistant; system error texts never
// pass. No locking of its own: the caller holds the project state's lock.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "relay/project/messages.h"
#include "relay/tool/running_tool.h"

namespace tamberlyn::relay::project {

inline constexpr std::size_t kMaxProjectRelativePath = 2'048;
inline constexpr std::size_t kMaxProjectTextFile = 1'048'576;

inline constexpr std::string_view kProjectRelativePathRefusal =
    "Use a project-relative path with forward slashes";
inline constexpr std::string_view kUtf8NamesRefusal = "Use UTF-8 file names";
inline constexpr std::string_view kPrivateNameRefusal = "Private or unsupported file name";
inline constexpr std::string_view kStayInsideRefusal = "Path must stay inside the selected project";
inline constexpr std::string_view kNotFoundRefusal = "The file was not found in this project";
inline constexpr std::string_view kNoParentRefusal = "The parent folder was not found";
inline constexpr std::string_view kExistingFoldersRefusal =
    "Create files only in existing project folders";
inline constexpr std::string_view kCouldNotInspectFile = "Could not inspect the file";
inline constexpr std::string_view kTextFileRefusal = "Use a UTF-8 text file no larger than 1 MiB";
inline constexpr std::string_view kCouldNotReadFile = "Could not read the file";
inline constexpr std::string_view kNotUtf8Refusal = "The file is not UTF-8 text";
inline constexpr std::string_view kFileChangedDuringEdit =
    "File changed during the edit; no change was saved";
inline constexpr std::string_view kCouldNotPrepareEdit = "Could not prepare the edit";
inline constexpr std::string_view kCouldNotSaveEdit = "Could not save the edit";
inline constexpr std::string_view kCouldNotPreserveMode = "Could not preserve file permissions";
inline constexpr std::string_view kCouldNotFinishEdit = "Could not finish the edit";
inline constexpr std::string_view kCouldNotCreateFile = "Could not create a new file";
inline constexpr std::string_view kCouldNotSaveFile = "Could not save the file";

// The environment a project command may inherit, in this order.
inline constexpr std::string_view kProjectEnvAllowList[] = {
    "PATH",        "PATHEXT", "SystemRoot", "WINDIR",  "COMSPEC",      "TEMP", "TMP",
    "TMPDIR",      "HOME",    "USERPROFILE", "APPDATA", "LOCALAPPDATA", "LANG", "LC_ALL"};

using Refusal = std::string_view;

// A resolved project path: the canonical root and the names below it (none: the root itself).
struct ProjectPath {
  std::filesystem::path root;
  std::vector<std::string> components;

  [[nodiscard]] std::filesystem::path absolute() const;
  // The last name; empty for the root.
  [[nodiscard]] std::string_view name() const;
};

// What the resolved path is for: an entry that exists, or one to create (its last entry may be
// missing, in an existing folder).
enum class PathFor { Existing, Creation };

// The relative path checked and resolved under `root` (a canonical folder).
[[nodiscard]] std::expected<ProjectPath, Refusal> resolve_project_path(
    const std::filesystem::path& root, std::string_view relative, PathFor use);

// `path` lies under `root` (whole components) and no name below the root is secret.
[[nodiscard]] bool is_within_project(const std::filesystem::path& root,
                                     const std::filesystem::path& path);

// The folder that holds the path's last entry (the root itself for the root), opened from the
// root without following a link; for the root, the root.
[[nodiscard]] std::expected<fs::UniqueFd, fs::FsError> open_project_parent(const ProjectPath& path);
// The path as a folder, opened the same way.
[[nodiscard]] std::expected<fs::UniqueFd, fs::FsError> open_project_directory(
    const ProjectPath& path);

// The entries of an open folder one at a time ("." and ".." left out), so that a folder of any
// size is listed in bounded memory; each type without following a link.
[[nodiscard]] std::expected<void, fs::FsError> visit_project_directory(
    int dir_fd, const std::function<void(fs::DirectoryEntry&&)>& visit);

// The whole text of a regular file of at most 1 MiB without a NUL byte, valid UTF-8.
[[nodiscard]] std::expected<std::string, Refusal> read_project_text_file(const ProjectPath& path);

// Writes `content` at the path. An existing file must still hold `expected` (its replacement is
// a temporary file in the same folder, given the old file's permissions, checked once more and
// renamed over it); a new one must have no `expected` and is created 0666 before the umask.
// Every refusal leaves an existing file as it was.
[[nodiscard]] std::expected<void, Refusal> save_project_file(
    const ProjectPath& path, std::string_view content, const std::optional<std::string>& expected);

// Starts `program` directly (no shell) in `cwd` with only the allow-listed variables of this
// process's environment and a fresh TMBL_RUN of 32 lower-case hexadecimal digits; its output is
// captured as any run's. It runs in a namespace of its own (common/sandbox.h): its own /proc,
// the private folders covered. kNoCommandSandbox where no such namespace can be made; "Could not
// start the executable" when the launch fails.
[[nodiscard]] std::expected<tool::RunningTool, Refusal> project_command_env(
    const std::string& program, const std::vector<std::string>& args,
    const std::filesystem::path& cwd);

// The variables a project command gets from `lookup` (a getenv), in allow-list order.
[[nodiscard]] std::vector<tool::EnvEntry> project_environment(
    const std::function<const char*(const char*)>& lookup);

}  // namespace tamberlyn::relay::project
