// The HTTPS client of sends and proxied runs, on libcurl: HTTP/1.1 only, no proxy whatever
// the environment says, no redirects, no retries, no content decoding, none of the library's
// own headers but Host and Content-Length, and sockets only to the addresses resolved and
// allowed beforehand. The pinning is enforced where the socket is opened, so a host spelt
// another way (a trailing dot) can never be resolved again behind our back.
//
// A client is used by one thread at a time. libcurl's own allocations are wiped before they
// are freed, as they hold request lines and headers with values in them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "relay/proxy/address_policy.h"

namespace tamberlyn::relay::proxy {

// The roots that verify upstream servers: the system's bundle, or (tests) roots of our own.
class TrustStore {
 public:
  static TrustStore system() { return TrustStore(std::nullopt); }
  static TrustStore from_pem(std::string pem) { return TrustStore(std::move(pem)); }
  const std::optional<std::string>& pem() const noexcept { return pem_; }

 private:
  explicit TrustStore(std::optional<std::string> pem) : pem_(std::move(pem)) {}
  std::optional<std::string> pem_;
};

struct ClientSettings {
  std::string host;                      // lower-case host the client serves
  std::vector<SocketAddress> addresses;  // the only addresses a socket may connect to
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};  // from connecting to the body's end
};

struct UpstreamHeader {
  std::string name;
  SecretString value;
  bool sensitive = false;  // holds or may hold a secret: never logged
};

struct UpstreamRequest {
  std::string method;  // a valid method token
  SecretString url;    // checked by build_upstream_url
  std::vector<UpstreamHeader> headers;
  std::optional<SecretBytes> body;
};

struct ResponseHead {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, SecretString>> headers;  // name as received, value trimmed
};

// Returns the number of bytes taken; fewer than given stops reading (not an error).
using BodySink = std::function<std::size_t(std::span<const std::uint8_t>)>;
using HeadSink = std::function<void(ResponseHead&&)>;
// Called at once and then every tick while a request is in flight; false abandons it.
using Ticker = std::function<bool()>;

enum class ExchangeEnd {
  Completed,  // the head and the body (or as much as the sink took) were read
  Abandoned,  // the ticker said no; the request and its connection were dropped
  // No response head: nothing could be connected, the request could not be built, or it
  // was not written.
  FailedBeforeRequest,
  // The request went out but no response head came back (the time-out among the causes):
  // the server may have acted on it.
  FailedAfterRequest,
  FailedInBody  // the head arrived, the body could not be read to its end
};

enum class ClientError { Unavailable };

class UpstreamClient {
 public:
  static std::expected<UpstreamClient, ClientError> build(ClientSettings settings,
                                                          const TrustStore& trust);
  UpstreamClient(UpstreamClient&&) noexcept;
  UpstreamClient& operator=(UpstreamClient&&) noexcept;
  ~UpstreamClient();

  // Sends one request and reads its response; head before body. The ticker runs on this
  // thread between waits of at most `tick`.
  ExchangeEnd perform(const UpstreamRequest& request, const HeadSink& on_head,
                      const BodySink& on_body, const Ticker& ticker,
                      std::chrono::milliseconds tick = std::chrono::milliseconds(100));

  const ClientSettings& settings() const;

 private:
  struct State;
  explicit UpstreamClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// An HTTP method token (RFC 9110 tchar), and a header name and value as they may be sent:
// a value of tabs, visible ASCII, blanks and bytes of 0x80 and above, no controls.
[[nodiscard]] bool is_method_token(std::string_view method) noexcept;
[[nodiscard]] bool is_header_name(std::string_view name) noexcept;
[[nodiscard]] bool is_header_value(std::string_view value) noexcept;

}  // namespace tamberlyn::relay::proxy
