#include "relay/proxy/upstream_url.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tamberlyn::relay::proxy {

namespace {

constexpr std::string_view kScheme = "https://";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view strip_trailing_dots(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Percent-encode sets of the standard URL rules, each a superset of the controls and
// non-ASCII bytes.
enum class Part { Path, Query, Fragment };

bool needs_encoding(unsigned char c, Part part) {
  if (c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>') return true;
  switch (part) {
    case Part::Fragment:
      return c == '`';
    case Part::Query:
      return c == '#' || c == '\'';
    case Part::Path:
      return c == '#' || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  }
  return true;
}

void append_encoded(SecretString& out, std::string_view text, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, part)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
}

bool equals_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_lower(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_lower(segment, ".%2e") || equals_lower(segment, "%2e.") ||
         equals_lower(segment, "%2e%2e");
}

// The path with "\" read as "/" and dot segments resolved, encoded; always begins with "/".
void append_path(SecretString& out, std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.empty()) {
    path.remove_prefix(1);  // the "/" (or "\") that ended the authority
    std::size_t start = 0;
    while (true) {
      const std::size_t end = path.find_first_of("/\\", start);
      const std::string_view segment =
          path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      const bool last = end == std::string_view::npos;
      if (is_double_dot(segment)) {
        if (!segments.empty()) segments.pop_back();
        if (last) segments.emplace_back();
      } else if (is_single_dot(segment)) {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(segment);
      }
      if (last) break;
      start = end + 1;
    }
  }
  if (segments.empty()) {
    out.push_back('/');
    return;
  }
  for (std::string_view segment : segments) {
    out.push_back('/');
    append_encoded(out, segment, Part::Path);
  }
}

}  // namespace

std::expected<SecretString, UrlError> build_upstream_url(std::string_view host,
                                                         std::string_view target) {
  if (target.empty()) return std::unexpected(UrlError::Invalid);
  SecretString text;
  if (target.front() == '/') {
    text.append(kScheme);
    text.append(host);
    text.append(target);
  } else if (target.starts_with(kScheme)) {
    text.append(target);
  } else {
    return std::unexpected(UrlError::Invalid);
  }

  // The URL rules drop tabs and line breaks anywhere, and controls and blanks at either end.
  std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  std::string_view url(text);
  while (!url.empty() && is_c0_or_space(url.back())) url.remove_suffix(1);
  url.remove_prefix(kScheme.size());

  const std::size_t authority_end = url.find_first_of("/\\?#");
  const std::string_view authority = url.substr(0, authority_end);
  std::string_view rest =
      authority_end == std::string_view::npos ? std::string_view{} : url.substr(authority_end);
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      authority.find('[') != std::string_view::npos) {
    return std::unexpected(UrlError::Invalid);
  }
  std::string_view written_host = authority;
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    written_host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    std::uint32_t number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::unexpected(UrlError::Invalid);
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
      if (number > 65'535) return std::unexpected(UrlError::Invalid);
    }
    if (!port.empty() && number != 443) return std::unexpected(UrlError::Invalid);
  }
  std::string lower_host(written_host);
  std::transform(lower_host.begin(), lower_host.end(), lower_host.begin(), ascii_lower);
  const bool host_chars_ok =
      !lower_host.empty() && std::all_of(lower_host.begin(), lower_host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      });
  std::string expected_host(strip_trailing_dots(host));
  std::transform(expected_host.begin(), expected_host.end(), expected_host.begin(), ascii_lower);
  if (!host_chars_ok || expected_host.empty() || strip_trailing_dots(lower_host) != expected_host) {
    return std::unexpected(UrlError::Invalid);
  }

  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(path.size());
  std::string_view query;
  bool has_query = false;
  if (!rest.empty() && rest.front() == '?') {
    has_query = true;
    query = rest.substr(
        1, rest.find('#') == std::string_view::npos ? std::string_view::npos : rest.find('#') - 1);
    rest.remove_prefix(1 + query.size());
  }
  const bool has_fragment = !rest.empty() && rest.front() == '#';

  SecretString out;
  out.reserve(text.size() + 16);
  out.append(kScheme);
  out.append(lower_host);
  append_path(out, path);
  if (has_query) {
    out.push_back('?');
    append_encoded(out, query, Part::Query);
  }
  if (has_fragment) {
    out.push_back('#');
    append_encoded(out, rest.substr(1), Part::Fragment);
  }
  return out;
}

}  // namespace tamberlyn::relay::proxy
