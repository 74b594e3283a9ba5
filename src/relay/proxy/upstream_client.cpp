#include "relay/proxy/upstream_client.h"

#include <curl/curl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tamberlyn::relay::proxy {

namespace {

// libcurl keeps request lines, header lists and received headers in blocks of its own; each
// is wiped before it goes back to the allocator.
void* wiping_malloc(std::size_t size) { return std::malloc(size); }
void wiping_free(void* p) {
  if (p == nullptr) return;
  secure_wipe(p, malloc_usable_size(p));
  std::free(p);
}
void* wiping_realloc(void* p, std::size_t size) {
  if (p == nullptr) return std::malloc(size);
  if (size == 0) {
    wiping_free(p);
    return nullptr;
  }
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, std::min(size, malloc_usable_size(p)));
  wiping_free(p);
  return moved;
}
char* wiping_strdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}
void* wiping_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

bool curl_ready() {
  static const bool ready =
      curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc,
                           wiping_strdup, wiping_calloc) == CURLE_OK;
  return ready;
}

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string resolve_entry(std::string_view host, const std::vector<SocketAddress>& addresses) {
  std::string entry(host);
  entry += ":443:";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ',';
    if (addresses[i].family() == AF_INET6) {
      entry += '[' + addresses[i].ip_text() + ']';
    } else {
      entry += addresses[i].ip_text();
    }
  }
  return entry;
}

// One request's callbacks and what they saw.
struct Exchange {
  const HeadSink* on_head = nullptr;
  const BodySink* on_body = nullptr;
  ResponseHead head;
  bool head_done = false;
  bool sink_stopped = false;
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  if (exchange.head_done) return bytes;  // trailers
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim response's headers are dropped.
    exchange.head.headers.clear();
    const std::size_t space = line.find(' ');
    exchange.head.status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      std::uint16_t status = 0;
      for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = static_cast<std::uint16_t>(status * 10 + (line[i] - '0'));
      }
      exchange.head.status = status;
    }
    return bytes;
  }
  if (trim_blanks(line).empty()) {
    if (exchange.head.status >= 200) {
      exchange.head_done = true;
      if (*exchange.on_head) (*exchange.on_head)(std::move(exchange.head));
    }
    return bytes;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !exchange.head.headers.empty()) {
    SecretString& value = exchange.head.headers.back().second;  // a folded line continues
    value.push_back(' ');
    value.append(trim_blanks(line));
    return bytes;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  const std::string_view value = trim_blanks(line.substr(colon + 1));
  exchange.head.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                     SecretString(value.begin(), value.end()));
  return bytes;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  const std::size_t taken =
      (*exchange.on_body)({reinterpret_cast<const std::uint8_t*>(data), bytes});
  if (taken < bytes) exchange.sink_stopped = true;
  return taken;
}

}  // namespace

struct UpstreamClient::State {
  ClientSettings settings;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;  // the settings every request starts from
  curl_slist* resolve = nullptr;

  ~State() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(resolve);
  }
};

namespace {

// A socket only for an address that was resolved and allowed; any other (a name resolved
// again under another spelling, a redirect of the resolver's cache) is refused.
curl_socket_t open_pinned_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  const auto& settings = *static_cast<const ClientSettings*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || address == nullptr) return CURL_SOCKET_BAD;
  const auto candidate = SocketAddress::from_sockaddr(&address->addr, address->addrlen);
  if (!candidate) return CURL_SOCKET_BAD;
  for (const SocketAddress& kept : settings.addresses) {
    if (!kept.same_ip(*candidate)) continue;
    // The kept address carries the port to reach (443 but where a test resolved otherwise);
    // the port sits at the same place in both families.
    reinterpret_cast<sockaddr_in*>(&address->addr)->sin_port = htons(kept.port());
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
  return CURL_SOCKET_BAD;
}

}  // namespace

UpstreamClient::UpstreamClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
UpstreamClient::UpstreamClient(UpstreamClient&&) noexcept = default;
UpstreamClient& UpstreamClient::operator=(UpstreamClient&&) noexcept = default;
UpstreamClient::~UpstreamClient() = default;

const ClientSettings& UpstreamClient::settings() const { return state_->settings; }

std::expected<UpstreamClient, ClientError> UpstreamClient::build(ClientSettings settings,
                                                                 const TrustStore& trust) {
  if (!curl_ready() || settings.host.empty() || settings.addresses.empty()) {
    return std::unexpected(ClientError::Unavailable);
  }
  auto state = std::make_unique<State>();
  state->settings = std::move(settings);
  const ClientSettings& s = state->settings;
  state->multi = curl_multi_init();
  state->easy = curl_easy_init();
  if (state->multi == nullptr || state->easy == nullptr) {
    return std::unexpected(ClientError::Unavailable);
  }
  // The bare host and the host with one trailing dot name the same pinned addresses.
  for (const std::string& name : {s.host, s.host + "."}) {
    curl_slist* more = curl_slist_append(state->resolve, resolve_entry(name, s.addresses).c_str());
    if (more == nullptr) return std::unexpected(ClientError::Unavailable);
    state->resolve = more;
  }
  CURL* easy = state->easy;
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_MAXREDIRS, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(s.total_timeout.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_RESOLVE, state->resolve);
  set(CURLOPT_OPENSOCKETFUNCTION, &open_pinned_socket);
  set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&state->settings));
  if (trust.pem()) {
    curl_blob blob{const_cast<char*>(trust.pem()->data()), trust.pem()->size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (!ok) return std::unexpected(ClientError::Unavailable);
  return UpstreamClient(std::move(state));
}

ExchangeEnd UpstreamClient::perform(const UpstreamRequest& request, const HeadSink& on_head,
                                    const BodySink& on_body, const Ticker& ticker,
                                    std::chrono::milliseconds tick) {
  if (!is_method_token(request.method)) return ExchangeEnd::FailedBeforeRequest;

  // The header list points into zeroizing buffers of our own, so libcurl never holds a copy
  // of a value in it beyond the request it writes.
  std::vector<SecretString> lines;
  const auto given = [&](std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const UpstreamHeader& h) { return same_name(h.name, name); });
  };
  for (const UpstreamHeader& header : request.headers) {
    if (!is_header_name(header.name) || !is_header_value(header.value)) {
      return ExchangeEnd::FailedBeforeRequest;
    }
    SecretString line;
    line.reserve(32);  // on the heap, where it is wiped, even when short
    line.append(header.name);
    if (header.value.empty()) {
      line.push_back(';');  // libcurl's spelling of a header with an empty value
    } else {
      line.append(": ");
      line.append(header.value);
    }
    lines.push_back(std::move(line));
  }
  const bool send_body = request.body.has_value() || request.method == "POST" ||
                         request.method == "PUT" || request.method == "PATCH";
  // An empty entry keeps libcurl from adding a header of its own.
  for (std::string_view name : {"Accept", "Expect"}) {
    if (!given(name)) lines.emplace_back(SecretString(name) + ":");
  }
  if (send_body && !given("Content-Type")) lines.emplace_back("Content-Type:");
  std::vector<curl_slist> list(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    list[i].data = lines[i].data();
    list[i].next = i + 1 < lines.size() ? &list[i + 1] : nullptr;
  }

  CURL* easy = curl_easy_duphandle(state_->easy);
  if (easy == nullptr) return ExchangeEnd::FailedBeforeRequest;
  Exchange exchange;
  exchange.on_head = &on_head;
  exchange.on_body = &on_body;
  static char kEmpty[1] = {0};
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") set(CURLOPT_NOBODY, 1L);
  if (send_body) {
    set(CURLOPT_POSTFIELDS,
        request.body ? reinterpret_cast<const char*>(request.body->data()) : kEmpty);
    set(CURLOPT_POSTFIELDSIZE_LARGE,
        static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    if (request.body && request.body->empty()) set(CURLOPT_POSTFIELDS, kEmpty);
  }
  set(CURLOPT_HTTPHEADER, list.empty() ? nullptr : list.data());
  set(CURLOPT_HEADERFUNCTION, &on_header_line);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
  set(CURLOPT_WRITEFUNCTION, &on_body_bytes);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  if (!ok || curl_multi_add_handle(state_->multi, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    return ExchangeEnd::FailedBeforeRequest;
  }

  bool abandoned = false;
  auto next_tick = std::chrono::steady_clock::now();
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_tick) {
      if (ticker && !ticker()) {
        abandoned = true;
        break;
      }
      next_tick = now + tick;
    }
    int running = 0;
    if (curl_multi_perform(state_->multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        next_tick - std::chrono::steady_clock::now());
    curl_multi_poll(state_->multi, nullptr, 0,
                    static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, tick.count())),
                    nullptr);
  }

  CURLcode code = CURLE_FAILED_INIT;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(state_->multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
  }
  long request_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  curl_multi_remove_handle(state_->multi, easy);
  curl_easy_cleanup(easy);

  if (abandoned) return ExchangeEnd::Abandoned;
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.sink_stopped)) {
    return exchange.head_done ? ExchangeEnd::Completed : ExchangeEnd::FailedAfterRequest;
  }
  if (exchange.head_done) return ExchangeEnd::FailedInBody;
  return request_bytes > 0 ? ExchangeEnd::FailedAfterRequest : ExchangeEnd::FailedBeforeRequest;
}

bool is_method_token(std::string_view method) noexcept {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return is_tchar(static_cast<unsigned char>(c));
  });
}

bool is_header_name(std::string_view name) noexcept { return is_method_token(name); }

bool is_header_value(std::string_view value) noexcept {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

}  // namespace tamberlyn::relay::proxy
