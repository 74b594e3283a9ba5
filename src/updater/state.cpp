#include "updater/state.h"

#include <system_error>

#include "common/fs.h"
#include "common/json.h"
#include "updater/files.h"
#include "updater/manifest.h"

namespace tamberlyn::updater {

UpdaterState::UpdaterState(std::filesystem::path dir_in, Preferences preferences_in,
                           UpdaterSettings settings_in)
    : dir(std::move(dir_in)),
      settings(std::move(settings_in)),
      preferences(std::in_place, std::move(preferences_in)) {}

std::string write_updater_preferences(const Preferences& p) {
  json::Writer w;
  w.begin_object();
  w.key("automatic");
  w.boolean(p.automatic);
  w.key("last_attempt");
  w.u64(p.last_attempt);
  w.key("failed");
  w.boolean(p.failed);
  w.key("last_apply_sha");
  if (p.last_apply_sha) {
    w.string(*p.last_apply_sha);
  } else {
    w.null();
  }
  w.end_object();
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

std::optional<Preferences> parse_updater_preferences(std::span<const std::uint8_t> bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Preferences p;
  for (const auto& [key, value] : parsed->items()) {
    if (key == "automatic" || key == "failed") {
      if (!value.is_boolean()) return std::nullopt;
      (key == "automatic" ? p.automatic : p.failed) = value.get<bool>();
    } else if (key == "last_attempt") {
      if (!value.is_number_unsigned() || json::is_number_text(value)) return std::nullopt;
      p.last_attempt = value.get<std::uint64_t>();
    } else if (key == "last_apply_sha") {
      if (value.is_null()) continue;
      if (!value.is_string()) return std::nullopt;
      const auto& s = value.get_ref<const SecretString&>();
      p.last_apply_sha = std::string(s.data(), s.size());
    } else {
      return std::nullopt;
    }
  }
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
  w.begin_object();
  w.key("available");
  w.boolean(s.available);
  w.key("current_version");
  w.string(s.current_version);
  w.key("version");
  if (s.version) {
    w.string(*s.version);
  } else {
    w.null();
  }
  w.key("state");
  w.string(s.state);
  w.key("automatic");
  w.boolean(s.automatic);
  w.end_object();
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
