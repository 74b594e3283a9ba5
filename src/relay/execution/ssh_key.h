// A reader of OpenSSH private keys ("openssh-key-v1" inside a PEM document of the OpenSSH
// private-key kind), just enough to tell whether a stored key could be served by an SSH agent
// carrier: well-formed, not encrypted, Ed25519 or RSA.
//
// Pure functions over the key text; the decoded bytes are wiped on release. Thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tamberlyn::relay::execution {

enum class SshKeyCheck : std::uint8_t {
  Usable,       // unencrypted Ed25519 or RSA key
  NotOpenSsh,   // not a well-formed OpenSSH private key (a PEM RSA key, garbage, a cut key)
  Encrypted,    // protected by a passphrase
  Unsupported,  // another algorithm (ECDSA, DSA, security keys)
};

[[nodiscard]] SshKeyCheck check_openssh_private_key(std::span<const std::uint8_t> text);

}  // namespace tamberlyn::relay::execution
