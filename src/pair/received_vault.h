// A vault received from a pairing peer: the parsed envelope of its snapshot, with every blob
// pointing at its verified encrypted file in a private directory of its own. Nothing in it is
// decrypted; the envelope stays sealed under the peer vault's password.
//
// The directory lives as long as anything refers to it: the ReceivedVault itself and every blob
// location taken from it (copies of the envelope included) share one handle, and the last
// holder to let go removes the directory with its files. A bare envelope (a snapshot without
// attachments) has no directory.
#pragma once

#include <filesystem>
#include <memory>

#include "vault/file/envelope.h"

namespace tamberlyn::pair {

// Owns a directory of received attachment files: removes it and what it holds when released.
// Thread-safe once built (it only reads its path); not copyable, shared by shared_ptr.
class ReceivedDirectory {
 public:
  // Takes over an existing directory (the creator has made it private).
  [[nodiscard]] static std::shared_ptr<ReceivedDirectory> adopt(std::filesystem::path dir);

  ReceivedDirectory(const ReceivedDirectory&) = delete;
  ReceivedDirectory& operator=(const ReceivedDirectory&) = delete;
  // Removes the directory and everything in it; errors are ignored (a temporary directory).
  ~ReceivedDirectory();

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  // The shared location of `file_name` inside this directory, for Blob::location: as long as
  // the location is held, so is the directory.
  [[nodiscard]] static std::shared_ptr<const std::filesystem::path> file_location(
      const std::shared_ptr<ReceivedDirectory>& dir, const std::filesystem::path& file_name);

 private:
  explicit ReceivedDirectory(std::filesystem::path dir) : path_(std::move(dir)) {}
  std::filesystem::path path_;
};

struct ReceivedVault {
  // Blob::location of every attachment names its file in `directory`.
  vault::VaultEnvelope envelope;
  // Null for a bare envelope.
  std::shared_ptr<ReceivedDirectory> directory;
};

}  // namespace tamberlyn::pair
