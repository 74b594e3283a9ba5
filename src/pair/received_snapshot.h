// Reading the snapshot a pairing peer sent: the whole file and each entry are checked against
// the layout the offering side writes (the vault file, then one stored entry per attachment in
// the envelope's order, nothing else), the envelope is parsed, and each attachment is written,
// its size and SHA-256 verified, into a private directory of its own ("tamberlyn-encrypted-"
// in the given directory, the vault directory when receiving). Nothing is decrypted.
//
// At most the envelope (64 MiB) and one attachment are held in memory at a time.
#pragma once

#include <filesystem>

#include "pair/messages.h"
#include "pair/received_vault.h"
#include "pair/texts.h"

namespace tamberlyn::pair {

// The received vault from the open receive store (its offset is left at an unspecified place).
// A file that does not start with a ZIP local header is a bare envelope and must list no
// attachment. Every refusal removes the directory with what it holds.
[[nodiscard]] PairResult<ReceivedVault> read_received_snapshot(int store_fd);
// The same with the attachment directory made in `temp_dir`.
[[nodiscard]] PairResult<ReceivedVault> read_received_snapshot(
    int store_fd, const std::filesystem::path& temp_dir);

}  // namespace tamberlyn::pair
