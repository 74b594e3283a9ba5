#include "chatgpt_tunnel/health.h"

#include <curl/curl.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "chatgpt_tunnel/plain_get.h"
#include "chatgpt_tunnel/private_path.h"
#include "common/fs.h"
#include "common/unicode.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

// One URL part as libcurl gives it; none when the URL has none.
std::optional<std::string> health_url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

struct HealthTransfer {
  std::vector<std::uint8_t> body;
  std::size_t cap = 0;
  bool too_large = false;
};

std::size_t on_health_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<HealthTransfer*>(user);
  const std::size_t n = size * count;
  if (n > t->cap - t->body.size()) {
    t->too_large = true;
    return 0;
  }
  t->body.insert(t->body.end(), data, data + n);
  return n;
}

struct HealthAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// A GET on the loopback endpoint; none when no complete answer came.
std::optional<HealthAnswer> health_get(const std::string& url, std::size_t cap) {
  CurlEasy easy = plain_get_handle(url, "http", 500L, 2'000L);
  if (!easy) return std::nullopt;
  HealthTransfer transfer;
  transfer.cap = cap;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(easy.get(), option, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_WRITEFUNCTION, &on_health_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (!ok) return std::nullopt;
  if (curl_easy_perform(easy.get()) != CURLE_OK) return std::nullopt;
  HealthAnswer answer;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

bool health_2xx(long status) { return status >= 200 && status <= 299; }

std::optional<double> parse_sample_value(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> parse_health_url(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  const std::string trimmed(unicode::trim_white_space(text));
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (health_url_part(url.get(), CURLUPART_SCHEME) != "http" ||
      health_url_part(url.get(), CURLUPART_HOST) != "127.0.0.1" ||
      health_url_part(url.get(), CURLUPART_USER) || health_url_part(url.get(), CURLUPART_PASSWORD) ||
      health_url_part(url.get(), CURLUPART_OPTIONS) ||
      health_url_part(url.get(), CURLUPART_QUERY) ||
      health_url_part(url.get(), CURLUPART_FRAGMENT) ||
      health_url_part(url.get(), CURLUPART_PATH) != "/") {
    return std::nullopt;
  }
  const auto port = health_url_part(url.get(), CURLUPART_PORT);
  if (!port || port->empty()) return std::nullopt;
  return "http://127.0.0.1:" + *port + "/";
}

std::uint64_t read_metric_value(std::string_view metrics, std::string_view name) {
  std::optional<double> best;
  while (!metrics.empty()) {
    const auto newline = metrics.find('\n');
    std::string_view line = metrics.substr(0, newline);
    metrics = newline == std::string_view::npos ? std::string_view() : metrics.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() <= name.size() || !line.starts_with(name)) continue;
    const char after = line[name.size()];
    if (after != '{' && after != ' ') continue;
    const auto value = parse_sample_value(line.substr(line.rfind(' ') + 1));
    if (!value || !std::isfinite(*value) || *value < 0) continue;
    if (!best || *value > *best) best = *value;
  }
  if (!best) return 0;
  // 2^64 exactly is the first double past the largest integer.
  if (*best >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*best);
}

TunnelHealth parse_tunnel_metrics(bool runtime_ready, std::string_view metrics,
                                  std::uint64_t now_secs) {
  TunnelHealth health;
  health.runtime_ready = runtime_ready;
  const std::uint64_t last = read_metric_value(metrics, kMetricLastPoll);
  const std::uint64_t distance = last > now_secs ? last - now_secs : now_secs - last;
  if (last != 0 && distance <= kCloudPollFreshSeconds) {
    health.cloud_connected = true;
  } else {
    health.cloud_failed = read_metric_value(metrics, kMetricPollErrors) != 0;
  }
  health.requests_received = read_metric_value(metrics, kMetricPolled);
  return health;
}

std::optional<TunnelHealth> poll_tunnel_health(const std::filesystem::path& health_url_file,
                                               const WallClock& clock) {
  if (!check_private_path(health_url_file, PathKind::File)) return std::nullopt;
  auto text = fs::read_regular_file(health_url_file, kMaxHealthUrlFileBytes);
  if (!text) return std::nullopt;
  const auto base = parse_health_url(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!base) return std::nullopt;
  const auto ready = health_get(*base + "readyz", kMaxMetricsBytes);
  if (!ready) return std::nullopt;
  const auto metrics = health_get(*base + "metrics", kMaxMetricsBytes);
  if (!metrics || !health_2xx(metrics->status)) return std::nullopt;
  const std::string_view body(reinterpret_cast<const char*>(metrics->body.data()),
                              metrics->body.size());
  if (!unicode::is_valid_utf8(body)) return std::nullopt;
  return parse_tunnel_metrics(health_2xx(ready->status), body, clock.now_ms() / 1000);
}

TunnelSupervisor spawn_tunnel_supervisor(std::filesystem::path health_url_file,
                                         SharedTunnelHealth health, const WallClock* clock,
                                         std::chrono::milliseconds interval) {
  auto channel = std::make_shared<TunnelStopChannel>();
  std::thread thread([channel, file = std::move(health_url_file), health = std::move(health),
                      clock, interval] {
    do {
      const TunnelHealth snapshot = poll_tunnel_health(file, *clock).value_or(TunnelHealth{});
      if (auto record = health->lock()) **record = snapshot;
    } while (!channel->wait_for_stop(interval));
  });
  return TunnelSupervisor(std::move(channel), std::move(thread));
}

}  // namespace tamberlyn::chatgpt_tunnel
