#include "relay/proxy/value_insertion.h"

#include <cstring>

#include "relay/tool/redaction.h"

namespace tamberlyn::relay::proxy {

bool host_matches_pattern(std::string_view host, std::string_view pattern) noexcept {
  if (pattern.starts_with("*.")) {
    const std::string_view domain = pattern.substr(2);
    // At least one byte of label and its dot before the domain.
    return host.size() >= domain.size() + 2 && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
  }
  return host == pattern;
}

bool host_matches_patterns(std::string_view host, std::span<const std::string> patterns) noexcept {
  for (const std::string& pattern : patterns) {
    if (host_matches_pattern(host, pattern)) return true;
  }
  return false;
}

SecretBytes replace_all_bytes(std::span<const std::uint8_t> bytes,
                              std::span<const std::uint8_t> pattern,
                              std::span<const std::uint8_t> replacement) {
  SecretBytes out;
  if (pattern.empty() || bytes.size() < pattern.size()) {
    out.append(bytes);
    return out;
  }
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const void* hit =
        i + pattern.size() <= bytes.size()
            ? memmem(bytes.data() + i, bytes.size() - i, pattern.data(), pattern.size())
            : nullptr;
    if (hit == nullptr) {
      out.append(bytes.subspan(i));
      break;
    }
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
    out.append(bytes.subspan(i, at - i));
    out.append(replacement);
    i = at + pattern.size();
  }
  return out;
}

std::vector<const ProxyBinding*> applicable_bindings(std::string_view host,
                                                     std::span<const ProxyBinding> bindings) {
  std::vector<const ProxyBinding*> out;
  for (const ProxyBinding& binding : bindings) {
    if (host_matches_patterns(host, binding.hosts)) out.push_back(&binding);
  }
  return out;
}

SecretBytes insert_binding_values(std::span<const std::uint8_t> bytes,
                                  std::span<const ProxyBinding* const> bindings) {
  SecretBytes current(bytes);
  for (const ProxyBinding* binding : bindings) {
    current = replace_all_bytes(current.span(), binding->token.span(), binding->value.span());
  }
  return current;
}

SecretBytes mask_reflected_values(std::span<const std::uint8_t> bytes,
                                  std::span<const ProxyBinding* const> bindings) {
  SecretBytes current(bytes);
  for (const ProxyBinding* binding : bindings) {
    for (const SecretBytes& form : tool::value_encoding_variants(binding->value.span())) {
      current = replace_all_bytes(current.span(), form.span(), binding->token.span());
    }
  }
  return current;
}

}  // namespace tamberlyn::relay::proxy
