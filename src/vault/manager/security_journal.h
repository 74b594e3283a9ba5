// The security journal: a tamper-evident log of failures and security events kept outside the
// vault, in `security-events.json` of the vault directory, so that it can record events while
// the vault is locked or cannot be opened. Events are chained by HMAC-SHA-256 under a 32-byte
// journal key that lives only in the keychain; the newest point of the chain is copied into a
// second keychain item, the anchor, so that an older copy of the file put back on disk is
// recognised. The unlock throttle is rebuilt from the held events at start.
//
// The journal is opened once, when the vault storage is opened, and held by the vault manager;
// every open and append runs under the vault mutex (the handle has no lock of its own). One
// process uses one vault directory at a time (vault.lock), so the file has a single writer.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/fs.h"
#include "common/time.h"
#include "platform/keychain.h"
#include "vault/file/file_ops.h"
#include "vault/file/storage.h"
#include "vault/model/error.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

inline constexpr std::string_view kSecurityJournalFileName = "security-events.json";
inline constexpr std::string_view kSecurityJournalService =
    "com.wendrop.tamberlyn.security-journal";
inline constexpr std::string_view kJournalKeyAccount = "local-host-v1";
// The anchor's account is this, "-" and the journal's anchor id; the bare name is an anchor of
// an earlier layout, read as a fallback and deleted once copied.
inline constexpr std::string_view kJournalAnchorAccount = "local-host-v1-anchor";

inline constexpr std::uint32_t kJournalFormat = 1;
inline constexpr std::uint64_t kJournalMaxFileBytes = 2'097'152;
inline constexpr std::size_t kJournalMaxEvents = 2'048;
// An append to a journal holding more than kJournalMaxEvents - 1 events first folds the
// oldest kJournalFoldEvents into the checkpoint.
inline constexpr std::size_t kJournalFoldEvents = 512;
inline constexpr std::size_t kJournalCategoryMaxChars = 64;
inline constexpr std::size_t kJournalResultMaxChars = 32;

// The categories and results the vault itself writes.
inline constexpr std::string_view kJournalCategoryVaultAccess = "vault-access";
inline constexpr std::string_view kJournalCategoryUnlockAttempt = "unlock-attempt";
inline constexpr std::string_view kJournalCategoryUnlock = "unlock";

struct JournalCheckpoint {
  std::uint64_t sequence = 0;  // 0 while nothing was folded
  Digest32 head{};             // mac of the last folded event
  Digest32 mac{};              // checkpoint MAC over sequence and head
};

struct JournalEvent {
  std::uint64_t sequence = 0;  // 1 for the first event ever, then consecutive across folds
  std::uint64_t timestamp_ms = 0;
  std::string actor_fingerprint;  // "os-user:" and 24 lower-case hexadecimal digits
  std::string category;           // token alphabet, at most 64 characters
  std::string result;             // token alphabet, at most 32 characters
  Digest32 previous_mac{};
  Digest32 mac{};
};

struct JournalDocument {
  std::uint32_t format = kJournalFormat;
  JournalCheckpoint checkpoint;
  std::vector<JournalEvent> events;  // oldest first
  std::optional<std::string> anchor_id;
};

// The newest point of the chain as stored in the keychain.
struct JournalAnchor {
  std::uint32_t format = kJournalFormat;
  std::uint64_t sequence = 0;
  Digest32 head{};
};

// The sequence and MAC of the last held event, or the checkpoint's when none is held.
struct JournalHead {
  std::uint64_t sequence = 0;
  Digest32 mac{};
};
JournalHead journal_head(const JournalDocument& document);

// The open journal. Move-only; the key is wiped when the handle is dropped.
class SecurityJournal {
 public:
  SecurityJournal(SecurityJournal&&) noexcept = default;
  SecurityJournal& operator=(SecurityJournal&&) noexcept = default;
  SecurityJournal(const SecurityJournal&) = delete;
  SecurityJournal& operator=(const SecurityJournal&) = delete;
  ~SecurityJournal() = default;

  // The document as loaded or last written.
  const JournalDocument& document() const noexcept { return document_; }
  // The held events, oldest first: what the unlock throttle is rebuilt from.
  std::span<const JournalEvent> events() const noexcept { return document_.events; }
  JournalHead head() const { return journal_head(document_); }
  // Set once both anchor writes of an append failed; every later append then fails.
  bool unavailable() const noexcept { return unavailable_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  // The keychain account of this journal's anchor.
  std::string anchor_account() const;
  // The file operations that appends write through (real ones unless a test sets its own).
  void set_file_ops(std::shared_ptr<VaultFileOps> ops) noexcept;

 private:
  SecurityJournal() = default;

  // The journal's functions reach the members through this (defined in the .cpp).
  friend struct JournalAccess;

  fs::UniqueFd dir_fd_;
  std::filesystem::path path_;
  std::unique_ptr<Key32> key_;
  JournalDocument document_;
  bool unavailable_ = false;
  // True once the keychain holds an anchor of this journal's id: before that, an append first
  // anchors the current point, so that a file is never on disk without an anchor to check it.
  bool anchor_stored_ = false;
  std::shared_ptr<platform::Keychain> keychain_;
  const WallClock* clock_ = nullptr;
  std::string actor_fingerprint_;
  std::shared_ptr<VaultFileOps> file_ops_;
};

// Opens the journal of a vault directory: takes (or creates) the key in the keychain, loads and
// verifies the file, and checks it against its anchor. `dir_fd` is an open descriptor of the
// directory (duplicated, not taken over); `dir` its path, for messages and `path()`. The
// keychain and the clock must outlive the journal.
// Errors: SecurityJournalUnavailable, SecurityJournalCorrupt, UnsafePath, Storage,
// Serialization, Crypto.
[[nodiscard]] std::expected<SecurityJournal, VaultError> open_security_journal(
    int dir_fd, const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const WallClock& clock = system_wall_clock());
// The same for a directory path; a symbolic link as the directory is UnsafePath.
[[nodiscard]] std::expected<SecurityJournal, VaultError> open_security_journal(
    const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const WallClock& clock = system_wall_clock());

// The security journal of the opened vault directory (open_security_journal on its `dir_fd`).
[[nodiscard]] std::expected<SecurityJournal, VaultError> open_storage_security_journal(
    const VaultStorage& storage, std::shared_ptr<platform::Keychain> keychain,
    const WallClock& clock = system_wall_clock());

// Reads and verifies `security-events.json` under `key`; a missing file is an empty journal.
// No keychain check: that is open_security_journal's part.
[[nodiscard]] std::expected<SecurityJournal, VaultError> load_security_journal(
    int dir_fd, const std::filesystem::path& dir, const Key32& key,
    std::shared_ptr<platform::Keychain> keychain, const WallClock& clock = system_wall_clock());

// Appends one event (category and result sanitised to the token alphabet), writes the file
// and then the anchor. Requires the vault mutex.
// Errors: SecurityJournalUnavailable, SecurityJournalCorrupt, UnsafePath, Storage,
// Serialization.
[[nodiscard]] std::expected<void, VaultError> append_security_journal_event(
    SecurityJournal& journal, std::string_view category, std::string_view result);

// Replaces `security-events.json` in the directory atomically (0600, fsync, rename, directory
// fsync) through `ops`. A symbolic link in its place is UnsafePath; a text over the file limit
// is SecurityJournalCorrupt and nothing is written. A failed step before the rename leaves the
// old file and no temporary.
[[nodiscard]] std::expected<void, VaultError> write_journal_document(
    int dir_fd, const JournalDocument& document);
[[nodiscard]] std::expected<void, VaultError> write_journal_document(
    VaultFileOps& ops, int dir_fd, const JournalDocument& document);

// The anchor item of the journal's id.
[[nodiscard]] std::expected<void, VaultError> store_journal_anchor(SecurityJournal& journal,
                                                                   const JournalAnchor& anchor);
// Absent when there is no item; SecurityJournalUnavailable when the keychain fails;
// SecurityJournalCorrupt when the secret is not an anchor.
[[nodiscard]] std::expected<std::optional<JournalAnchor>, VaultError> load_journal_anchor(
    platform::Keychain& keychain, std::string_view account);
// True when the anchor lies strictly behind the journal's head at a point the journal holds:
// the checkpoint, or a held event with that sequence and MAC.
bool journal_matches_anchor(const JournalDocument& document, const JournalAnchor& anchor);

// Keeps the characters of the token alphabet (A-Z a-z 0-9 - : _), the first `limit` of them.
std::string sanitize_journal_token(std::string_view text, std::size_t limit);
// Two lower-case hexadecimal digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// The MACs and the actor fingerprint under a journal key.
Digest32 journal_event_mac(const Key32& key, const JournalEvent& event);
Digest32 journal_checkpoint_mac(const Key32& key, std::uint64_t sequence, const Digest32& head);
std::string journal_actor_fingerprint(const Key32& key, uid_t uid);

// The JSON forms. The readers are strict (every member but `anchor_id` required, no repeated
// or unknown member; each record also read from an array of its members in order) and do not
// check the MAC chain: verify_journal_document does.
[[nodiscard]] ReadResult<JournalDocument> parse_journal_document(std::string_view text);
[[nodiscard]] std::expected<SecretString, VaultError> serialize_journal_document(
    const JournalDocument& document);
[[nodiscard]] ReadResult<JournalAnchor> parse_journal_anchor(std::string_view text);
[[nodiscard]] std::expected<SecretString, VaultError> serialize_journal_anchor(
    const JournalAnchor& anchor);
// Format, checkpoint, event count and the whole chain; the first fault found.
[[nodiscard]] ReadResult<void> verify_journal_document(const JournalDocument& document,
                                                       const Key32& key);

}  // namespace tamberlyn::vault
