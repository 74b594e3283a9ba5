#include "chatgpt_tunnel/download.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "ai_bridge_install/private_file.h"
#include "chatgpt_tunnel/plain_get.h"
#include "chatgpt_tunnel/private_path.h"
#include "chatgpt_tunnel/zip_entry.h"
#include "common/fs.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

using ai_bridge_install::FileMode;
using ai_bridge_install::write_private_file;

std::unexpected<Refusal> fail_with(Message text) { return std::unexpected(Refusal(text)); }

bool path_exists(const std::filesystem::path& path) {
  auto st = fs::stat_path(path, fs::Follow::No);
  return st || st.error().err != ENOENT;
}

std::optional<std::string> url_host_if_https(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> out;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      std::string_view(scheme) == "https") {
    out = std::string(host);
  }
  curl_free(scheme);
  curl_free(host);
  return out;
}

// ---- One GET of the archive, redirects handled here ----

// `location` resolved against `base`, as an absolute URL; none when it does not parse.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

enum class FetchEnd { NoResponse, Failed, Answered };

struct ArchiveTransfer {
  CURL* easy = nullptr;
  bool head_done = false;
  bool checked_head = false;
  bool status_refused = false;  // a non-2xx answer: its body is never read
  bool too_large = false;
  std::optional<std::string> location;  // the Location header's value, as sent
  std::vector<std::uint8_t> body;
};

bool status_2xx(long status) { return status >= 200 && status <= 299; }

std::size_t on_archive_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<ArchiveTransfer*>(user);
  std::string_view line(data, size * count);
  constexpr std::string_view kLocation = "location:";
  if (line.size() > kLocation.size() &&
      std::equal(kLocation.begin(), kLocation.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    line.remove_prefix(kLocation.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    t->location = std::string(line);
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) t->head_done = true;
  }
  return size * count;
}

std::size_t on_archive_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<ArchiveTransfer*>(user);
  const std::size_t n = size * count;
  if (!t->checked_head) {
    t->checked_head = true;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (!status_2xx(status)) {
      t->status_refused = true;
      return 0;
    }
    curl_off_t declared = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > static_cast<curl_off_t>(kMaxTunnelArchiveBytes)) {
      t->too_large = true;
      return 0;
    }
  }
  if (n > kMaxTunnelArchiveBytes - t->body.size()) {
    t->too_large = true;
    return 0;
  }
  t->body.insert(t->body.end(), data, data + n);
  return n;
}

struct FetchResult {
  FetchEnd end = FetchEnd::NoResponse;
  long status = 0;
  std::optional<std::string> redirect;
  std::vector<std::uint8_t> body;
};

FetchResult fetch_once(const TunnelRelease& release, const std::string& url) {
  FetchResult result;
  CurlEasy easy = plain_get_handle(url, "https", 15'000L, 120'000L);
  if (!easy) return result;
  ArchiveTransfer transfer;
  transfer.easy = easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(easy.get(), option, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob blob{};
  if (release.ca_pem) {
    blob.data = const_cast<char*>(release.ca_pem->data());
    blob.len = release.ca_pem->size();
    blob.flags = CURL_BLOB_COPY;
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_HEADERFUNCTION, &on_archive_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &on_archive_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (!ok) return result;
  const CURLcode rc = curl_easy_perform(easy.get());
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
  if (!transfer.head_done) return result;  // no response head: nothing was answered
  if (rc != CURLE_OK && !transfer.status_refused) {
    result.end = FetchEnd::Failed;
    return result;
  }
  result.end = FetchEnd::Answered;
  // The body of a redirect is never read, so the target is resolved here, against this URL.
  if (transfer.location) result.redirect = resolve_location(url, *transfer.location);
  result.body = std::move(transfer.body);
  return result;
}

std::expected<std::vector<std::uint8_t>, Refusal> download_archive(const TunnelRelease& release) {
  std::string url = release.download_url();
  for (std::size_t requested = 1;; ++requested) {
    FetchResult fetched = fetch_once(release, url);
    if (fetched.end == FetchEnd::NoResponse) return fail_with(kTunnelDownloadFailedText);
    if (fetched.end == FetchEnd::Failed) return fail_with(kTunnelFilesText);
    if (fetched.status >= 300 && fetched.status <= 399 && fetched.redirect &&
        tunnel_download_redirect_policy({requested, *fetched.redirect}, release) ==
            RedirectDecision::Follow) {
      url = std::move(*fetched.redirect);
      continue;
    }
    // A redirect not followed stays the answer, and is no success.
    if (!status_2xx(fetched.status)) return fail_with(kTunnelFilesText);
    return std::move(fetched.body);
  }
}

// Writes `bytes` as `path` unless a file there already fails the private check.
std::expected<void, Refusal> install_file(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes, FileMode mode) {
  if (path_exists(path)) {
    if (auto checked = check_private_path(path, PathKind::File); !checked) return checked;
  }
  if (!write_private_file(path, bytes, mode)) return fail_with(kTunnelFilesText);
  return {};
}

}  // namespace

RedirectDecision tunnel_download_redirect_policy(const RedirectAttempt& attempt,
                                                 const TunnelRelease& release) {
  if (attempt.urls_requested >= 3) return RedirectDecision::Stop;
  const auto host = url_host_if_https(attempt.target);
  if (!host || host->empty()) return RedirectDecision::Stop;
  const std::string code_host = release.code_host();
  if ((!code_host.empty() && *host == code_host) ||
      (!release.asset_host.empty() && *host == release.asset_host)) {
    return RedirectDecision::Follow;
  }
  return RedirectDecision::Stop;
}

std::expected<void, Refusal> ensure_tunnel_runtime(const TunnelEnvironment& environment) {
  const TunnelRelease& release = environment.release;
  if (!release.available()) return fail_with(kTunnelUnavailableText);
  auto executable = tunnel_executable_path(environment);
  if (!executable) return std::unexpected(std::move(executable).error());
  if (path_exists(*executable)) {
    if (auto checked = check_private_path(*executable, PathKind::File); !checked) return checked;
    if (check_runtime_digest(*executable, release.executable_sha256)) return {};
  }

  auto archive = download_archive(release);
  if (!archive) return std::unexpected(std::move(archive).error());
  if (sha256_hex(*archive) != release.archive_sha256) return fail_with(kTunnelIntegrityText);
  auto zip = ReleaseZip::open(*archive);
  if (!zip) return std::unexpected(std::move(zip).error());
  auto client = zip->read(kTunnelExecutableEntry, kMaxTunnelExecutableBytes);
  if (!client) return std::unexpected(std::move(client).error());
  if (sha256_hex(*client) != release.executable_sha256) return fail_with(kTunnelFilesText);

  // The licences first: the client is installed only with all of them.
  const std::filesystem::path dir = executable->parent_path();
  for (const std::string& name : release.licence_files) {
    auto text = zip->read(name, kMaxTunnelLicenceBytes);
    if (!text) return std::unexpected(std::move(text).error());
    if (auto written = install_file(dir / release.installed_name(name), *text, FileMode::Private);
        !written) {
      return written;
    }
  }
  // Another download may have installed it meanwhile.
  if (path_exists(*executable)) {
    if (auto checked = check_private_path(*executable, PathKind::File); !checked) return checked;
    if (check_runtime_digest(*executable, release.executable_sha256)) return {};
  }
  if (!write_private_file(*executable, *client, FileMode::Executable)) {
    return fail_with(kTunnelFilesText);
  }
  return check_runtime_digest(*executable, release.executable_sha256);
}

}  // namespace tamberlyn::chatgpt_tunnel
