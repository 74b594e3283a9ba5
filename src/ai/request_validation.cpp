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

bool is_ipv4_address(std::string_view text) {
  std::string copy(text);
  in_addr address{};
  return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

// One item of a run: the request's own value or an extra binding.
struct RunItem {
  std::string_view env_name;
  vault::Carrier carrier;
  std::span<const std::string> hosts;
};

std::optional<std::string_view> check_item_carrier(const RunItem& item) {
  switch (item.carrier) {
    case vault::Carrier::Env:
    case vault::Carrier::File:
      if (!item.hosts.empty()) return kHostsOnlyWithProxyMessage;
      if (item.env_name == kSshAuthSockName) return kSshAuthSockReservedMessage;
      return std::nullopt;
    case vault::Carrier::Proxy:
      if (item.hosts.empty() || item.hosts.size() > kMaxCarrierHosts ||
          !std::all_of(item.hosts.begin(), item.hosts.end(),
                       [](const std::string& host) { return is_valid_carrier_host(host); })) {
        return kProxyHostsMessage;
      }
      return std::nullopt;
    case vault::Carrier::Agent:
      if (item.env_name != kSshAuthSockName || !item.hosts.empty()) return kAgentCarrierMessage;
      return std::nullopt;
  }
  return kAgentCarrierMessage;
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

  std::vector<RunItem> items;
  items.reserve(spec.bindings.size() + 1);
  items.push_back(RunItem{spec.env_name, spec.carrier, spec.hosts});
  for (const vault::ToolBinding& binding : spec.bindings) {
    items.push_back(RunItem{binding.env_name, binding.carrier, binding.hosts});
  }

  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const RunItem& item : items) {
    if (item.carrier != vault::Carrier::Agent) names.push_back(item.env_name);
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
  for (const RunItem& item : items) {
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

bool is_valid_carrier_host(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostBytes) return false;
  if (host.find('.') == std::string_view::npos) return false;
  if (host.front() == '.' || host.back() == '.') return false;
  const bool charset_ok = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  return charset_ok && !is_ipv4_address(host);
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
         a.bindings == b.bindings && a.carrier == b.carrier && a.hosts == b.hosts;
}

}  // namespace tamberlyn::ai
