#include "ai/request_validation.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "common/unicode.h"

namespace tamberlyn::ai {

namespace {

// Names that would let a program's environment redirect its loader, proxy or trust store, or
// that the relay sets itself.
constexpr std::string_view kReservedEnvNames[] = {
    "WSLENV",
    "PATH",
    "HTTPS_PROXY",
    "HTTP_PROXY",
    "NO_PROXY",
    "SSL_CERT_FILE",
    "SSL_CERT_DIR",
    "NODE_EXTRA_CA_CERTS",
    "REQUESTS_CA_BUNDLE",
    "CURL_CA_BUNDLE",
    "GIT_SSL_CAINFO",
    "AWS_CA_BUNDLE",
    "CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE",
    "DENO_CERT",
    "BUN_CA_BUNDLE_PATH",
    "CARGO_HTTP_CAINFO",
    "CLOUDSDK_PROXY_TYPE",
    "CLOUDSDK_PROXY_ADDRESS",
    "CLOUDSDK_PROXY_PORT",
    "CLOUDSDK_PROXY_USERNAME",
    "CLOUDSDK_PROXY_PASSWORD",
    "NODE_OPTIONS",
    "LD_PRELOAD",
    "DYLD_INSERT_LIBRARIES",
    "TAMBERLYN_TEST_DATA_DIR",
    "TAMBERLYN_WSL_DISTRO",
    "TMBL_RUN",
};

// U+0000-001F, U+007F and U+0080-009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_valid_path(std::string_view path) {
  return !path.empty() && path.size() <= kMaxPathBytes && unicode::is_valid_utf8(path) &&
         !has_control_character(path);
}

bool is_valid_distro(std::string_view distro) {
  if (distro.empty() || distro.size() > kMaxDistroChars) return false;
  return std::all_of(distro.begin(), distro.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

bool is_valid_arg(std::string_view arg) {
  return arg.size() <= kMaxRunArgBytes && arg.find('\0') == std::string_view::npos &&
         unicode::is_valid_utf8(arg);
}

bool is_ip_address(std::string_view text) {
  const std::string copy(text);
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, copy.c_str(), &v4) == 1 ||
         ::inet_pton(AF_INET6, copy.c_str(), &v6) == 1;
}

// Header names the relay writes itself, or that would change how the request is framed or
// routed.
constexpr std::string_view kBannedHeaderNames[] = {
    "host", "expect", "connection", "content-length", "transfer-encoding", "proxy-authorization",
};

constexpr std::string_view kSendMethods[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_c1_control(char32_t c) { return c >= 0x7F && c <= 0x9F; }

// Well-formed UTF-8 whose every scalar value passes `allowed`.
template <class Allowed>
bool every_scalar(std::string_view text, Allowed allowed) {
  if (!unicode::is_valid_utf8(text)) return false;
  for (char32_t c : unicode::to_scalars(text)) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool is_valid_url_text(std::string_view url) {
  return every_scalar(url, [](char32_t c) {
    return c >= 0x20 && !is_c1_control(c) && !unicode::is_white_space(c);
  });
}

bool is_valid_header(const std::string& name, const std::string& value) {
  if (name.empty() || name.size() > kMaxHeaderNameChars) return false;
  const bool name_ok = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
  if (!name_ok) return false;
  if (value.size() > kMaxHeaderValueBytes || !unicode::is_valid_utf8(value)) return false;
  if (value.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  return std::find(std::begin(kBannedHeaderNames), std::end(kBannedHeaderNames), lower) ==
         std::end(kBannedHeaderNames);
}

bool is_valid_body(std::string_view body) {
  return body.size() <= kMaxBodyBytes && every_scalar(body, [](char32_t c) {
           return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && !is_c1_control(c));
         });
}

// Its row's check; a carrier no row has is refused.
std::optional<std::string_view> check_item_carrier(const vault::CarriedItem& item) {
  const vault::CarrierRow* row = vault::find_carrier_row(item.carrier);
  return row != nullptr ? row->check(item) : kAgentCarrierMessage;
}

// Whether the item's name counts in the overlap of the run's names.
bool names_own_variable(const vault::CarriedItem& item) {
  const vault::CarrierRow* row = vault::find_carrier_row(item.carrier);
  return row == nullptr || !row->shares_variable;
}

}  // namespace

std::optional<std::string_view> validate_tool_spec(const vault::ToolSpec& spec,
                                                   std::span<const std::string> args) {
  if (!is_valid_path(spec.program) || !is_valid_path(spec.cwd)) return kPathsMessage;
  if (spec.distro) {
    if (!is_valid_distro(*spec.distro) || !spec.program.starts_with('/') ||
        !spec.cwd.starts_with('/')) {
      return kDistroMessage;
    }
  }
  if (args.size() > kMaxRunArgs || !std::all_of(args.begin(), args.end(), [](const std::string& a) {
        return is_valid_arg(a);
      })) {
    return kArgsMessage;
  }
  if (!is_allowed_env_name(spec.env_name)) return kEnvNameMessage;
  if (spec.bindings.size() > kMaxExtraBindings) return kTooManyBindingsMessage;

  const std::vector<vault::CarriedItem> items = vault::carried_items(spec);
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const vault::CarriedItem& item : items) {
    if (names_own_variable(item)) names.push_back(item.env_name);
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    return kEnvNameOverlapMessage;
  }

  for (const vault::ToolBinding& binding : spec.bindings) {
    if (binding.field_id.is_nil() || !is_allowed_env_name(binding.env_name)) {
      return kEnvNameMessage;
    }
  }
  for (const vault::CarriedItem& item : items) {
    if (auto message = check_item_carrier(item)) return message;
  }
  return std::nullopt;
}

bool is_allowed_env_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEnvNameChars) return false;
  if (name.front() >= '0' && name.front() <= '9') return false;
  const bool charset_ok = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!charset_ok) return false;
  return std::find(std::begin(kReservedEnvNames), std::end(kReservedEnvNames), name) ==
         std::end(kReservedEnvNames);
}

std::optional<std::string_view> validate_send_request(const SendRequest& request) {
  if (std::find(std::begin(kSendMethods), std::end(kSendMethods), request.method) ==
      std::end(kSendMethods)) {
    return kMethodMessage;
  }
  const std::string& url = request.url;
  if (url.size() < kMinUrlBytes || url.size() > kMaxUrlBytes || !url.starts_with("https://") ||
      !is_valid_url_text(url)) {
    return kUrlMessage;
  }
  if (!https_url_host(url)) return kUrlHostMessage;
  if (request.headers.size() > kMaxHeaders) return kHeaderCountMessage;
  std::size_t total = url.size();
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header(name, value)) return kHeaderMessage;
    total += name.size() + value.size();
  }
  if (request.body) {
    if (!is_valid_body(*request.body)) return kBodyMessage;
    total += request.body->size();
  }
  if (total > kMaxSendTotalBytes) return kSendTotalMessage;
  return std::nullopt;
}

std::optional<std::string> https_url_host(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kMinUrlBytes || !url.starts_with(kScheme)) return std::nullopt;
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (std::count(authority.begin(), authority.end(), ':') == 1) {
    const std::size_t colon = authority.find(':');
    if (authority.substr(colon + 1) != "443") return std::nullopt;
    authority = authority.substr(0, colon);
  }
  while (!authority.empty() && authority.back() == '.') authority.remove_suffix(1);
  if (authority.empty()) return std::nullopt;
  std::string host(authority);
  std::transform(host.begin(), host.end(), host.begin(), ascii_lower);

  if (host.size() > kMaxHostBytes || host.front() == '[' || is_ip_address(host)) {
    return std::nullopt;
  }
  const bool charset_ok = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  if (!charset_ok || host.find('.') == std::string::npos) return std::nullopt;
  return host;
}

bool tool_bindings_equal(std::span<const vault::ToolBinding> a,
                         std::span<const vault::ToolBinding> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const vault::ToolBinding& x, const vault::ToolBinding& y) {
                      return x.field_id == y.field_id && x.env_name == y.env_name &&
                             x.carrier == y.carrier && x.hosts == y.hosts;
                    });
}

bool same_tool_identity(const vault::ToolSpec& a, const vault::ToolSpec& b) {
  return a.program == b.program && a.distro == b.distro && a.cwd == b.cwd &&
         a.env_name == b.env_name && tool_bindings_equal(a.bindings, b.bindings) &&
         a.carrier == b.carrier && a.hosts == b.hosts;
}

bool operation_scopes_equal(const vault::OperationScope& a, const vault::OperationScope& b) {
  if (a.is_run() != b.is_run()) return false;
  if (a.is_run()) return operation_scopes_equal(a.tool(), b.tool());
  return a.origin().hosts == b.origin().hosts;
}

bool operation_scopes_equal(const vault::ToolSpec& a, const vault::ToolSpec& b) {
  // Every member, exactly: a grant for one program never covers a look-alike.
  return a.program == b.program && a.publisher == b.publisher && a.distro == b.distro &&
         a.cwd == b.cwd && a.env_name == b.env_name && a.script_hash == b.script_hash &&
         tool_bindings_equal(a.bindings, b.bindings) && a.carrier == b.carrier &&
         a.hosts == b.hosts;
}

}  // namespace tamberlyn::ai
