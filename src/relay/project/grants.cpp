#include "relay/project/grants.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "ai/access/ai_grants.h"
#include "ai/host_rows.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/unicode.h"
#include "relay/project/state.h"
#include "vault/file/storage.h"
#include "vault/manager/locked_vault.h"
#include "vault/model/error.h"

namespace tamberlyn::relay::project {

namespace {

std::optional<std::filesystem::path> canonical_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// `inner` equals `outer` or lies below it, compared by whole components.
bool lies_under(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
    ++i;
  }
  return true;
}

bool is_project_host(const std::optional<vault::AiHost>& host) {
  if (!host) return false;
  const ai::HostRow* row = ai::find_host_row(host->kind);
  return row != nullptr && row->project_folders;
}

void write_one_grant_view(json::Writer& out, const tool::ProjectGrant& grant) {
  out.begin_object();
  out.key("id");
  out.string(grant.id.to_string());
  out.key("name");
  out.string(grant.name);
  out.key("write");
  out.boolean(grant.write);
  out.key("run");
  out.boolean(grant.run);
  out.key("connection_id");
  out.string(grant.connection_id.to_string());
  out.key("root");
  out.string(grant.root);
  out.end_object();
}

}  // namespace

std::expected<tool::ProjectGrant, FolderRefusal> validate_project_folder(
    std::vector<tool::ProjectGrant>& grants, const Uuid& connection_id, std::string_view folder,
    bool write, bool run, std::uint64_t lock_epoch, const FolderRules& rules,
    std::filesystem::path* untrusted) {
  if (grants.size() >= tool::kMaxProjectGrants) return std::unexpected(FolderRefusal::TooManyGrants);
  if (folder.empty() || folder.size() > kMaxGrantFolderPath || !folder.starts_with('/')) {
    return std::unexpected(FolderRefusal::NotAbsolute);
  }
  const std::filesystem::path chosen{std::string(folder)};
  auto resolved = fs::resolve_trusted_links(chosen);
  if (!resolved) {
    if (untrusted != nullptr) *untrusted = resolved.error().path;
    return std::unexpected(FolderRefusal::Linked);
  }
  auto canonical = canonical_folder(*resolved);
  if (!canonical) return std::unexpected(FolderRefusal::NotCanonical);
  auto meta = fs::stat_path(*canonical, fs::Follow::Yes);
  if (!meta || !S_ISDIR(meta->st_mode)) return std::unexpected(FolderRefusal::NotDirectory);
  if (!canonical->has_relative_path()) return std::unexpected(FolderRefusal::FileSystemRoot);
  if (rules.home) {
    if (auto home = canonical_folder(*rules.home); home && *home == *canonical) {
      return std::unexpected(FolderRefusal::HomeFolder);
    }
  }
  for (const std::filesystem::path& folder_rule : rules.protected_folders) {
    auto guarded = canonical_folder(folder_rule);
    if (!guarded) continue;
    if (lies_under(*canonical, *guarded) || lies_under(*guarded, *canonical)) {
      return std::unexpected(FolderRefusal::Protected);
    }
  }
  for (const auto& part : *canonical) {
    if (is_secret_file_name(part.native())) return std::unexpected(FolderRefusal::SecretName);
  }
  const std::string root = canonical->native();
  if (std::any_of(grants.begin(), grants.end(), [&](const tool::ProjectGrant& g) {
        return g.connection_id == connection_id && g.root == root;
      })) {
    return std::unexpected(FolderRefusal::AlreadyGranted);
  }
  const std::string name = canonical->filename().native();
  if (!unicode::is_valid_utf8(name)) return std::unexpected(FolderRefusal::NameNotUtf8);
  if (name.size() > kMaxGrantName) return std::unexpected(FolderRefusal::NameTooLong);

  tool::ProjectGrant grant;
  grant.id = Uuid::v4();
  grant.name = name;
  grant.root = root;
  grant.connection_id = connection_id;
  grant.write = write;
  grant.run = run;
  grant.lock_epoch = lock_epoch;
  grants.push_back(grant);
  return grant;
}

std::expected<std::filesystem::path, vault::VaultError> current_vault_file_path(
    vault::VaultManager& manager) {
  if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now()); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  return manager.storage.dir / std::string(vault::kVaultFileName);
}

std::expected<tool::ProjectGrant, tamberlyn::Refusal> grant_project_access(
    vault::SharedVault& vault, ProjectStateLock& project_state,
    const vault::FinishVaultLock& lock_cleanup, const Uuid& connection_id, std::string_view folder,
    bool write, bool run, std::uint64_t noted_epoch,
    std::span<const std::filesystem::path> app_data_folders,
    const std::optional<std::filesystem::path>& home) {
  // The checks apply the idle auto-lock: the frame cleans up after a lock they cause.
  auto locked = vault::LockedVault::lock(vault, lock_cleanup);
  if (!locked) return std::unexpected(kVaultCheckFailed);
  vault::VaultManager& m = **locked;
  if (m.lock_epoch != noted_epoch || !require_ai_connection(m, connection_id)) {
    return std::unexpected(kConnectionOrLockChanged);
  }
  auto connections = vault::list_device_ai_connections(m);
  if (!connections) return std::unexpected(kConnectionCheckFailed);
  const bool eligible =
      std::any_of(connections->begin(), connections->end(), [&](const auto& connection) {
        return connection.id == connection_id &&
               connection.approval == vault::ConnectionApproval::Approved &&
               is_project_host(connection.host);
      });
  if (!eligible) return std::unexpected(kProjectHostsOnly);

  auto vault_file = current_vault_file_path(m);
  if (!vault_file) return std::unexpected(kVaultCheckFailed);
  FolderRules rules;
  rules.protected_folders.push_back(vault_file->parent_path());
  rules.protected_folders.insert(rules.protected_folders.end(), app_data_folders.begin(),
                                 app_data_folders.end());
  rules.home = home;

  auto state = project_state.lock();
  if (!state) return std::unexpected(kProjectStateFailed);
  std::filesystem::path untrusted;
  auto granted = validate_project_folder((*state)->grants, connection_id, folder, write, run,
                                         noted_epoch, rules, &untrusted);
  if (!granted && granted.error() == FolderRefusal::Linked) {
    return std::unexpected(tamberlyn::Refusal::verbatim(vault::untrusted_path_detail(untrusted)));
  }
  if (!granted) return std::unexpected(kFolderRefused);
  return std::move(*granted);
}

std::vector<tool::ProjectGrant> list_project_grants(vault::SharedVault& vault,
                                                    ProjectStateLock& project_state,
                                                    const vault::FinishVaultLock& lock_cleanup) {
  std::vector<tool::ProjectGrant> grants;
  auto locked = vault::LockedVault::lock(vault, lock_cleanup);
  if (!locked) return grants;
  if (auto state = project_state.lock()) {
    sweep_project_runs(**state, **locked);
    grants = (*state)->grants;
  }
  return grants;
}

SecretString write_grant_view(const tool::ProjectGrant& grant) {
  json::Writer out;
  write_one_grant_view(out, grant);
  return out.take();
}

SecretString write_grant_views(std::span<const tool::ProjectGrant> grants) {
  json::Writer out;
  out.begin_array();
  for (const tool::ProjectGrant& grant : grants) write_one_grant_view(out, grant);
  out.end_array();
  return out.take();
}

}  // namespace tamberlyn::relay::project
