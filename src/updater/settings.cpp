#include "updater/settings.h"

namespace tamberlyn::updater {

namespace {

// The release keys come from the build (TAMBERLYN_RELEASE_MANIFEST_KEY and
// TAMBERLYN_RELEASE_BUNDLE_KEY, standard base64); a build without them has no signed updates.
#ifndef TAMBERLYN_RELEASE_MANIFEST_KEY
#define TAMBERLYN_RELEASE_MANIFEST_KEY ""
#endif
#ifndef TAMBERLYN_RELEASE_BUNDLE_KEY
#define TAMBERLYN_RELEASE_BUNDLE_KEY ""
#endif

std::string optional_member(std::string_view value) {
  if (value.empty()) return "null";
  return "\"" + std::string(value) + "\"";
}

std::string built_in_trust_json() {
  return "{\n  \"manifest_public_key\": " + optional_member(TAMBERLYN_RELEASE_MANIFEST_KEY) +
         ",\n  \"windows_publisher\": null,\n  \"macos_team_id\": null,\n  \"linux_bundle_key\": " +
         optional_member(TAMBERLYN_RELEASE_BUNDLE_KEY) + "\n}\n";
}

}  // namespace

const UpdaterSettings& built_in_updater_settings() {
  static const UpdaterSettings settings = [] {
    UpdaterSettings s;
    s.trust_json = built_in_trust_json();
    s.manifest_context = std::string("com.wendrop.tamberlyn.release") + '\0';
    s.bundle_context = std::string("com.wendrop.tamberlyn.bundles") + '\0';
    s.site_origin = "https://tamberlyn.wendrop.com";
    return s;
  }();
  return settings;
}

}  // namespace tamberlyn::updater
