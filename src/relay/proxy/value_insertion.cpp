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

namespace {

// A stretch of this many new bytes is searched at once: it is still in the cache, and the
// search's set-up is paid once for it.
constexpr std::size_t kSearchStretch = std::size_t{256} << 10;

// replace_all_bytes within the buffer: in place where the replacement is no longer than the
// pattern, else into a buffer sized for the result. Nothing is copied when nothing matches.
void replace_in_place(BodyBuffer& body, std::span<const std::uint8_t> pattern,
                      std::span<const std::uint8_t> replacement) {
  const std::size_t m = pattern.size();
  const std::size_t n = body.size();
  if (m == 0 || n < m) return;
  std::uint8_t* base = body.data();
  const auto next = [&](std::size_t from) -> std::size_t {
    if (from + m > n) return n;
    const void* hit = memmem(base + from, n - from, pattern.data(), m);
    return hit == nullptr ? n
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - base);
  };
  std::size_t at = next(0);
  if (at == n) return;
  const std::size_t r = replacement.size();
  if (r <= m) {
    std::size_t read = 0, write = 0;
    for (; at != n; at = next(read)) {
      if (write != read) std::memmove(base + write, base + read, at - read);
      write += at - read;
      std::memcpy(base + write, replacement.data(), r);
      write += r;
      read = at + m;
    }
    if (write != read) std::memmove(base + write, base + read, n - read);
    body.truncate(write + (n - read));
    return;
  }
  std::size_t count = 0;
  for (std::size_t p = at; p != n; p = next(p + m)) ++count;
  BodyBuffer out;
  out.reserve(n + count * (r - m));
  std::size_t read = 0;
  for (; at != n; at = next(read)) {
    out.append({base + read, at - read});
    out.append(replacement);
    read = at + m;
  }
  out.append({base + read, n - read});
  body = std::move(out);
}

}  // namespace

ReflectedValueMask::ReflectedValueMask(std::span<const ProxyBinding* const> bindings) {
  for (const ProxyBinding* binding : bindings) {
    for (SecretBytes& form : tool::value_encoding_variants(binding->value.span())) {
      forms_.push_back({std::move(form), binding->token.span()});
    }
  }
  first_found_ = forms_.size();
}

void ReflectedValueMask::append(std::span<const std::uint8_t> piece) {
  body_.append(piece);
  if (body_.size() - searched_ >= kSearchStretch) search_to(body_.size());
}

void ReflectedValueMask::search_to(std::size_t end) {
  // Only whether a form occurs at all matters here, and only for forms before the first found.
  for (std::size_t i = 0; i < first_found_; ++i) {
    const std::size_t m = forms_[i].bytes.size();
    if (m == 0) continue;
    const std::size_t start = searched_ >= m - 1 ? searched_ - (m - 1) : 0;
    if (end - start < m) continue;
    if (memmem(body_.data() + start, end - start, forms_[i].bytes.data(), m) != nullptr) {
      first_found_ = i;
      break;
    }
  }
  searched_ = end;
}

BodyBuffer ReflectedValueMask::finish() {
  search_to(body_.size());
  for (std::size_t i = first_found_; i < forms_.size(); ++i) {
    replace_in_place(body_, forms_[i].bytes.span(), forms_[i].token);
  }
  return std::move(body_);
}

}  // namespace tamberlyn::relay::proxy
