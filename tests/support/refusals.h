// The InvalidInput refusal that commands give for bad input, as a gtest assertion.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string_view>

#include "vault/model/error.h"

namespace tamberlyn::test {

// The InvalidInput refusal with `detail`, or a description of what came instead.
template <class T>
::testing::AssertionResult refused_with(const std::expected<T, vault::VaultError>& result,
                                        std::string_view detail) {
  if (result) return ::testing::AssertionFailure() << "succeeded";
  if (result.error().kind() != vault::VaultErrorKind::InvalidInput ||
      result.error().detail() != detail) {
    return ::testing::AssertionFailure() << vault::debug_vault_error(result.error());
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tamberlyn::test
