#include "relay/execution/send.h"

#include <algorithm>
#include <variant>

#include "ai/request_validation.h"
#include "relay/proxy/upstream_url.h"
#include "relay/proxy/value_insertion.h"
#include "relay/tool/redaction.h"

namespace tamberlyn::relay::execution {

namespace {

SecretBytes insert_value(std::string_view text, std::span<const std::uint8_t> value) {
  return proxy::replace_all_bytes(as_bytes(text), as_bytes(kSendPlaceholder), value);
}

SecretString as_secret_text(const SecretBytes& bytes) {
  SecretString text;
  text.reserve(std::max<std::size_t>(bytes.size(), 32));
  text.append(bytes.view());
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::size_t utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::uint64_t elapsed_ms(MonoTime from, MonoTime to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

enum class SendClaim : bool { NotTaken, Taken };

SendExecution failed(SendClaim claim) {
  return SendExecution{SendOutcome::Failed, std::nullopt, claim == SendClaim::Taken};
}

}  // namespace

std::string_view send_outcome_word(SendOutcome outcome) noexcept {
  switch (outcome) {
    case SendOutcome::Completed:
      return kSendCompletedWord;
    case SendOutcome::Check:
      return kSendCheckWord;
    case SendOutcome::Failed:
      return kSendFailedWord;
  }
  return kSendFailedWord;
}

bool host_in_allow_list(std::span<const std::string> hosts, std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return proxy::host_matches_patterns(lower, hosts);
}

std::optional<proxy::UpstreamRequest> build_send_request(const ai::SendRequest& request,
                                                         std::span<const std::uint8_t> value,
                                                         std::string_view host) {
  proxy::UpstreamRequest out;
  {
    const SecretBytes url = insert_value(request.url, value);
    // The value must not move the request to another host, port or user (it lands after the
    // authority, but a URL reader is the place to make sure).
    auto checked = proxy::build_upstream_url(host, url.view());
    if (!checked) return std::nullopt;
    out.url = std::move(*checked);
  }
  if (!proxy::is_method_token(request.method)) return std::nullopt;
  out.method = request.method;
  out.headers.reserve(request.headers.size() + 1);
  out.headers.push_back(proxy::UpstreamHeader{"User-Agent", SecretString(kSendUserAgent), false});
  for (const auto& [name, written] : request.headers) {
    // A compressed answer would hide an echoed value from the masking: ask for a plain one.
    if (same_name(name, "accept-encoding")) {
      out.headers.push_back(
          proxy::UpstreamHeader{"Accept-Encoding", SecretString("identity"), false});
      continue;
    }
    const SecretBytes inserted = insert_value(written, value);
    if (!proxy::is_header_name(name) || !proxy::is_header_value(inserted.view())) {
      return std::nullopt;
    }
    const bool holds_value = written.find(kSendPlaceholder) != std::string::npos;
    out.headers.push_back(proxy::UpstreamHeader{name, as_secret_text(inserted), holds_value});
  }
  if (request.body) out.body = insert_value(*request.body, value);
  return out;
}

broker::SendResult build_send_result(std::uint16_t status,
                                     const std::optional<std::string_view>& content_type,
                                     std::span<const std::uint8_t> body, bool cut_at_limit,
                                     std::span<const std::uint8_t> value,
                                     std::uint64_t duration_ms) {
  broker::SendResult result;
  result.status = status;
  result.duration_ms = duration_ms;
  result.truncated = cut_at_limit;
  std::size_t redactions = 0;
  if (content_type && is_printable_ascii(*content_type)) {
    SecretString type(content_type->begin(), content_type->end());
    redactions += tool::redact_value_variants(type, value);
    result.content_type = std::string(type.begin(), type.end());
  }
  // The 1 MiB cut may have gone through the value: the body's end is handled as a cut output's.
  const tool::OutputEnd end = cut_at_limit ? tool::OutputEnd::Cut : tool::OutputEnd::Complete;
  SecretString text = tool::decode_output_text(body, end);
  const SecretBytes one(value);
  redactions += tool::redact_output(text, std::span<const SecretBytes>(&one, 1), end);
  const std::size_t kept = utf8_prefix(text, kMaxSendResultBodyBytes);
  if (kept < text.size()) result.truncated = true;
  result.body.assign(text.data(), kept);
  result.value_in_response = redactions > 0;
  return result;
}

SendExecution execute_send(const ai::SendRequest& request, std::optional<MonoTime> deadline,
                           const ClaimSend& claim, const CheckSendAuthorisation& authorised,
                           const SendEnvironment& environment) {
  const std::optional<std::string> host = ai::https_url_host(request.url);
  if (!host) return failed(SendClaim::NotTaken);
  auto addresses = proxy::resolve_upstream_addresses(environment.resolver, *environment.policy,
                                                     *host, environment.resolve_limit);
  if (!addresses) return failed(SendClaim::NotTaken);
  auto client = proxy::UpstreamClient::build(
      proxy::ClientSettings{*host, std::move(*addresses), environment.connect_timeout,
                            environment.total_timeout},
      environment.trust);
  if (!client) return failed(SendClaim::NotTaken);

  if (deadline && environment.clock->now() >= *deadline) return failed(SendClaim::NotTaken);
  std::optional<DispatchClaim> claimed = claim ? claim() : std::nullopt;
  if (!claimed) return failed(SendClaim::NotTaken);

  SecretBytes value = claimed->value.clone();
  const bool scope_ok =
      !claimed->scope.is_run() && host_in_allow_list(claimed->scope.origin().hosts, *host);
  std::optional<proxy::UpstreamRequest> upstream;
  if (scope_ok) upstream = build_send_request(request, value.span(), *host);
  drop_dispatch_claim(*claimed);
  if (!upstream) return failed(SendClaim::Taken);

  const MonoTime started = environment.clock->now();
  std::optional<std::uint16_t> status;
  std::optional<SecretString> content_type;
  SecretBytes body;
  bool cut_at_limit = false;
  const auto on_head = [&](proxy::ResponseHead&& head) {
    status = head.status;
    for (auto& [name, header_value] : head.headers) {
      if (same_name(name, "content-type")) {
        content_type = std::move(header_value);
        break;
      }
    }
  };
  const auto on_body = [&](std::span<const std::uint8_t> chunk) -> std::size_t {
    const std::size_t room =
        body.size() >= kMaxSendResponseBytes ? 0 : kMaxSendResponseBytes - body.size();
    if (chunk.size() <= room) {
      body.append(chunk);
      return chunk.size();
    }
    body.append(chunk.first(room));
    cut_at_limit = true;
    return room;
  };
  const auto ticker = [&] { return !authorised || authorised() != SendAuthorisation::Lost; };
  const proxy::ExchangeEnd end =
      client->perform(*upstream, on_head, on_body, ticker, environment.tick);
  upstream.reset();

  SendExecution out{SendOutcome::Check, std::nullopt, true};
  switch (end) {
    case proxy::ExchangeEnd::Completed: {
      const std::optional<std::string_view> type =
          content_type ? std::optional<std::string_view>(std::string_view(*content_type))
                       : std::nullopt;
      out.outcome = SendOutcome::Completed;
      out.result = build_send_result(status.value_or(0), type, body.span(), cut_at_limit,
                                     value.span(), elapsed_ms(started, environment.clock->now()));
      break;
    }
    case proxy::ExchangeEnd::FailedBeforeRequest:
      out.outcome = SendOutcome::Failed;
      break;
    case proxy::ExchangeEnd::Abandoned:
    case proxy::ExchangeEnd::FailedAfterRequest:
    case proxy::ExchangeEnd::FailedInBody:
      out.outcome = SendOutcome::Check;
      break;
  }
  return out;
}

}  // namespace tamberlyn::relay::execution
