#include "chatgpt_tunnel/release.h"

#include <curl/curl.h>

#include <memory>

#include "ai_bridge/embedded.h"
#include "ai_hosts/host_files.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string> split_names(std::string_view joined) {
  std::vector<std::string> names;
  while (!joined.empty()) {
    const auto bar = joined.find('|');
    std::string_view name = joined.substr(0, bar);
    if (!name.empty()) names.emplace_back(name);
    if (bar == std::string_view::npos) break;
    joined.remove_prefix(bar + 1);
  }
  return names;
}

// What the URL parser makes of a URL: its scheme and host, lower-cased as libcurl gives them.
struct ReleaseUrlParts {
  std::string scheme;
  std::string host;
};

std::optional<ReleaseUrlParts> release_url_parts(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  ReleaseUrlParts parts;
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme},
                           std::pair{CURLUPART_HOST, &parts.host}}) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK || text == nullptr) {
      return std::nullopt;
    }
    *out = text;
    curl_free(text);
  }
  return parts;
}

// A name that stays one entry of the runtime directory once the version is put before it.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

bool TunnelRelease::available() const {
  if (!is_sha256_hex(archive_sha256) || !is_sha256_hex(executable_sha256)) return false;
  if (!is_plain_name(version) || !is_plain_name(platform)) return false;
  for (const std::string& name : licence_files) {
    if (!is_plain_name(name)) return false;
  }
  auto parts = release_url_parts(download_base);
  return parts && parts->scheme == "https" && !parts->host.empty();
}

std::string TunnelRelease::archive_name() const {
  return "tunnel-client-runtime-" + version + "-" + platform + ".zip";
}

std::string TunnelRelease::download_url() const {
  return download_base + "/" + version + "/" + archive_name();
}

std::string TunnelRelease::code_host() const {
  auto parts = release_url_parts(download_base);
  return parts ? parts->host : std::string();
}

std::string TunnelRelease::installed_name(std::string_view entry) const {
  return version + "-" + std::string(entry);
}

TunnelRelease built_in_tunnel_release() {
  TunnelRelease release;
  release.download_base = TAMBERLYN_TUNNEL_DOWNLOAD_BASE;
  release.asset_host = TAMBERLYN_TUNNEL_ASSET_HOST;
  release.version = TAMBERLYN_TUNNEL_CLIENT_VERSION;
  release.platform = TAMBERLYN_TUNNEL_CLIENT_PLATFORM;
  release.archive_sha256 = TAMBERLYN_TUNNEL_ARCHIVE_SHA256;
  release.executable_sha256 = TAMBERLYN_TUNNEL_EXECUTABLE_SHA256;
  release.licence_files = split_names(TAMBERLYN_TUNNEL_LICENCE_FILES);
  release.api_origin = TAMBERLYN_TUNNEL_API_ORIGIN;
  return release;
}

TunnelEnvironment default_tunnel_environment(platform::Keychain* keychain) {
  TunnelEnvironment environment;
  environment.bridge_executable_path = [] { return ai_hosts::bridge_executable_path(); };
  environment.install_bridge = [] { return ai_bridge_install::install_ai_bridge(); };
  environment.keychain = keychain;
  return environment;
}

}  // namespace tamberlyn::chatgpt_tunnel
