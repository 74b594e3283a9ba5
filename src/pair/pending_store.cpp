#include "pair/pending_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/crypto.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "pair/conflict_json.h"
#include "vault/file/attachment.h"
#include "vault/file/envelope.h"
#include "vault/file/vault_crypto.h"

namespace tamberlyn::pair {

using vault::VaultError;
using vault::VaultErrorKind;

namespace {

constexpr std::string_view kPendingFileName = "pair-pending.bin";
constexpr std::string_view kPendingDirName = "pair-pending";
constexpr std::string_view kPendingKeyLabel = "tamberlyn/pair-pending/v1";
constexpr std::array<std::uint8_t, 9> kPendingMagic{'T', 'M', 'B', 'L', 'P', 'E', 'N', 'D', 1};
// The envelope (64 MiB at most) in a JSON string, its escapes and the conflicts.
constexpr std::uint64_t kMaxPendingFileBytes = 160ull << 20;

VaultError storage_failure(const fs::FsError& error) { return VaultError::from_fs(error); }

std::vector<std::uint8_t> pending_aad(const Uuid& vault_id) {
  std::vector<std::uint8_t> aad(kPendingMagic.begin(), kPendingMagic.end());
  aad.insert(aad.end(), vault_id.bytes.begin(), vault_id.bytes.end());
  return aad;
}

struct OpenVault {
  Uuid vault_id;
  Key32 key;
};

std::expected<OpenVault, VaultError> open_vault_key(const vault::VaultManager& manager) {
  if (!manager.session || !manager.envelope)
    return std::unexpected(VaultError(VaultErrorKind::Locked));
  const Uuid vault_id = manager.envelope->vault_id;
  Key32 key = TMBL_TRY(
      vault::derive_vault_subkey(manager.session->root_key.span(), vault_id, kPendingKeyLabel));
  return OpenVault{vault_id, std::move(key)};
}

// The sealed text. `envelope` views the received envelope's JSON: the caller's text when
// writing, the parsed state's string when reading (valid while that value lives).
struct PendingText {
  Uuid transfer_id;
  std::string peer;
  std::uint64_t base = 0;
  std::vector<PairConflict> conflicts;
  std::string_view envelope;
};

void write_view(json::Writer& w, const std::string_view& text) { w.string(text); }

json::ReadResult<void> read_view(const json::Value& value, std::string_view& out) {
  if (!value.is_string()) return std::unexpected(json::ReadError{"expected a string"});
  const auto& text = value.get_ref<const json::Value::string_t&>();
  out = std::string_view(text.data(), text.size());
  return {};
}

constexpr json::Member<PendingText> kPendingMembers[] = {
    json::field<&PendingText::transfer_id>("transfer_id", json::uuid),
    json::field<&PendingText::peer>("peer", json::text),
    json::field<&PendingText::base>("base", json::u64),
    json::field<&PendingText::conflicts>("conflicts", json::list(json::record<kConflictRecord>)),
    json::field<&PendingText::envelope>("envelope", json::custom<&write_view, &read_view>),
};
constexpr json::Record<PendingText> kPendingRecord{"struct PendingText", kPendingMembers,
                                                   json::UnknownKeys::Skip,
                                                   json::RecordForm::ObjectOnly};

SecretString write_state(const Uuid& transfer_id, std::string_view peer, std::uint64_t base,
                         std::span<const PairConflict> conflicts, std::string_view envelope) {
  const PendingText text{transfer_id, std::string(peer), base,
                         {conflicts.begin(), conflicts.end()}, envelope};
  json::Writer w;
  json::write_record(w, text, kPendingRecord);
  return w.take();
}

std::optional<StoredPairResolution> read_state(const json::Value& state,
                                               const std::filesystem::path& files) {
  auto text = json::read_declared(state, kPendingRecord);
  if (!text || text->conflicts.empty()) return std::nullopt;
  StoredPairResolution out;
  out.transfer_id = text->transfer_id;
  out.peer = std::move(text->peer);
  out.base = text->base;
  out.conflicts = std::move(text->conflicts);
  const std::string_view envelope_text = text->envelope;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(envelope_text.data());
  auto envelope = vault::parse_vault_envelope(std::span(bytes, envelope_text.size()));
  if (!envelope) return std::nullopt;
  for (vault::Blob& blob : envelope->attachments) {
    vault::set_blob_cached_path(blob, files);
    // Each file as it was received: size and digest.
    if (!vault::read_attachment_blob_file(blob)) return std::nullopt;
  }
  out.received.envelope = std::move(*envelope);
  return out;
}

bool link_received_file(const std::filesystem::path& from, const std::filesystem::path& dir,
                        const vault::Blob& blob) {
  auto source = fs::stat_path(from, fs::Follow::No);
  if (!source || !S_ISREG(source->st_mode) ||
      static_cast<std::uint64_t>(source->st_size) != blob.bytes) {
    return false;
  }
  const std::filesystem::path to = dir / vault::attachment_file_name(blob.id);
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
}

// The received files in a new working folder (swept at open if we stop halfway), which then
// takes the place of the old pair-pending/. Works also when the files are that folder's own.
std::expected<void, VaultError> store_files(const vault::VaultStorage& storage,
                                            const ReceivedVault& received) {
  const int dir_fd = storage.dir_fd.get();
  auto name = fs::create_unique_directory_at(dir_fd, vault::kEncryptedTempDirPrefix);
  if (!name) return std::unexpected(storage_failure(name.error()));
  const std::filesystem::path working = storage.dir / *name;
  for (const vault::Blob& blob : received.envelope.attachments) {
    // The received files lie in the vault folder too: a second name costs no copy. Only a
    // regular file of the blob's size gets one; anything else is copied and checked.
    if (blob.location && link_received_file(*blob.location, working, blob)) continue;
    if (auto stored = vault::store_attachment_blob_file(blob, working); !stored) {
      (void)fs::remove_tree(working);
      return stored;
    }
  }
  if (auto gone = fs::remove_tree(storage.dir / kPendingDirName); !gone) {
    (void)fs::remove_tree(working);
    return std::unexpected(storage_failure(gone.error()));
  }
  if (auto placed = fs::rename_at(dir_fd, *name, std::string(kPendingDirName), fs::Replace::Never);
      !placed) {
    (void)fs::remove_tree(working);
    return std::unexpected(storage_failure(placed.error()));
  }
  if (auto synced = fs::fsync_directory(dir_fd); !synced) {
    return std::unexpected(storage_failure(synced.error()));
  }
  return {};
}

}  // namespace

std::expected<void, VaultError> store_pending_resolution(vault::VaultManager& manager,
                                                         const Uuid& transfer_id,
                                                         std::string_view peer, std::uint64_t base,
                                                         std::span<const PairConflict> conflicts,
                                                         const ReceivedVault& received) {
  const OpenVault open = TMBL_TRY(open_vault_key(manager));
  const std::string envelope = TMBL_TRY(vault::write_vault_envelope_json(received.envelope));
  // The state names files that must be there first; a stale state file never outlives them.
  (void)fs::unlink_at(manager.storage.dir_fd.get(), std::string(kPendingFileName));
  TMBL_TRY_VOID(store_files(manager.storage, received));

  SecretString plain = write_state(transfer_id, peer, base, conflicts, envelope);
  const std::array<std::uint8_t, 24> nonce = vault::random_nonce_24();
  std::vector<std::uint8_t> file(kPendingMagic.begin(), kPendingMagic.end());
  file.insert(file.end(), nonce.begin(), nonce.end());
  const std::size_t head = file.size();
  file.resize(head + plain.size() + crypto::kAeadTagBytes);
  const auto* plain_bytes = reinterpret_cast<const std::uint8_t*>(plain.data());
  auto sealed = crypto::xchacha20poly1305_encrypt(
      open.key.span(), nonce, pending_aad(open.vault_id), std::span(plain_bytes, plain.size()),
      std::span(file).subspan(head));
  secure_wipe(plain.data(), plain.size());
  if (!sealed) return std::unexpected(VaultError(VaultErrorKind::Crypto));
  if (auto written = fs::durable_write_at(manager.storage.dir_fd.get(),
                                          std::string(kPendingFileName), file, fs::Replace::Allow);
      !written) {
    return std::unexpected(storage_failure(written.error()));
  }
  return {};
}

std::expected<StoredPairResolution, PendingLoadFailure> load_pending_resolution(
    vault::VaultManager& manager) {
  const vault::VaultStorage& storage = manager.storage;
  auto file = fs::read_regular_file_at(storage.dir_fd.get(), std::string(kPendingFileName),
                                       kMaxPendingFileBytes);
  if (!file) {
    if (file.error().is_not_found()) {
      // Files without a state (a write that stopped halfway) are of no use.
      (void)fs::remove_tree(storage.dir / kPendingDirName);
      return std::unexpected(PendingLoadFailure::None);
    }
    remove_pending_resolution(storage);
    return std::unexpected(PendingLoadFailure::Damaged);
  }
  auto damaged = [&] {
    remove_pending_resolution(storage);
    return std::unexpected(PendingLoadFailure::Damaged);
  };
  auto open = open_vault_key(manager);
  const std::size_t head = kPendingMagic.size() + crypto::kXChaChaNonceBytes;
  if (!open || file->size() < head + crypto::kAeadTagBytes ||
      !std::equal(kPendingMagic.begin(), kPendingMagic.end(), file->begin())) {
    return damaged();
  }
  const std::span<const std::uint8_t> bytes(*file);
  SecretBytes plain(file->size() - head - crypto::kAeadTagBytes);
  if (!crypto::xchacha20poly1305_decrypt(
          open->key.span(), bytes.subspan(kPendingMagic.size()).first<24>(),
          pending_aad(open->vault_id), bytes.subspan(head), plain.span())) {
    return damaged();
  }
  auto state = json::parse(plain.span());
  plain.clear();
  if (!state) return damaged();
  auto stored = read_state(*state, storage.dir / kPendingDirName);
  json::dispose(*state);
  // Another vault's state (a vault brought back from elsewhere) merges nothing here.
  if (!stored || stored->received.envelope.vault_id != open->vault_id) return damaged();
  return std::move(*stored);
}

void remove_pending_resolution(const vault::VaultStorage& storage) noexcept {
  if (!storage.dir_fd) return;
  bool removed = fs::unlink_at(storage.dir_fd.get(), std::string(kPendingFileName)).has_value();
  removed = fs::remove_tree(storage.dir / kPendingDirName).has_value() || removed;
  if (removed) (void)fs::fsync_directory(storage.dir_fd.get());
}

}  // namespace tamberlyn::pair
