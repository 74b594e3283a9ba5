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

}  // namespace tamberlyn::relay::proxy
