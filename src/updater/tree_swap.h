// The replacement of the installed tree by a verified release, done so that a crash or a power
// loss at any moment leaves either the whole old tree or (once the next start has finished the
// work) the whole new one.
//
// The new files wait in a private working folder in the install prefix (".tamberlyn-update-"
// and six characters: <work>/bundle); before the first file moves, a journal in the prefix
// (".tamberlyn-update.journal") names that folder, every file to put in place (the program
// last) and every file of the old release that the new one no longer carries. Each file then
// moves in by two renames (the old one into <work>/old, the new one into place), each followed
// by a sync of the folders involved. The journal's removal is the moment the install is done;
// the working folder goes after it. Whoever finds a journal (the next start, or an install
// about to begin) finishes that work, or, when a file cannot be put in place, puts the old
// files back; a working folder that no journal names is what an install left before it moved
// anything, and is removed.
//
// The record of what an install laid down is share/tamberlyn/installed-files in the prefix:
// one relative path per line, sorted, itself included; `cmake --install` writes it too.
//
// Not thread-safe: callers hold the updater's apply lock. Blocking file work.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"

namespace tamberlyn::updater {

inline constexpr std::string_view kInstallJournalName = ".tamberlyn-update.journal";
inline constexpr std::string_view kInstallWorkPrefix = ".tamberlyn-update-";
inline constexpr std::string_view kInstalledFilesRecord = "share/tamberlyn/installed-files";

// A path as an archive or a record may carry it: relative, '/'-separated, no empty, "." or ".."
// part, no backslash, NUL or line feed. A trailing '/' marks a folder.
[[nodiscard]] bool safe_relative_path(std::string_view name);
// The parts of a relative path, empty parts dropped.
[[nodiscard]] std::vector<std::string> split_relative_path(std::string_view rel);
// Opens, creating 0755 where missing, the first `count` folders of `parts` below `root`.
[[nodiscard]] std::expected<fs::UniqueFd, fs::FsError> open_folders(
    int root, const std::vector<std::string>& parts, std::size_t count);

// Called at each step of an install once its working folder exists: "work", "verified" (the
// bundle unpacked and checked), "journal", "aside <path>", "in <path>", "drop <path>",
// "prune <folder>" (a folder left empty by the drops, about to go), "done"
// (before the journal's removal), "cleanup". Empty in the program; tests end the process there.
// (UpdaterSettings::install_step)
using InstallStepHook = std::function<void(std::string_view step)>;

// The working folder of one install: created empty in `prefix`, its bundle folder filled by
// the caller (unpacked and verified) before swap_in_bundle.
struct InstallWork {
  std::filesystem::path prefix;
  std::string name;  // ".tamberlyn-update-XXXXXX"

  [[nodiscard]] std::filesystem::path dir() const { return prefix / name; }
  [[nodiscard]] std::filesystem::path bundle() const { return dir() / "bundle"; }
};

// A new working folder with its empty `bundle` and `old` folders; the generic failure text.
[[nodiscard]] std::expected<InstallWork, Refusal> create_install_work(
    const std::filesystem::path& prefix);

// Removes a working folder that no journal names (nothing of the tree was touched).
void discard_install_work(const InstallWork& work);

// Puts the verified bundle of `work` in place of the installed files: `files` (relative paths
// of the bundle's regular files) plus the new record of installed files, the program last;
// the old release's files that the new one lacks are removed, and the folders they leave empty
// (never the prefix, nor one holding anything else). On success the tree is the new
// one and nothing of the install remains; on failure it is the old one again, or, when even that
// cannot be done, the journal stays for the next start. The generic failure text.
[[nodiscard]] std::expected<void, Refusal> swap_in_bundle(const InstallWork& work,
                                                          std::vector<std::string> files,
                                                          const InstallStepHook& hook = {});

// What the next start does first: finishes (or, failing that, undoes) the install a journal in
// `prefix` describes, and removes working folders and temporaries of installs that never got
// as far as their journal. Success when nothing was left or all was cleared up.
[[nodiscard]] std::expected<void, Refusal> recover_interrupted_install(
    const std::filesystem::path& prefix, const InstallStepHook& hook = {});

}  // namespace tamberlyn::updater
