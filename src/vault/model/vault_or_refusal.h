// What code above the vault fails with, by kind: a vault error, or a refusal (a sentence of a
// messages.h and the detail that follows it). The command frame (app/core/frame.h) journals the
// first and answers both; the pairing merge fails with it too, so that its failure reaches the
// frame as it is.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "common/refusal.h"
#include "vault/model/error.h"

namespace tamberlyn {

class VaultOrRefusal {
 public:
  VaultOrRefusal(vault::VaultError error) : kind_(std::move(error)) {}  // NOLINT: a failure
  VaultOrRefusal(Refusal refusal) : kind_(std::move(refusal)) {}        // NOLINT: a failure
  VaultOrRefusal(Message sentence) : kind_(Refusal(sentence)) {}        // NOLINT: a failure
  VaultOrRefusal(Message key, std::string detail) : kind_(Refusal(key, std::move(detail))) {}

  // Null for a refusal.
  [[nodiscard]] const vault::VaultError* vault_error() const noexcept {
    return std::get_if<vault::VaultError>(&kind_);
  }
  // Null for a vault error.
  [[nodiscard]] const Refusal* refusal() const noexcept { return std::get_if<Refusal>(&kind_); }

 private:
  std::variant<vault::VaultError, Refusal> kind_;
};

}  // namespace tamberlyn
