// Putting secret values into outgoing requests and taking them out of what comes back: the
// proxy swaps each run value's fake token for the value on the way out and every encoded form
// of the value for the token on the way back; a send puts its one value where the placeholder
// stands. Byte-exact, no text encoding assumed.
//
// Pure functions; thread-safe. Results that may hold a value live in zeroizing storage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "relay/proxy/body_buffer.h"

namespace tamberlyn::relay::proxy {

// One value the run proxy may insert, for the hosts its patterns match.
struct ProxyBinding {
  SecretBytes token;               // the fake token the program holds in place of the value
  SecretBytes value;               // the secret value
  std::vector<std::string> hosts;  // exact host names, or "*." and a domain
};

// True when a pattern matches the lower-case host: "*." and a domain matches any host one or
// more labels below the domain (never the domain itself, never a host that merely ends with
// the domain's letters); any other pattern only the same bytes.
[[nodiscard]] bool host_matches_pattern(std::string_view host, std::string_view pattern) noexcept;
[[nodiscard]] bool host_matches_patterns(std::string_view host,
                                         std::span<const std::string> patterns) noexcept;

// Every occurrence of `pattern`, scanned from the left without overlaps, replaced by
// `replacement`. An empty pattern leaves the bytes as they are.
[[nodiscard]] SecretBytes replace_all_bytes(std::span<const std::uint8_t> bytes,
                                            std::span<const std::uint8_t> pattern,
                                            std::span<const std::uint8_t> replacement);

// The bindings whose host patterns match the lower-case host, in binding order.
[[nodiscard]] std::vector<const ProxyBinding*> applicable_bindings(
    std::string_view host, std::span<const ProxyBinding> bindings);

// For each binding in order, its token replaced by its value.
[[nodiscard]] SecretBytes insert_binding_values(std::span<const std::uint8_t> bytes,
                                                std::span<const ProxyBinding* const> bindings);

// For each binding in order and each encoded form of its value (the raw value among them),
// every occurrence replaced by the binding's token.
[[nodiscard]] SecretBytes mask_reflected_values(std::span<const std::uint8_t> bytes,
                                                std::span<const ProxyBinding* const> bindings);

// mask_reflected_values for a response body that arrives in pieces, as the run proxy holds one
// whole for a host a binding applies to. Each stretch of pieces is searched for every form of
// every value as it comes in, while it is still in the cache and the next piece is on its way,
// so that a body holding none is handed on at the end as it is, and only one that holds some is
// rewritten: from the first form found on, each form in turn, as mask_reflected_values does.
class ReflectedValueMask {
 public:
  explicit ReflectedValueMask(std::span<const ProxyBinding* const> bindings);

  // Room for a body of this many bytes, taken at once.
  void reserve(std::size_t bytes) { body_.reserve(bytes); }
  void append(std::span<const std::uint8_t> piece);
  std::size_t size() const noexcept { return body_.size(); }
  // The masked body; the mask is spent.
  [[nodiscard]] BodyBuffer finish();

 private:
  struct Form {
    SecretBytes bytes;
    std::span<const std::uint8_t> token;
  };
  void search_to(std::size_t end);

  std::vector<Form> forms_;  // in the order masking visits them
  BodyBuffer body_;
  std::size_t searched_ = 0;     // every form's occurrences starting before this were looked for
  std::size_t first_found_ = 0;  // the first form known to occur; forms_.size() while none does
};

}  // namespace tamberlyn::relay::proxy
