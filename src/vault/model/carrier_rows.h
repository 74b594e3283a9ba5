// The carriers: the ways a secret value is carried into a run (an environment variable, a
// private file, a fake token the run's proxy swaps, an SSH agent key), one row each. A row holds
// the carrier's name in scopes and requests, the rule its items pass before a run is granted,
// the note the approval card shows after the variable's name, and what a grant needs to know of
// it. How the relay carries the value is the row's other half (relay/execution/carrier_acts.h),
// held to these rows by the compiler; the page keeps a copy of the notes, held to them by a test.
//
// A new carrier: its value of Carrier, its row below (in the values' order), its check in
// carrier_rows.cpp unless one of the checks here fits, and its half in the relay.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/model/messages.h"

namespace tamberlyn::vault {

struct ToolSpec;

// How one value reaches the program. The value is the index of the carrier's row.
enum class Carrier : std::uint8_t { Env = 0, File = 1, Proxy = 2, Agent = 3 };

inline constexpr std::string_view kSshAuthSockName = "SSH_AUTH_SOCK";
inline constexpr std::size_t kMaxCarrierHosts = 16;

// What the checks answer; the AI client reads them as they stand.
inline constexpr std::string_view kHostsOnlyWithProxyMessage =
    "Hosts are allowed only with the proxy carrier";
inline constexpr std::string_view kSshAuthSockReservedMessage =
    "SSH_AUTH_SOCK is reserved for the SSH agent carrier";
inline constexpr std::string_view kProxyHostsMessage =
    "The proxy carrier requires hosts where the value may be inserted (lowercase, maximum 16)";
inline constexpr std::string_view kAgentCarrierMessage =
    "The SSH agent carrier requires the environment variable name SSH_AUTH_SOCK";

// One value of a run as its carrier takes it: the tool's own value or one of its bindings.
struct CarriedItem {
  std::string_view env_name;
  Carrier carrier = Carrier::Env;
  std::span<const std::string> hosts;
};

// The tool's own value first, then its bindings in order; views into `spec`.
[[nodiscard]] std::vector<CarriedItem> carried_items(const ToolSpec& spec);

// The first rule an item fails, or none.
using CarrierCheck = std::optional<std::string_view> (*)(const CarriedItem& item);

// No hosts, and not the agent's variable.
[[nodiscard]] std::optional<std::string_view> check_plain_carrier(const CarriedItem& item);
// 1 to kMaxCarrierHosts hosts, each is_valid_carrier_host.
[[nodiscard]] std::optional<std::string_view> check_proxy_carrier(const CarriedItem& item);
// The variable SSH_AUTH_SOCK and no hosts.
[[nodiscard]] std::optional<std::string_view> check_agent_carrier(const CarriedItem& item);

// A lower-case DNS name of two or more labels, 1 to 253 bytes, no "*", not an IPv4 address.
[[nodiscard]] bool is_valid_carrier_host(std::string_view host);

struct CarrierRow {
  Carrier carrier;
  std::string_view name;  // exact and case-sensitive
  CarrierCheck check;
  std::string_view note_key;  // a catalog key; empty: no note
  bool hides_value;           // the program never receives the value itself
  bool shares_variable;       // its items share one variable: left out of the names' overlap
};

inline constexpr CarrierRow kCarrierRows[] = {
    {Carrier::Env, "env", check_plain_carrier, {}, false, false},
    {Carrier::File, "file", check_plain_carrier, kFileCarrierNote, false, false},
    {Carrier::Proxy, "proxy", check_proxy_carrier, kProxyCarrierNote, true, false},
    {Carrier::Agent, "agent", check_agent_carrier, kAgentCarrierNote, true, true},
};

inline constexpr std::size_t kCarrierCount = std::size(kCarrierRows);

// The names in row order: "env", "file", "proxy", "agent".
inline constexpr std::array<std::string_view, kCarrierCount> kCarrierNames = [] {
  std::array<std::string_view, kCarrierCount> names{};
  for (std::size_t i = 0; i < kCarrierCount; ++i) names[i] = kCarrierRows[i].name;
  return names;
}();

consteval bool carrier_rows_are_whole() {
  for (std::size_t i = 0; i < kCarrierCount; ++i) {
    const CarrierRow& row = kCarrierRows[i];
    if (static_cast<std::size_t>(row.carrier) != i || row.name.empty() || row.check == nullptr) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (kCarrierRows[j].name == row.name) return false;
    }
  }
  return true;
}
static_assert(carrier_rows_are_whole(),
              "one row per carrier in the values' order, each with a name of its own and a check");

// The row of a carrier; none for a value no row has.
[[nodiscard]] constexpr const CarrierRow* find_carrier_row(Carrier carrier) noexcept {
  const auto i = static_cast<std::size_t>(carrier);
  return i < kCarrierCount ? &kCarrierRows[i] : nullptr;
}

// The row's name ("env" for a value no row has).
std::string_view carrier_name(Carrier carrier) noexcept;
// Exact, case-sensitive.
std::optional<Carrier> carrier_from_name(std::string_view name) noexcept;

}  // namespace tamberlyn::vault
