#include "updater/tree_swap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "updater/files.h"
#include "updater/settings.h"

namespace tamberlyn::updater {

namespace {

constexpr std::string_view kJournalHeader = "tamberlyn-update-journal 1";
constexpr std::string_view kWriteProbe = ".tamberlyn-write-test";
constexpr std::uint64_t kMaxJournalBytes = 4 << 20;
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;

std::unexpected<Refusal> swap_failure() { return std::unexpected(Refusal(kGenericFailureText)); }

void step(const InstallStepHook& hook, std::string_view name) {
  if (hook) hook(name);
}

// What an install will do, in the order it does it.
struct Journal {
  std::string work;
  std::vector<std::string> install;  // the program last
  std::vector<std::string> drop;
};

bool is_work_name(std::string_view name) {
  if (name.size() != kInstallWorkPrefix.size() + 6 || !name.starts_with(kInstallWorkPrefix)) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kInstallWorkPrefix.size()),
                     name.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9');
                     });
}

std::string journal_text(const Journal& journal) {
  std::string out(kJournalHeader);
  out += "\nwork " + journal.work + "\n";
  for (const std::string& rel : journal.install) out += "install " + rel + "\n";
  for (const std::string& rel : journal.drop) out += "drop " + rel + "\n";
  return out;
}

std::optional<Journal> parse_journal(std::string_view text) {
  Journal journal;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kJournalHeader) return std::nullopt;
      first = false;
    } else if (line.starts_with("work ") && journal.work.empty()) {
      journal.work = std::string(line.substr(5));
      if (!is_work_name(journal.work)) return std::nullopt;
    } else if (line.starts_with("install ") && safe_relative_path(line.substr(8)) &&
               line.back() != '/') {
      journal.install.emplace_back(line.substr(8));
    } else if (line.starts_with("drop ") && safe_relative_path(line.substr(5)) &&
               line.back() != '/') {
      journal.drop.emplace_back(line.substr(5));
    } else {
      return std::nullopt;
    }
  }
  if (journal.work.empty()) return std::nullopt;
  return journal;
}

// The entry's own status (a link is not followed); none when it is missing or unreadable.
std::optional<struct ::stat> entry_at(int dir, const std::string& name) {
  auto st = fs::stat_at(dir, name, fs::Follow::No);
  if (!st) return std::nullopt;
  return *st;
}

// The folder that holds `parts` below `root`, created when missing and `create`.
// Whether missing folders on the way are made.
enum class Missing { Fail, Create };

std::expected<fs::UniqueFd, fs::FsError> parent_folder(const std::filesystem::path& root,
                                                       const std::vector<std::string>& parts,
                                                       Missing missing) {
  auto dir = fs::open_directory(root);
  if (!dir) return dir;
  if (missing == Missing::Create) return open_folders(dir->get(), parts, parts.size() - 1);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = fs::open_directory_at(dir->get(), parts[i]);
    if (!next) return next;
    dir = std::move(next);
  }
  return dir;
}

// One rename between two folders, both synced after it: once it returns, the move survives a
// power loss.
bool move_entry(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (!fs::rename_between(from_dir, from, to_dir, to)) return false;
  return fs::fsync_directory(to_dir).has_value() && fs::fsync_directory(from_dir).has_value();
}

std::string aside_name(std::size_t index) { return std::to_string(index); }
std::string dropped_name(std::size_t index) { return "d" + std::to_string(index); }

// The folders that held only dropped files go too: the tree holds what the release holds. A
// folder still holding anything (a file of the new release, another program's) stays, and so
// does the prefix. Deepest first; a roll-back makes them again.
void prune_emptied_folders(const std::filesystem::path& prefix, const Journal& journal,
                           const InstallStepHook& hook) {
  std::set<std::string> folders;
  for (const std::string& rel : journal.drop) {
    std::string_view folder(rel);
    while (true) {
      const std::size_t slash = folder.rfind('/');
      if (slash == std::string_view::npos) break;
      folder = folder.substr(0, slash);
      folders.emplace(folder);
    }
  }
  // Longer paths sort after their own parents: walking backwards empties children first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const std::vector<std::string> parts = split_relative_path(*it);
    auto parent = parent_folder(prefix, parts, Missing::Fail);
    if (!parent) continue;
    auto existing = entry_at(parent->get(), parts.back());
    if (!existing || !S_ISDIR(existing->st_mode)) continue;
    auto inside = fs::open_directory_at(parent->get(), parts.back());
    if (!inside) continue;
    auto entries = fs::list_directory_at(inside->get());
    if (!entries || !entries->empty()) continue;
    step(hook, "prune " + *it);
    if (fs::remove_directory_at(parent->get(), parts.back())) {
      (void)fs::fsync_directory(parent->get());
    }
  }
}

// Every file of the journal in place, each at most once: a file whose new version is no longer
// in the bundle was moved in before.
bool roll_forward(const std::filesystem::path& prefix, const Journal& journal,
                  const InstallStepHook& hook) {
  const std::filesystem::path work = prefix / journal.work;
  auto old = fs::open_directory(work / "old");
  if (!old) return false;
  for (std::size_t i = 0; i < journal.install.size(); ++i) {
    const std::string& rel = journal.install[i];
    const std::vector<std::string> parts = split_relative_path(rel);
    const std::string& leaf = parts.back();
    auto staged = parent_folder(work / "bundle", parts, Missing::Fail);
    if (!staged || !entry_at(staged->get(), leaf)) continue;  // already in place
    auto target = parent_folder(prefix, parts, Missing::Create);
    if (!target) return false;
    if (auto existing = entry_at(target->get(), leaf)) {
      if (!S_ISREG(existing->st_mode) || entry_at(old->get(), aside_name(i))) return false;
      step(hook, "aside " + rel);
      if (!move_entry(target->get(), leaf, old->get(), aside_name(i))) return false;
    }
    step(hook, "in " + rel);
    if (!move_entry(staged->get(), leaf, target->get(), leaf)) return false;
  }
  for (std::size_t i = 0; i < journal.drop.size(); ++i) {
    const std::string& rel = journal.drop[i];
    const std::vector<std::string> parts = split_relative_path(rel);
    auto target = parent_folder(prefix, parts, Missing::Fail);
    if (!target) continue;
    auto existing = entry_at(target->get(), parts.back());
    if (!existing || !S_ISREG(existing->st_mode)) continue;
    step(hook, "drop " + rel);
    if (!move_entry(target->get(), parts.back(), old->get(), dropped_name(i))) return false;
  }
  prune_emptied_folders(prefix, journal, hook);
  return true;
}

// Every old file back in its place, every new one back in the bundle.
bool roll_back(const std::filesystem::path& prefix, const Journal& journal) {
  const std::filesystem::path work = prefix / journal.work;
  auto old = fs::open_directory(work / "old");
  if (!old) return false;
  bool ok = true;
  for (std::size_t i = journal.install.size(); i-- > 0;) {
    const std::vector<std::string> parts = split_relative_path(journal.install[i]);
    const std::string& leaf = parts.back();
    auto staged = parent_folder(work / "bundle", parts, Missing::Create);
    auto target = parent_folder(prefix, parts, Missing::Create);
    if (!staged || !target) {
      ok = false;
      continue;
    }
    if (!entry_at(staged->get(), leaf) && entry_at(target->get(), leaf)) {
      ok = move_entry(target->get(), leaf, staged->get(), leaf) && ok;
    }
    if (entry_at(old->get(), aside_name(i))) {
      ok = move_entry(old->get(), aside_name(i), target->get(), leaf) && ok;
    }
  }
  for (std::size_t i = 0; i < journal.drop.size(); ++i) {
    if (!entry_at(old->get(), dropped_name(i))) continue;
    const std::vector<std::string> parts = split_relative_path(journal.drop[i]);
    auto target = parent_folder(prefix, parts, Missing::Create);
    ok = target && move_entry(old->get(), dropped_name(i), target->get(), parts.back()) && ok;
  }
  return ok;
}

// The journal's removal ends the install; the working folder and the old files go after it (or,
// should that fail, at the next recovery, since no journal names the folder any more).
bool finish(int prefix_fd, const std::filesystem::path& prefix, const Journal& journal,
            const InstallStepHook& hook) {
  step(hook, "done");
  if (!fs::unlink_at(prefix_fd, std::string(kInstallJournalName)) ||
      !fs::fsync_directory(prefix_fd)) {
    return false;
  }
  step(hook, "cleanup");
  (void)fs::remove_tree(prefix / journal.work);
  return true;
}

enum class Completion { Installed, PutBack, Stuck };

// Finishes the journal's work, or undoes it when that fails; the journal stays only when both
// fail (Stuck), for the next try.
Completion complete(int prefix_fd, const std::filesystem::path& prefix, const Journal& journal,
                    const InstallStepHook& hook) {
  if (roll_forward(prefix, journal, hook)) {
    return finish(prefix_fd, prefix, journal, hook) ? Completion::Installed : Completion::Stuck;
  }
  if (roll_back(prefix, journal) && finish(prefix_fd, prefix, journal, hook)) {
    return Completion::PutBack;
  }
  return Completion::Stuck;
}

// The relative paths of the record of installed files at `root`; empty when there is none.
std::set<std::string> read_record(const std::filesystem::path& root) {
  std::set<std::string> out;
  auto bytes = fs::read_regular_file(root / kInstalledFilesRecord, kMaxRecordBytes);
  if (!bytes) return out;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (safe_relative_path(line) && line.back() != '/') out.emplace(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

}  // namespace

bool safe_relative_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '\\' || c == '\0' || c == '\n') return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::vector<std::string> split_relative_path(std::string_view rel) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < rel.size()) {
    const std::size_t slash = rel.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? rel.size() : slash;
    if (end > start) parts.emplace_back(rel.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::expected<fs::UniqueFd, fs::FsError> open_folders(int root,
                                                      const std::vector<std::string>& parts,
                                                      std::size_t count) {
  auto current = fs::duplicate_fd(root);
  if (!current) return current;
  for (std::size_t i = 0; i < count; ++i) {
    auto next = fs::open_directory_at(current->get(), parts[i]);
    if (!next && next.error().is_not_found()) {
      if (auto made = fs::make_directory_at(current->get(), parts[i], 0755);
          !made && made.error().err != EEXIST) {
        return std::unexpected(std::move(made).error());
      }
      next = fs::open_directory_at(current->get(), parts[i]);
    }
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}

std::expected<InstallWork, Refusal> create_install_work(const std::filesystem::path& prefix) {
  auto dir = fs::open_directory(prefix);
  if (!dir) return swap_failure();
  auto name = fs::create_unique_directory_at(dir->get(), kInstallWorkPrefix);
  if (!name) return swap_failure();
  InstallWork work{prefix, std::move(*name)};
  auto work_dir = fs::open_directory_at(dir->get(), work.name);
  if (!work_dir || !fs::make_directory_at(work_dir->get(), "bundle", 0700) ||
      !fs::make_directory_at(work_dir->get(), "old", 0700)) {
    discard_install_work(work);
    return swap_failure();
  }
  return work;
}

void discard_install_work(const InstallWork& work) { (void)fs::remove_tree(work.dir()); }

std::expected<void, Refusal> swap_in_bundle(const InstallWork& work, std::vector<std::string> files,
                                            const InstallStepHook& hook) {
  auto fail = [&] {
    discard_install_work(work);
    return swap_failure();
  };
  auto prefix = fs::open_directory(work.prefix);
  if (!prefix) return fail();

  // The record of what this install lays down goes in with it.
  std::erase(files, std::string(kInstalledFilesRecord));
  files.emplace_back(kInstalledFilesRecord);
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  std::string record;
  for (const std::string& rel : sorted) record += rel + "\n";
  {
    const std::vector<std::string> parts = split_relative_path(kInstalledFilesRecord);
    auto bundle = fs::open_directory(work.bundle());
    if (!bundle) return fail();
    auto folder = open_folders(bundle->get(), parts, parts.size() - 1);
    if (!folder || !fs::durable_write_at(folder->get(), parts.back(), as_bytes(record),
                                         fs::Replace::Allow, 0600)) {
      return fail();
    }
    // The record is read by anyone who may read the tree, as `cmake --install` leaves it.
    if (auto fd = fs::open_read_at(folder->get(), parts.back());
        !fd || !fs::set_mode(fd->get(), 0644)) {
      return fail();
    }
  }
  // The program last: until it is in place, a start runs the old one.
  std::stable_partition(files.begin(), files.end(),
                        [](const std::string& rel) { return rel != kInstalledProgram; });

  // Everything that will be replaced must be a regular file: checked before any move.
  for (const std::string& rel : files) {
    auto st = fs::stat_path(work.prefix / rel, fs::Follow::No);
    if (st && !S_ISREG(st->st_mode)) return fail();
    if (!st && !st.error().is_not_found()) return fail();
  }
  Journal journal{work.name, files, {}};
  const std::set<std::string> carried(files.begin(), files.end());
  for (const std::string& rel : read_record(work.prefix)) {
    if (carried.contains(rel)) continue;
    auto st = fs::stat_path(work.prefix / rel, fs::Follow::No);
    if (st && S_ISREG(st->st_mode)) journal.drop.push_back(rel);
  }

  step(hook, "journal");
  if (!fs::durable_write_at(prefix->get(), std::string(kInstallJournalName),
                            as_bytes(journal_text(journal)), fs::Replace::Never)) {
    return fail();
  }
  if (complete(prefix->get(), work.prefix, journal, hook) != Completion::Installed) {
    return swap_failure();
  }
  return {};
}

std::expected<void, Refusal> recover_interrupted_install(const std::filesystem::path& prefix,
                                                         const InstallStepHook& hook) {
  auto prefix_fd = fs::open_directory(prefix);
  if (!prefix_fd) return swap_failure();
  std::optional<Journal> journal;
  if (auto text = fs::read_regular_file_at(prefix_fd->get(), std::string(kInstallJournalName),
                                           kMaxJournalBytes)) {
    journal =
        parse_journal(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    // A journal we cannot read names files we must not guess at: it stays for a person to see.
    if (!journal) return swap_failure();
  } else if (!text.error().is_not_found()) {
    return swap_failure();
  }
  // Either end is a whole tree; only work that can be neither finished nor undone stays.
  const bool ok =
      !journal || complete(prefix_fd->get(), prefix, *journal, hook) != Completion::Stuck;
  auto entries = fs::list_directory_at(prefix_fd->get());
  if (!entries) return swap_failure();
  for (const fs::DirectoryEntry& entry : *entries) {
    const auto target = fs::temporary_name_target(entry.name);
    if (entry.type == fs::FileType::Regular && target &&
        (*target == kInstallJournalName || *target == kWriteProbe)) {
      (void)fs::unlink_at(prefix_fd->get(), entry.name);
    } else if (entry.type == fs::FileType::Directory && is_work_name(entry.name) &&
               !(journal && !ok && entry.name == journal->work)) {
      (void)fs::remove_tree(prefix / entry.name);
    }
  }
  (void)fs::fsync_directory(prefix_fd->get());
  if (!ok) return swap_failure();
  return {};
}

}  // namespace tamberlyn::updater
