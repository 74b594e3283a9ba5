#include "ai_skill/skill.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "ai/host_rows.h"
#include "ai_bridge_install/installer.h"
#include "ai_bridge_install/private_file.h"
#include "common/bytes.h"
#include "common/fs.h"
#include "common/threads.h"
#include "common/uuid.h"
#include "platform/data_dirs.h"

namespace tamberlyn::ai_skill {

namespace {

using vault::VaultError;

std::unexpected<VaultError> fail() {
  return std::unexpected(VaultError::invalid_input(kSkillInstallMessage));
}

// A skill file is a few kilobytes; anything far larger there is not ours to copy aside.
constexpr std::uint64_t kMaxSkillFileBytes = std::uint64_t{8} << 20;

constexpr std::string_view kThreadName = "tamberlyn-skill-refresh";

std::optional<std::filesystem::path> home_folder() {
  auto home = platform::DirsEnvironment::from_process().home;
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

// The components of an absolute path below "/", without empty parts.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

// Every existing component of `file` (looked at without following links) up to "/": none may
// be a link, and all but `file` itself must be directories. Missing ones are passed over. Run on
// a path whose trusted links are resolved: a link here has appeared since, or is SKILL.md.
bool path_has_no_links(const std::filesystem::path& file) {
  std::filesystem::path p = file;
  for (;;) {
    auto st = fs::stat_path(p, fs::Follow::No);
    if (!st) {
      if (!st.error().is_not_found()) return false;
    } else {
      if (S_ISLNK(st->st_mode)) return false;
      if (p != file && !S_ISDIR(st->st_mode)) return false;
    }
    const std::filesystem::path parent = p.parent_path();
    if (parent == p || parent.empty()) return true;
    p = parent;
  }
}

// mkdirat with 0777 before the umask; one that is there already is fine.
std::expected<void, fs::FsError> make_directory_if_missing(int dir_fd, const std::string& name) {
  auto made = fs::make_directory_at(dir_fd, name, 0777);
  if (!made && made.error().err != EEXIST) {
    return std::unexpected(fs::FsError{made.error().err, "create " + name});
  }
  return {};
}

// Opens the absolute directory `path`, creating what is missing (0777 before the umask), one
// component at a time and never through a link: a link that appeared since the walk fails here.
std::expected<fs::UniqueFd, fs::FsError> open_creating(const std::filesystem::path& path) {
  auto current = fs::open_directory("/");
  if (!current) return current;
  for (const std::string& part : components(path)) {
    if (auto made = make_directory_if_missing(current->get(), part); !made) {
      return std::unexpected(std::move(made).error());
    }
    auto next = fs::open_directory_at(current->get(), part);
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}

// Opens an existing absolute directory without following a link on the way.
std::expected<fs::UniqueFd, fs::FsError> open_existing(const std::filesystem::path& path) {
  auto current = fs::open_directory("/");
  if (!current) return current;
  for (const std::string& part : components(path)) {
    auto next = fs::open_directory_at(current->get(), part);
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}

enum class EntryKind { Missing, Directory, Regular, Other };

// The entry's type without following a link (a link is Other); none when it cannot be looked at.
std::optional<EntryKind> entry_kind_at(int dir_fd, const std::string& name) {
  auto st = fs::stat_at(dir_fd, name, fs::Follow::No);
  if (!st) {
    if (st.error().is_not_found()) return EntryKind::Missing;
    return std::nullopt;
  }
  if (S_ISDIR(st->st_mode)) return EntryKind::Directory;
  if (S_ISREG(st->st_mode)) return EntryKind::Regular;
  return EntryKind::Other;
}

// Whether the process-wide refresh may run; one at a time, the others return at once.
std::mutex& refresh_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::expected<std::filesystem::path, VaultError> skill_root(std::string_view host_kind) {
  const auto home = home_folder();
  if (!home) return fail();
  const ai::HostRow* row = ai::find_host_row(host_kind);
  const ai::SkillRoot where = row != nullptr ? row->skill_root : ai::SkillRoot{};
  std::filesystem::path root;
  const char* dir = where.env_folder.empty() ? nullptr
                                             : std::getenv(std::string(where.env_folder).c_str());
  if (dir != nullptr) {
    root = dir;
  } else {
    root = *home / where.home_folder;
  }
  // A relative root would land wherever the program happens to run.
  if (!root.is_absolute()) return fail();
  return root.lexically_normal();
}

std::expected<std::filesystem::path, VaultError> install_tmbl_skill(std::string_view host_kind) {
  auto root = skill_root(host_kind);
  if (!root) return std::unexpected(std::move(root).error());
  std::filesystem::path skill_dir = (*root / "skills" / "tmbl").lexically_normal();
  if (!skill_dir.has_filename()) skill_dir = skill_dir.parent_path();
  // A home or a host folder reached through a link is used where no one else could change it;
  // the skill's own folder and file are never links.
  auto skills = fs::resolve_trusted_links(skill_dir.parent_path());
  if (!skills) {
    return std::unexpected(
        VaultError::invalid_input(ai_bridge_install::untrusted_path_detail(skills.error().path)));
  }
  skill_dir = *skills / skill_dir.filename();
  const std::filesystem::path file = skill_dir / kSkillFileName;
  if (!path_has_no_links(file)) return fail();

  auto dir = open_creating(skill_dir);
  if (!dir) return fail();
  const std::string name(kSkillFileName);
  const std::span<const std::uint8_t> text = as_bytes(tmbl_skill_text());

  auto existing = fs::read_secret_file_at(dir->get(), name, kMaxSkillFileBytes);
  if (!existing && !existing.error().is_not_found()) return fail();
  const bool current = existing && std::equal(existing->span().begin(), existing->span().end(),
                                              text.begin(), text.end());
  if (!current) {
    if (existing) {
      // Someone's edit is kept beside the new text, never lost.
      const std::string aside = name + "." + Uuid::v4().to_string();
      if (!ai_bridge_install::write_private_file_at(dir->get(), aside, existing->span(),
                                                    ai_bridge_install::FileMode::Private)) {
        return fail();
      }
    }
    if (!ai_bridge_install::write_private_file_at(dir->get(), name, text,
                                                  ai_bridge_install::FileMode::Private)) {
      return fail();
    }
    auto written = fs::read_secret_file_at(dir->get(), name, kMaxSkillFileBytes);
    if (!written || !std::equal(written->span().begin(), written->span().end(), text.begin(),
                                text.end())) {
      return fail();
    }
  }
  if (auto retired = retire_legacy_skill(skill_dir); !retired) {
    return std::unexpected(std::move(retired).error());
  }
  return file;
}

std::expected<void, VaultError> retire_legacy_skill(const std::filesystem::path& skill_dir) {
  const std::filesystem::path skills = skill_dir.parent_path();
  const std::filesystem::path root = skills.parent_path();
  if (skills.empty() || skills == skill_dir || root.empty() || !skills.is_absolute()) {
    return fail();
  }
  auto skills_fd = open_existing(skills);
  if (!skills_fd) return fail();
  const std::string old_name(kLegacySkillFolder);
  const auto old_kind = entry_kind_at(skills_fd->get(), old_name);
  if (!old_kind) return fail();
  if (*old_kind == EntryKind::Missing) return {};
  if (*old_kind != EntryKind::Directory) return fail();
  auto old_fd = fs::open_directory_at(skills_fd->get(), old_name);
  if (!old_fd) return fail();
  if (entry_kind_at(old_fd->get(), std::string(kSkillFileName)) != EntryKind::Regular) {
    return fail();
  }

  auto root_fd = open_existing(root);
  if (!root_fd) return fail();
  const std::string backups(kSkillBackupFolder);
  if (!make_directory_if_missing(root_fd->get(), backups)) return fail();
  auto backup_fd = fs::open_directory_at(root_fd->get(), backups);
  if (!backup_fd) return fail();

  const std::string id = Uuid::v4().to_string();
  const std::string target = "tamberlyn-" + id;
  const std::string marker = std::string(kSkillFileName) + "." + id;
  if (entry_kind_at(backup_fd->get(), target) != EntryKind::Missing ||
      entry_kind_at(old_fd->get(), marker) != EntryKind::Missing) {
    return fail();
  }

  if (!fs::rename_between(skills_fd->get(), old_name, backup_fd->get(), target)) return fail();
  // The moved folder is still open as old_fd: its SKILL.md gets the marker name, so that no host
  // finds a skill there any more.
  if (!fs::rename_at(old_fd->get(), std::string(kSkillFileName), marker, fs::Replace::Allow)) {
    return fail();
  }
  (void)fs::fsync_directory(skills_fd->get());
  (void)fs::fsync_directory(backup_fd->get());
  return {};
}

void refresh_skills_for_hosts(std::span<const vault::AiHost> hosts) {
  std::unique_lock lock(refresh_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::set<std::pair<std::string, std::string>> seen;
  for (const vault::AiHost& host : hosts) {
    if (!seen.emplace(host.kind, host.location).second) continue;
    const ai::HostRow* row = ai::find_host_row(host.kind);
    if (row == nullptr || !row->refreshes_skill) continue;
    if (!install_tmbl_skill(host.kind)) {
      std::fwrite(kSkillRefreshDeferredLine.data(), 1, kSkillRefreshDeferredLine.size(), stderr);
    }
  }
}

bool spawn_skill_refresh(std::vector<vault::AiHost> hosts) {
  try {
    spawn_named_thread(std::string(kThreadName), [hosts = std::move(hosts)]() {
      refresh_skills_for_hosts(hosts);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tamberlyn::ai_skill
