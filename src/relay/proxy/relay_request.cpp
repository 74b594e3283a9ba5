#include "relay/proxy/relay_request.h"

#include <array>

#include "common/unicode.h"
#include "relay/proxy/upstream_url.h"

namespace tamberlyn::relay::proxy {

namespace {

constexpr std::array<std::string_view, 12> kHopByHopNames = {
    "connection", "keep-alive", "proxy-authenticate", "proxy-authorization",
    "proxy-connection", "te", "trailer", "transfer-encoding",
    "upgrade", "host", "content-length", "expect"};

SecretString lossy_text(const SecretBytes& bytes) {
  if (unicode::is_valid_utf8(bytes.view())) return SecretString(bytes.view());
  std::string text = unicode::decode_utf8_lossy(bytes.span());
  SecretString out(text);
  secure_wipe(text.data(), text.size());
  return out;
}

bool header_sensitive(std::string_view name, const SecretBytes& sent, std::string_view received) {
  return sent.view() != received || name == "authorization" || name == "cookie" ||
         name.find("token") != std::string_view::npos ||
         name.find("key") != std::string_view::npos;
}

}  // namespace

bool is_hop_by_hop(std::string_view lower_name) noexcept {
  for (std::string_view name : kHopByHopNames) {
    if (name == lower_name) return true;
  }
  return false;
}

UpstreamClientCache::Lease::~Lease() {
  if (cache_ != nullptr && client_) cache_->give_back(host_, std::move(client_));
}

std::optional<UpstreamClientCache::Lease> UpstreamClientCache::acquire(
    const std::string& host, const UpstreamEnvironment& environment) {
  std::optional<std::vector<SocketAddress>> addresses;
  {
    const std::lock_guard lock(mutex_);
    if (auto found = hosts_.find(host); found != hosts_.end()) {
      Entry& entry = found->second;
      if (!entry.idle.empty()) {
        std::unique_ptr<UpstreamClient> client = std::move(entry.idle.back());
        entry.idle.pop_back();
        return Lease(this, host, std::move(client));
      }
      addresses = entry.addresses;
    }
  }
  if (!addresses) {
    // Resolved outside the lock: two first requests may both resolve, the later one wins.
    auto resolved = resolve_upstream_addresses(environment.resolver, *environment.policy, host,
                                               environment.resolve_limit);
    if (!resolved) return std::nullopt;
    addresses = *resolved;
    const std::lock_guard lock(mutex_);
    ++resolutions_;
    hosts_[host].addresses = std::move(*resolved);
  }
  auto client = UpstreamClient::build(
      ClientSettings{host, std::move(*addresses), environment.connect_timeout,
                     environment.total_timeout},
      environment.trust);
  if (!client) return std::nullopt;
  return Lease(this, host, std::make_unique<UpstreamClient>(std::move(*client)));
}

std::size_t UpstreamClientCache::resolutions() const {
  const std::lock_guard lock(mutex_);
  return resolutions_;
}

void UpstreamClientCache::give_back(const std::string& host,
                                    std::unique_ptr<UpstreamClient> client) {
  const std::lock_guard lock(mutex_);
  auto found = hosts_.find(host);
  if (found != hosts_.end()) found->second.idle.push_back(std::move(client));
}

RelayEnd relay_proxy_request(const TunnelRequest& request, const std::string& host,
                             std::span<const ProxyBinding* const> applicable,
                             UpstreamClientCache& clients, const UpstreamEnvironment& environment,
                             const HeadSink& on_head, const BodySink& on_body,
                             const Ticker& ticker) {
  // The target as received must already be an https URL for the tunnel's host; after the
  // values are in, it must still be one.
  auto received_url = build_upstream_url(host, request.target);
  if (!received_url) return RelayEnd::NoResponse;
  SecretBytes inserted = insert_binding_values(as_bytes(std::string_view(*received_url)), applicable);
  const SecretString inserted_text = lossy_text(inserted);
  inserted.clear();
  auto url = build_upstream_url(host, inserted_text);
  if (!url) return RelayEnd::NoResponse;

  auto lease = clients.acquire(host, environment);
  if (!lease) return RelayEnd::NoResponse;
  if (!is_method_token(request.method)) return RelayEnd::NoResponse;

  UpstreamRequest upstream;
  upstream.method = std::string(request.method);
  upstream.url = std::move(*url);
  for (const HeadHeader& header : request.headers) {
    if (is_hop_by_hop(header.name)) continue;
    if (!applicable.empty() && header.name == "accept-encoding") continue;
    SecretBytes value = insert_binding_values(as_bytes(std::string_view(header.value)), applicable);
    if (!is_header_value(value.view())) return RelayEnd::NoResponse;
    UpstreamHeader out;
    out.name = header.name;
    out.sensitive = header_sensitive(header.name, value, header.value);
    out.value.reserve(32);
    out.value.append(value.view());
    upstream.headers.push_back(std::move(out));
  }
  if (!applicable.empty()) {
    upstream.headers.push_back(UpstreamHeader{"accept-encoding", SecretString("identity"), false});
  }
  const bool bodiless_get = request.method == "GET" && (!request.body || request.body->empty());
  if (!bodiless_get) {
    upstream.body = request.body != nullptr ? insert_binding_values(request.body->span(), applicable)
                                            : SecretBytes();
  }

  // With values in play, a compressed answer could hide a reflected value from the masking.
  bool refused = false;
  bool head_given = false;
  const HeadSink head_sink = [&](ResponseHead&& head) {
    if (!applicable.empty()) {
      for (const auto& [name, value] : head.headers) {
        if (equals_ignoring_case(name, "content-encoding") &&
            !equals_ignoring_case(value, "identity")) {
          refused = true;
          return;
        }
      }
    }
    head_given = true;
    on_head(std::move(head));
  };
  const BodySink body_sink = [&](std::span<const std::uint8_t> piece) -> std::size_t {
    return refused ? 0 : on_body(piece);
  };
  const Ticker tick = [&] { return !refused && (!ticker || ticker()); };
  const ExchangeEnd end = lease->client().perform(upstream, head_sink, body_sink, tick);
  if (!head_given) return RelayEnd::NoResponse;
  return end == ExchangeEnd::Completed ? RelayEnd::Completed : RelayEnd::BodyFailed;
}

}  // namespace tamberlyn::relay::proxy
