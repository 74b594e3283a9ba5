// The early returns of code that answers std::expected<T, VaultError>, written once so that the
// files of a library build together in one unity batch. They live in a namespace of their own
// and are brought in with using-declarations: argument-dependent lookup on a VaultErrorKind
// never meets them, so a helper of the same name elsewhere stays unambiguous.
#pragma once

#include <expected>
#include <string_view>

#include "common/fs.h"
#include "vault/model/error.h"

namespace tamberlyn::vault::failure {

[[nodiscard]] inline VaultError invalid_format() {
  return VaultError(VaultErrorKind::InvalidFormat);
}
[[nodiscard]] inline VaultError unsafe_path() { return VaultError(VaultErrorKind::UnsafePath); }

[[nodiscard]] inline std::unexpected<VaultError> fail(VaultErrorKind kind) {
  return std::unexpected(VaultError(kind));
}

// "<context>: <strerror>" as a storage error.
[[nodiscard]] inline std::unexpected<VaultError> storage_error(int err, std::string_view context) {
  return std::unexpected(VaultError::storage_errno(err, context));
}
[[nodiscard]] inline std::unexpected<VaultError> storage_error(const fs::FsError& error,
                                                               std::string_view context) {
  return std::unexpected(VaultError::storage_errno(error.err, context));
}

// The error's own context; a symbolic link is an unsafe path.
[[nodiscard]] inline std::unexpected<VaultError> fs_failure(const fs::FsError& error) {
  return std::unexpected(VaultError::from_fs(error));
}

[[nodiscard]] inline std::unexpected<VaultError> invalid(std::string_view text) {
  return std::unexpected(VaultError::invalid_input(text));
}

}  // namespace tamberlyn::vault::failure
