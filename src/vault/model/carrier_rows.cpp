#include "vault/model/carrier_rows.h"

#include <arpa/inet.h>

#include <algorithm>

#include "vault/model/scopes.h"

namespace tamberlyn::vault {

namespace {

constexpr std::size_t kMaxHostBytes = 253;

bool is_ipv4_address(std::string_view text) {
  const std::string copy(text);
  in_addr address{};
  return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

}  // namespace

std::vector<CarriedItem> carried_items(const ToolSpec& spec) {
  std::vector<CarriedItem> items;
  items.reserve(spec.bindings.size() + 1);
  items.push_back(CarriedItem{spec.env_name, spec.carrier, spec.hosts});
  for (const ToolBinding& binding : spec.bindings) {
    items.push_back(CarriedItem{binding.env_name, binding.carrier, binding.hosts});
  }
  return items;
}

std::optional<std::string_view> check_plain_carrier(const CarriedItem& item) {
  if (!item.hosts.empty()) return kHostsOnlyWithProxyMessage;
  if (item.env_name == kSshAuthSockName) return kSshAuthSockReservedMessage;
  return std::nullopt;
}

std::optional<std::string_view> check_proxy_carrier(const CarriedItem& item) {
  if (item.hosts.empty() || item.hosts.size() > kMaxCarrierHosts ||
      !std::all_of(item.hosts.begin(), item.hosts.end(),
                   [](const std::string& host) { return is_valid_carrier_host(host); })) {
    return kProxyHostsMessage;
  }
  return std::nullopt;
}

std::optional<std::string_view> check_agent_carrier(const CarriedItem& item) {
  if (item.env_name != kSshAuthSockName || !item.hosts.empty()) return kAgentCarrierMessage;
  return std::nullopt;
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

std::string_view carrier_name(Carrier carrier) noexcept {
  const CarrierRow* row = find_carrier_row(carrier);
  return row != nullptr ? row->name : kCarrierRows[0].name;
}

std::optional<Carrier> carrier_from_name(std::string_view name) noexcept {
  for (const CarrierRow& row : kCarrierRows) {
    if (row.name == name) return row.carrier;
  }
  return std::nullopt;
}

}  // namespace tamberlyn::vault
