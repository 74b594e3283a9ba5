#include "updater/check.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/fs.h"
#include "common/threads.h"
#include "updater/files.h"

namespace tamberlyn::updater {

namespace {

std::unexpected<Refusal> check_failure() { return std::unexpected(Refusal(kGenericFailureText)); }

// ---- One GET over libcurl ----

struct GetLimits {
  std::uint64_t max_body = 0;
  // A declared exact length other than this refuses the response before its body is read.
  std::optional<std::uint64_t> exact_length;
};

struct GetResult {
  long status = 0;
  std::vector<std::uint8_t> body;
};

struct Transfer {
  CURL* easy = nullptr;
  const GetLimits* limits = nullptr;
  const KeepGoing* keep_going = nullptr;
  std::vector<std::uint8_t> body;
  bool refused = false;  // a status, length or size that ends the transfer as a failure
  bool checked_head = false;
};

bool status_ok(long status) { return status >= 200 && status <= 299; }

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->checked_head) {
    t->checked_head = true;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful answer's body is ever read; 204 has none.
    if (!status_ok(status) || status == 204) {
      t->refused = true;
      return 0;
    }
    curl_off_t declared = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared >= 0 && t->limits->exact_length &&
        static_cast<std::uint64_t>(declared) != *t->limits->exact_length) {
      t->refused = true;
      return 0;
    }
  }
  if (t->body.size() + n > t->limits->max_body) {
    t->refused = true;
    return 0;
  }
  t->body.insert(t->body.end(), data, data + n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->keep_going != nullptr && *t->keep_going && !(*t->keep_going)()) return 1;
  return 0;
}

void ensure_curl() {
  static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)started;
}

// A client built anew for each request: https only, no redirects, no proxy, the site's
// certificate verified, the two time-outs. None on any transport failure or refusal.
std::optional<GetResult> http_get(const UpdaterSettings& settings, const std::string& url,
                                  const GetLimits& limits, const KeepGoing& keep_going) {
  ensure_curl();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::nullopt;
  struct Cleanup {
    CURL* easy;
    curl_slist* headers = nullptr;
    ~Cleanup() {
      curl_slist_free_all(headers);
      curl_easy_cleanup(easy);
    }
  } cleanup{easy};
  Transfer transfer;
  transfer.easy = easy;
  transfer.limits = &limits;
  transfer.keep_going = &keep_going;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.request_timeout.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob blob{};
  if (settings.ca_pem) {
    blob.data = const_cast<char*>(settings.ca_pem->data());
    blob.len = settings.ca_pem->size();
    blob.flags = CURL_BLOB_COPY;
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // A plain GET: none of the library's optional headers.
  cleanup.headers = curl_slist_append(nullptr, "Accept:");
  set(CURLOPT_HTTPHEADER, cleanup.headers);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  if (!ok) return std::nullopt;
  const CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    // A body refused for its status alone is no transport failure: the status decides.
    if (!(transfer.refused && (status == 204 || !status_ok(status)))) return std::nullopt;
  }
  return GetResult{status, std::move(transfer.body)};
}

// ---- The outcome of one check ----

struct CheckOutcome {
  enum class Kind { Error, Current, Ready };
  Kind kind = Kind::Error;
  Refusal error = kGenericFailureText;
  std::optional<Manifest> manifest;

  static CheckOutcome failed(Refusal refusal) { return {Kind::Error, std::move(refusal), {}}; }
  static CheckOutcome current() { return {Kind::Current, kGenericFailureText, {}}; }
  static CheckOutcome ready(Manifest m) { return {Kind::Ready, kGenericFailureText, std::move(m)}; }
};

CheckOutcome staged_outcome(const UpdaterState& state) {
  auto staged = read_staged_update(state);
  if (!staged) return CheckOutcome::failed(std::move(staged).error());
  if (!*staged) return CheckOutcome::current();
  return CheckOutcome::ready(std::move(**staged));
}

CheckOutcome run_check(UpdaterState& state, const KeepGoing& keep_going) {
  const UpdaterSettings& settings = state.settings;
  auto trust = parse_trust_anchor(settings.trust_json);
  if (!trust) return CheckOutcome::failed(std::move(trust).error());
  const Refusal generic(kGenericFailureText);

  auto manifest_answer =
      http_get(settings, manifest_address(settings), {kManifestMaxBytes, std::nullopt}, keep_going);
  if (!manifest_answer) return CheckOutcome::failed(generic);
  if (manifest_answer->status == 204) return staged_outcome(state);
  if (!status_ok(manifest_answer->status)) return CheckOutcome::failed(generic);
  const std::vector<std::uint8_t>& manifest_bytes = manifest_answer->body;

  auto manifest =
      verify_signed_manifest(manifest_bytes, *trust, settings.manifest_context,
                             settings.release_target);
  if (!manifest) return CheckOutcome::failed(std::move(manifest).error());
  auto offered = parse_release_version(manifest->version);
  auto running = parse_release_version(settings.running_version);
  if (!offered || !running) return CheckOutcome::failed(generic);
  if (!version_newer(*offered, *running)) {
    if (auto cleared = clear_staged_update(state); !cleared) {
      return CheckOutcome::failed(std::move(cleared).error());
    }
    return CheckOutcome::current();
  }

  auto archive = http_get(settings, archive_address(settings, manifest->version),
                          {manifest->archive_bytes, manifest->archive_bytes}, keep_going);
  if (!archive || !status_ok(archive->status) || archive->status == 204) {
    return CheckOutcome::failed(generic);
  }
  if (archive->body.size() != manifest->archive_bytes) return CheckOutcome::failed(generic);
  if (archive_sha256_hex(archive->body) != manifest->sha256) return CheckOutcome::failed(generic);

  if (!write_file_atomically(state.file(kPendingArchiveFile), archive->body) ||
      !write_file_atomically(state.file(kPendingManifestFile), manifest_bytes)) {
    return CheckOutcome::failed(generic);
  }
  auto staged = read_staged_update(state);
  if (!staged) return CheckOutcome::failed(std::move(staged).error());
  if (!*staged) return CheckOutcome::failed(generic);
  return CheckOutcome::ready(std::move(**staged));
}

}  // namespace

std::string manifest_address(const UpdaterSettings& settings) {
  return settings.site_origin + "/releases/" + settings.release_target + "/latest.json";
}

std::string asset_name(const UpdaterSettings& settings) {
  return std::string(kProductName) + "-" + settings.release_target + ".zip";
}

std::string archive_address(const UpdaterSettings& settings, std::string_view version) {
  return settings.site_origin + "/releases/" + settings.release_target + "/" +
         std::string(version) + "/" + asset_name(settings);
}

std::expected<UpdateStatus, Refusal> check_and_stage_update(UpdaterState& state,
                                                            const KeepGoing& keep_going) {
  auto apply = state.apply_lock.try_lock();
  if (!apply) return read_update_status(state);
  if (state.checking.exchange(true)) return read_update_status(state);
  if (auto status = state.status.lock()) **status = StatusRecord{"checking", std::nullopt};

  const CheckOutcome outcome = run_check(state, keep_going);
  const bool failed = outcome.kind == CheckOutcome::Kind::Error;

  if (auto preferences = state.preferences.lock()) {
    (*preferences)->last_attempt = unix_time_secs();
    (*preferences)->failed = failed;
    // The attempt is recorded in memory whatever the write does.
    (void)store_preferences(state, **preferences);
  }
  if (auto status = state.status.lock()) {
    switch (outcome.kind) {
      case CheckOutcome::Kind::Error:
        **status = StatusRecord{"error", std::nullopt};
        break;
      case CheckOutcome::Kind::Current:
        **status = StatusRecord{"current", std::nullopt};
        break;
      case CheckOutcome::Kind::Ready:
        **status = StatusRecord{"ready", outcome.manifest->version};
        break;
    }
  }
  state.checking.store(false);
  apply.reset();
  if (failed) return std::unexpected(outcome.error);
  return read_update_status(state);
}

std::expected<std::optional<Manifest>, Refusal> read_staged_update(const UpdaterState& state) {
  if (!fs::stat_path(state.file(kPendingManifestFile), fs::Follow::No)) {
    return std::optional<Manifest>();
  }
  auto trust = parse_trust_anchor(state.settings.trust_json);
  if (!trust) return std::unexpected(std::move(trust).error());
  auto bytes = read_file_limited(state.file(kPendingManifestFile), kManifestMaxBytes);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  auto manifest = verify_signed_manifest(*bytes, *trust, state.settings.manifest_context,
                                         state.settings.release_target);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  auto staged = parse_release_version(manifest->version);
  auto running = parse_release_version(state.settings.running_version);
  if (!staged || !running) return check_failure();
  if (!version_newer(*staged, *running)) return std::optional<Manifest>();
  auto archive = read_file_limited(state.file(kPendingArchiveFile), manifest->archive_bytes);
  if (!archive || archive->size() != manifest->archive_bytes ||
      archive_sha256_hex(*archive) != manifest->sha256) {
    return check_failure();
  }
  return std::optional<Manifest>(std::move(*manifest));
}

std::expected<void, Refusal> clear_staged_update(const UpdaterState& state) {
  for (std::string_view name : {kPendingManifestFile, kPendingArchiveFile, kPendingInstallerFile}) {
    auto dir = fs::open_directory(state.dir);
    if (!dir) return check_failure();
    if (auto removed = fs::unlink_at(dir->get(), std::string(name));
        !removed && !removed.error().is_not_found()) {
      return check_failure();
    }
  }
  return {};
}

bool automatic_check_due(const Preferences& preferences, bool trust_available,
                         std::uint64_t now_secs) {
  if (!preferences.automatic || !trust_available) return false;
  if (preferences.last_attempt > now_secs) return true;
  const std::uint64_t wait = preferences.failed ? 3'600 : 86'400;
  return now_secs - preferences.last_attempt >= wait;
}

// ---- The automatic loop ----

struct AutomaticUpdateChecks::Loop {
  std::shared_ptr<UpdaterState> state;
  std::chrono::milliseconds tick{};
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> checks{0};
  std::thread thread;

  void run() {
    auto next = std::chrono::steady_clock::now();
    while (true) {
      {
        std::unique_lock lock(mutex);
        wake.wait_until(lock, next, [this] { return stop; });
        if (stop) return;
      }
      Preferences preferences;
      bool read = false;
      if (auto guard = state->preferences.lock()) {
        preferences = **guard;
        read = true;
      }
      if (read && automatic_check_due(preferences,
                                      trust_anchor_available(state->settings.trust_json),
                                      unix_time_secs())) {
        checks.fetch_add(1);
        (void)check_and_stage_update(*state, [this] { return !stopping.load(); });
      }
      // One tick at a time: ticks missed meanwhile (a long check, a sleeping machine) are
      // skipped, not made up.
      const auto now = std::chrono::steady_clock::now();
      next += tick;
      if (next <= now) next = now + tick;
    }
  }
};

AutomaticUpdateChecks::AutomaticUpdateChecks(std::shared_ptr<UpdaterState> state,
                                             std::chrono::milliseconds tick)
    : loop_(std::make_shared<Loop>()) {
  loop_->state = std::move(state);
  loop_->tick = tick;
  loop_->thread = spawn_named_thread("tamberlyn-update-checks", [loop = loop_] { loop->run(); });
}

AutomaticUpdateChecks::~AutomaticUpdateChecks() {
  {
    std::lock_guard lock(loop_->mutex);
    loop_->stop = true;
  }
  loop_->stopping.store(true);
  loop_->wake.notify_all();
  if (loop_->thread.joinable()) loop_->thread.join();
}

std::uint64_t AutomaticUpdateChecks::checks_run() const { return loop_->checks.load(); }

}  // namespace tamberlyn::updater
