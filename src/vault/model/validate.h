// Validation and normalisation of a decoded vault document: the limits the rest of the system
// relies on (sizes of names, labels, values, images and media files, numbers of folders and
// fields, unique ids, handles and management slots, consistent attachment descriptors), the
// checks of typed text values and media signatures, and the normal form (at least one folder,
// every record in a folder, at most 1,024 held audit events).
//
// Pure checks over caller-owned values, apart from the two normalising steps that change the
// document (the audit compaction and ensure_default_folder). Callers hold the vault mutex when
// the document is a session's. Each call builds its own hash sets and releases them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vault/model/document.h"
#include "vault/model/error.h"
#include "vault/model/messages.h"

namespace tamberlyn {
class WallClock;
}  // namespace tamberlyn

namespace tamberlyn::vault {

// Limits, in bytes of UTF-8 text or of raw value bytes.
inline constexpr std::size_t kMaxFolders = 100;
inline constexpr std::size_t kMaxFolderNameBytes = 100;
inline constexpr std::size_t kMaxRecordLabelBytes = 200;
inline constexpr std::size_t kMaxFieldsPerRecord = 120;
inline constexpr std::size_t kMaxFieldLabelBytes = 200;
inline constexpr std::size_t kMaxFieldDescriptionBytes = 500;
inline constexpr std::size_t kMaxTextValueBytes = 65'536;
inline constexpr std::size_t kMaxImageBytes = 10'485'760;  // 10 MiB
inline constexpr std::size_t kMaxFileBytes = 26'214'400;   // 25 MiB
// An attachment file is its plaintext plus a 24-byte nonce and a 16-byte tag.
inline constexpr std::uint64_t kAttachmentOverheadBytes = 40;
inline constexpr std::uint64_t kMinBlobBytes = 1 + kAttachmentOverheadBytes;
inline constexpr std::uint64_t kMaxBlobBytes = kMaxFileBytes + kAttachmentOverheadBytes;
inline constexpr std::uint64_t kMinAutoLockSeconds = 30;  // or 0: never
inline constexpr std::uint64_t kMaxAutoLockSeconds = 28'800;

// Checks the whole document in order (format version, auto-lock setting, folders, records and
// their fields with uniqueness of ids, handles and non-zero slots), stopping at the first
// failure, which is InvalidFormat; nothing is changed up to there. Then folds the audit log
// until at most 1,024 events are held (a fold's error is returned unchanged) and applies
// ensure_default_folder. The fold needs the document's audit key.
[[nodiscard]] std::expected<void, VaultError> validate_vault_document(VaultDocument& document);
// The same with the clock that stamps a folder added by ensure_default_folder.
[[nodiscard]] std::expected<void, VaultError> validate_vault_document(VaultDocument& document,
                                                                      const WallClock& clock);
// The checks of validate_vault_document alone, without the fold and the default folder: what a
// save must pass so that the file it writes opens again. Changes nothing.
[[nodiscard]] std::expected<void, VaultError> check_vault_document(const VaultDocument& document);

// The same with the records of a document of many fields shared among up to `threads` threads
// (at most kMaxOpeningThreads): for callers whose own thread has nothing else to do meanwhile.
// The answer is the same.
[[nodiscard]] std::expected<void, VaultError> check_vault_document(const VaultDocument& document,
                                                                   std::size_t threads);
[[nodiscard]] std::expected<void, VaultError> validate_vault_document(VaultDocument& document,
                                                                      const WallClock& clock,
                                                                      std::size_t threads);

// One field: InvalidInput with one of the field messages above, or InvalidFormat when its
// attachment descriptor is inconsistent. Attachment bytes are not inspected (encrypted).
[[nodiscard]] std::expected<void, VaultError> validate_secret_field(const SecretField& field);

// An empty value always passes; otherwise valid UTF-8, and for numbers optional leading minus
// signs, digits and an optional fraction, for dates YYYY-MM-DD with month 01-12 and day 01-31
// (both after trimming white space at the ends).
bool check_typed_text_value(InputKind input_kind, std::span<const std::uint8_t> value);

// The eleven image media types of image fields (exact, case-sensitive).
bool is_allowed_image_media_type(std::string_view media_type);
// The eight audio and video media types of file fields (exact, case-sensitive).
bool is_allowed_media_type(std::string_view media_type);
// Whether `bytes` begin with the signature that the file media type requires; false for types
// without a known signature.
bool media_bytes_match_type(std::string_view media_type, std::span<const std::uint8_t> bytes);

// Adds the folder "나의 폴더" (random id, stamped now) when there is none, then puts every record
// whose folder is absent or unknown into the first folder.
void ensure_default_folder(VaultDocument& document);
void ensure_default_folder(VaultDocument& document, const WallClock& clock);

// Adds `slot` to `seen`; true when it was already there.
bool insert_seen_slot(std::unordered_set<std::uint64_t>& seen, std::uint64_t slot);

// Ties the records' attachments to the vault file's blob list: a repeated blob id in the list
// or an attachment naming a blob that is not listed is InvalidFormat; a listed blob that
// differs from the attachment's descriptor (size or digest), or one that no field uses, is
// AuthenticationFailed. On success every attachment carries its blob's file location. Two
// fields may name the same blob.
[[nodiscard]] std::expected<void, VaultError> check_attachment_set(
    std::vector<VaultRecord>& records, std::span<const Blob> blobs);

}  // namespace tamberlyn::vault
