// The relay's half of each carrier row (vault/model/carrier_rows.h): how one item's value is
// carried into the run, what is done once every item is carried, and whether the carrier needs
// the run's own directory. The compiler holds the halves together: one act for each row, in the
// rows' order. Each carrier's steps are in its own file (carrier_env.cpp, carrier_file.cpp, ...).
//
// Used by prepare_value_carriers only, on the blocking pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "relay/execution/carriers.h"
#include "relay/tool/running_tool.h"
#include "vault/model/carrier_rows.h"

namespace tamberlyn::relay::execution {

// What the items of one run gather on their way to their carriers. The proxy and the agent
// carriers act once every item is known: one proxy serves all proxied values, and an agent key
// is refused only once the other carriers are made, so that their errors come first.
struct CarrierWork {
  tool::PreparedCarriers carriers;  // whatever it holds is released on every early return
  std::vector<ProxyBinding> proxied;
  std::vector<std::span<const std::uint8_t>> agent_keys;  // views of the values being carried
};

using CarrierStep = std::expected<void, std::string>;
// One item, in item order. `value` outlives the finish steps.
using CarryStep = CarrierStep (*)(CarrierWork& work, const vault::CarriedItem& item,
                                  const SecretBytes& value);
// Once every item is carried, in the rows' order, whether the run has items of the carrier or not.
using FinishStep = CarrierStep (*)(CarrierWork& work, const CarrierOptions& options);

enum class RunDirectoryNeed : std::uint8_t { Never, Always, UnderWsl };

CarrierStep carry_env(CarrierWork& work, const vault::CarriedItem& item, const SecretBytes& value);
CarrierStep carry_file(CarrierWork& work, const vault::CarriedItem& item, const SecretBytes& value);
CarrierStep carry_proxy(CarrierWork& work, const vault::CarriedItem& item,
                        const SecretBytes& value);
CarrierStep finish_proxy(CarrierWork& work, const CarrierOptions& options);
CarrierStep carry_agent(CarrierWork& work, const vault::CarriedItem& item,
                        const SecretBytes& value);
CarrierStep finish_agent(CarrierWork& work, const CarrierOptions& options);

struct CarrierAct {
  vault::Carrier carrier;
  CarryStep carry;
  FinishStep finish;  // none: nothing is left to do once the items are carried
  RunDirectoryNeed directory;
};

inline constexpr CarrierAct kCarrierActs[] = {
    {vault::Carrier::Env, carry_env, nullptr, RunDirectoryNeed::Never},
    {vault::Carrier::File, carry_file, nullptr, RunDirectoryNeed::Always},
    {vault::Carrier::Proxy, carry_proxy, finish_proxy, RunDirectoryNeed::Always},
    {vault::Carrier::Agent, carry_agent, finish_agent, RunDirectoryNeed::UnderWsl},
};

consteval bool carrier_acts_match_rows() {
  if (std::size(kCarrierActs) != vault::kCarrierCount) return false;
  for (std::size_t i = 0; i < vault::kCarrierCount; ++i) {
    if (kCarrierActs[i].carrier != vault::kCarrierRows[i].carrier) return false;
    if (kCarrierActs[i].carry == nullptr) return false;
  }
  return true;
}
static_assert(carrier_acts_match_rows(),
              "every carrier row needs its act here, in the rows' order, with a carry step");

// The act of a carrier; none for a value no row has.
[[nodiscard]] constexpr const CarrierAct* find_carrier_act(vault::Carrier carrier) noexcept {
  const auto i = static_cast<std::size_t>(carrier);
  return i < std::size(kCarrierActs) ? &kCarrierActs[i] : nullptr;
}

// Helpers of the carriers' steps and the launch.

// N random bytes as 2N lower-case hex digits.
template <std::size_t N>
std::string random_hex() {
  std::array<std::uint8_t, N> bytes{};
  crypto::random_bytes(bytes);
  return crypto::hex_lower(bytes);
}

inline SecretBytes secret_of(std::string_view text) { return SecretBytes(as_bytes(text)); }

// One variable more for the program, after those already there.
inline void add_variable(tool::PreparedCarriers& carriers, std::string_view name,
                         SecretBytes value) {
  carriers.environment.push_back(tool::EnvEntry{std::string(name), std::move(value)});
}

}  // namespace tamberlyn::relay::execution
