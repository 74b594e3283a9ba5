#include "updater/state.h"

#include <system_error>

#include "common/fs.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "updater/files.h"
#include "updater/manifest.h"

namespace tamberlyn::updater {

namespace {

// Every member may be left out (its default stays); an unknown member is refused.
constexpr json::Member<Preferences> kPreferencesMembers[] = {
    json::field<&Preferences::automatic>("automatic", json::boolean, json::Presence::Defaulted),
    json::field<&Preferences::last_attempt>("last_attempt", json::u64, json::Presence::Defaulted),
    json::field<&Preferences::failed>("failed", json::boolean, json::Presence::Defaulted),
    json::field<&Preferences::last_apply_sha>("last_apply_sha", json::nullable(json::text),
                                              json::Presence::Defaulted),
};
constexpr json::Record<Preferences> kPreferencesRecord{"struct Preferences", kPreferencesMembers,
                                                       json::UnknownKeys::Refuse,
                                                       json::RecordForm::ObjectOnly};

constexpr json::Member<UpdateStatus> kUpdateStatusMembers[] = {
    json::field<&UpdateStatus::available>("available", json::boolean),
    json::field<&UpdateStatus::current_version>("current_version", json::text),
    json::field<&UpdateStatus::version>("version", json::nullable(json::text)),
    json::field<&UpdateStatus::state>("state", json::text),
    json::field<&UpdateStatus::automatic>("automatic", json::boolean),
};
constexpr json::Record<UpdateStatus> kUpdateStatusRecord{"struct UpdateStatus",
                                                         kUpdateStatusMembers};

}  // namespace

UpdaterState::UpdaterState(std::filesystem::path dir_in, Preferences preferences_in,
                           UpdaterSettings settings_in)
    : dir(std::move(dir_in)),
      settings(std::move(settings_in)),
      preferences(std::in_place, std::move(preferences_in)) {}

std::string write_updater_preferences(const Preferences& p) {
  json::Writer w;
  json::write_record(w, p, kPreferencesRecord);
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

std::optional<Preferences> parse_updater_preferences(std::span<const std::uint8_t> bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed) return std::nullopt;
  Preferences p;
  if (!json::read_record_into(*parsed, p, kPreferencesRecord)) return std::nullopt;
  return p;
}

std::optional<std::shared_ptr<UpdaterState>> load_updater_preferences(
    const std::optional<std::filesystem::path>& data_dir, const UpdaterSettings& settings) {
  if (!data_dir) return std::nullopt;
  const std::filesystem::path dir = *data_dir / "updates";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  auto st = fs::stat_path(dir, fs::Follow::No);
  if (!st || !S_ISDIR(st->st_mode)) return std::nullopt;
  Preferences preferences;
  const std::filesystem::path file = dir / kPreferencesFile;
  auto present = fs::stat_path(file, fs::Follow::No);
  if (present) {
    auto bytes = read_file_limited(file, kPreferencesMaxBytes);
    if (!bytes) return std::nullopt;
    auto parsed = parse_updater_preferences(*bytes);
    if (!parsed) return std::nullopt;
    preferences = std::move(*parsed);
  } else if (!present.error().is_not_found()) {
    return std::nullopt;
  }
  UpdaterSettings kept = settings;
  // The program as it was started: once an install has moved it aside, /proc/self/exe no
  // longer names the installed path, and the restart needs that path.
  if (!kept.executable) {
    std::error_code link_error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", link_error);
    if (!link_error && !program.empty()) kept.executable = std::move(program);
  }
  return std::make_shared<UpdaterState>(dir, std::move(preferences), std::move(kept));
}

UpdateStatus read_update_status(UpdaterState& state) {
  UpdateStatus out;
  out.available = trust_anchor_available(state.settings.trust_json);
  out.current_version = state.settings.running_version;
  auto status = state.status.lock();
  auto preferences = state.preferences.lock();
  StatusRecord record = status ? **status : StatusRecord{};
  out.version = record.version;
  out.state = out.available ? record.state : std::string("unavailable");
  out.automatic = preferences ? (*preferences)->automatic : Preferences{}.automatic;
  return out;
}

SecretString build_update_status(const UpdateStatus& s) {
  json::Writer w;
  json::write_record(w, s, kUpdateStatusRecord);
  return w.take();
}

std::expected<void, Refusal> store_preferences(const UpdaterState& state,
                                               const Preferences& preferences) {
  const std::string text = write_updater_preferences(preferences);
  return write_file_atomically(
      state.file(kPreferencesFile),
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, Refusal> set_automatic_updates(UpdaterState& state, bool enabled) {
  auto preferences = state.preferences.lock();
  if (!preferences) return std::unexpected(kGenericFailureText);
  Preferences copy = **preferences;
  copy.automatic = enabled;
  if (auto stored = store_preferences(state, copy); !stored) return stored;
  **preferences = std::move(copy);
  return {};
}

}  // namespace tamberlyn::updater
