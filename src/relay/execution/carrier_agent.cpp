// The SSH agent carrier: a key that is not a usable OpenSSH key is refused for what is wrong
// with it, a usable one because no agent is served on this system.
#include "relay/execution/carrier_acts.h"
#include "relay/execution/ssh_key.h"

namespace tamberlyn::relay::execution {

namespace {

std::string_view agent_key_refusal(SshKeyCheck check) {
  switch (check) {
    case SshKeyCheck::Encrypted:
      return kAgentKeyEncryptedText;
    case SshKeyCheck::Unsupported:
      return kAgentKeyAlgorithmText;
    case SshKeyCheck::NotOpenSsh:
      return kAgentKeyFormatText;
    case SshKeyCheck::Usable:
      break;
  }
  return {};
}

}  // namespace

// Checked and refused in finish_agent.
CarrierStep carry_agent(CarrierWork& work, const vault::CarriedItem&, const SecretBytes& value) {
  work.agent_keys.push_back(value.span());
  return {};
}

CarrierStep finish_agent(CarrierWork& work, const CarrierOptions&) {
  if (work.agent_keys.empty()) return {};
  for (std::span<const std::uint8_t> key : work.agent_keys) {
    const SshKeyCheck check = check_openssh_private_key(key);
    if (check != SshKeyCheck::Usable) return std::unexpected(std::string(agent_key_refusal(check)));
  }
  return std::unexpected(std::string(kAgentUnavailableText));
}

}  // namespace tamberlyn::relay::execution
