#include "vault/manager/security_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/crypto.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

// Private access to the handle for the functions of this file.
struct JournalAccess {
  static SecurityJournal make(fs::UniqueFd dir_fd, std::filesystem::path path, const Key32& key,
                              std::shared_ptr<platform::Keychain> keychain, const WallClock& clock,
                              JournalDocument document) {
    SecurityJournal journal;
    journal.dir_fd_ = std::move(dir_fd);
    journal.path_ = std::move(path);
    journal.key_ = std::make_unique<Key32>(key);
    journal.document_ = std::move(document);
    journal.keychain_ = std::move(keychain);
    journal.clock_ = &clock;
    journal.actor_fingerprint_ = journal_actor_fingerprint(key, ::getuid());
    journal.file_ops_ = std::make_shared<VaultFileOps>();
    return journal;
  }
  static JournalDocument& document(SecurityJournal& j) { return j.document_; }
  static const Key32& key(const SecurityJournal& j) { return *j.key_; }
  static int dir_fd(const SecurityJournal& j) { return j.dir_fd_.get(); }
  static platform::Keychain& keychain(SecurityJournal& j) { return *j.keychain_; }
  static const WallClock& clock(const SecurityJournal& j) { return *j.clock_; }
  static const std::string& actor(const SecurityJournal& j) { return j.actor_fingerprint_; }
  static bool& unavailable(SecurityJournal& j) { return j.unavailable_; }
  static bool& anchor_stored(SecurityJournal& j) { return j.anchor_stored_; }
  static VaultFileOps& file_ops(SecurityJournal& j) { return *j.file_ops_; }
};

namespace {

using json::Value;

constexpr std::string_view kEventLabel = "tamberlyn/security-event/v1";
constexpr std::string_view kCheckpointLabel = "tamberlyn/security-checkpoint/v1";
constexpr std::string_view kActorLabel = "tamberlyn/local-actor/v1";
constexpr std::string_view kActorPrefix = "os-user:";
const std::string kFileName(kSecurityJournalFileName);

VaultError corrupt() { return VaultError(VaultErrorKind::SecurityJournalCorrupt); }
VaultError unavailable() { return VaultError(VaultErrorKind::SecurityJournalUnavailable); }

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

bool is_zero(const Digest32& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// ---- the records ----------------------------------------------------------------------------

// The journal's records come as objects (unknown keys refused) or as arrays in table order;
// every member but `anchor_id` is required. The readers' messages only explain a refusal while
// debugging.
constexpr json::Member<JournalCheckpoint> kCheckpointMembers[] = {
    json::field<&JournalCheckpoint::sequence>("sequence", json::u64),
    json::field<&JournalCheckpoint::head>("head", json::digest32),
    json::field<&JournalCheckpoint::mac>("mac", json::digest32),
};
constexpr json::Record<JournalCheckpoint> kCheckpointRecord{"struct JournalCheckpoint",
                                                            kCheckpointMembers};

constexpr json::Member<JournalEvent> kEventMembers[] = {
    json::field<&JournalEvent::sequence>("sequence", json::u64),
    json::field<&JournalEvent::timestamp_ms>("timestamp_ms", json::u64),
    json::field<&JournalEvent::actor_fingerprint>("actor_fingerprint", json::text),
    json::field<&JournalEvent::category>("category", json::text),
    json::field<&JournalEvent::result>("result", json::text),
    json::field<&JournalEvent::previous_mac>("previous_mac", json::digest32),
    json::field<&JournalEvent::mac>("mac", json::digest32),
};
constexpr json::Record<JournalEvent> kEventRecord{"struct JournalEvent", kEventMembers};

// An event's text without its three strings, at most: member names and punctuation, two
// 20-digit numbers and two arrays of 32 numbers of up to three digits each.
constexpr std::size_t kJournalEventTextBytes = 128 + 2 * 20 + 2 * (2 + 32 * 4);

constexpr auto kEventList = json::list(json::record<kEventRecord>);

void write_events(json::Writer& w, const std::vector<JournalEvent>& events) {
  kEventList.write(w, events);
}

ReadResult<void> read_events(const Value& v, std::vector<JournalEvent>& events) {
  if (!v.is_array()) return std::unexpected(ReadError{"`events`: expected a sequence"});
  // The count limit is the verifier's; this only keeps a hostile file from costing much.
  if (v.size() > kJournalMaxEvents) return std::unexpected(ReadError{"`events`: too many events"});
  return kEventList.read(v, events);
}

constexpr json::Member<JournalDocument> kDocumentMembers[] = {
    json::field<&JournalDocument::format>("format", json::u32),
    json::field<&JournalDocument::checkpoint>("checkpoint", json::record<kCheckpointRecord>),
    json::field<&JournalDocument::events>("events", json::custom<&write_events, &read_events>),
    // Left out or null: no anchor yet.
    json::field<&JournalDocument::anchor_id>("anchor_id", json::nullable(json::text),
                                             json::Presence::WrittenWhenSet),
};
constexpr json::Record<JournalDocument> kDocumentRecord{"struct JournalDocument", kDocumentMembers};

constexpr json::Member<JournalAnchor> kAnchorMembers[] = {
    json::field<&JournalAnchor::format>("format", json::u32),
    json::field<&JournalAnchor::sequence>("sequence", json::u64),
    json::field<&JournalAnchor::head>("head", json::digest32),
};
constexpr json::Record<JournalAnchor> kAnchorRecord{"struct JournalAnchor", kAnchorMembers};

ReadResult<Value> parse_strict(std::string_view text) {
  auto v = json::parse(text, json::ParseOptions{json::DuplicateKeys::Refuse, 127});
  if (!v) return std::unexpected(ReadError{std::move(v.error().message)});
  return std::move(*v);
}

// ---- files and keychain ----------------------------------------------------------------------

bool journal_file_exists(int dir_fd) {
  return fs::stat_at(dir_fd, kFileName, fs::Follow::Yes).has_value();
}

struct LoadedFile {
  bool exists = false;
  JournalDocument document;
};

std::expected<LoadedFile, VaultError> read_journal_file(int dir_fd, const Key32& key) {
  // One byte over the limit tells a file that grew while it was read.
  auto text = fs::read_secret_file_at(dir_fd, kFileName, kJournalMaxFileBytes);
  if (!text) {
    switch (text.error().err) {
      case ENOENT:
        return LoadedFile{};
      case ELOOP:
        // A link that leads nowhere is no journal; one that leads to a file is not ours to read.
        if (!journal_file_exists(dir_fd)) return LoadedFile{};
        return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
      case EINVAL:  // not a regular file
      case EFBIG:
        return std::unexpected(corrupt());
      default:
        return std::unexpected(VaultError::from_fs(text.error()));
    }
  }
  if (text->empty()) return std::unexpected(corrupt());
  auto document = parse_journal_document(text->view());
  text->clear();
  if (!document) return std::unexpected(corrupt());
  if (!verify_journal_document(*document, key)) return std::unexpected(corrupt());
  return LoadedFile{true, std::move(*document)};
}

std::expected<Key32, VaultError> read_or_create_key(platform::Keychain& keychain) {
  auto item = keychain.read_item(kSecurityJournalService, kJournalKeyAccount);
  if (!item) return std::unexpected(unavailable());
  if (item->has_value()) {
    const SecretBytes& secret = **item;
    if (secret.size() != Key32::size()) return std::unexpected(unavailable());
    return Key32(std::span<const std::uint8_t, 32>(secret.data(), 32));
  }
  Key32 key;
  crypto::random_bytes(key.span());
  if (!keychain.store_item(kSecurityJournalService, kJournalKeyAccount, key.span()))
    return std::unexpected(unavailable());
  // A key the keychain did not keep would make every event written under it unverifiable at
  // the next start; make sure it is there before writing anything.
  auto back = keychain.read_item(kSecurityJournalService, kJournalKeyAccount);
  if (!back || !back->has_value() || !crypto::constant_time_equal((*back)->span(), key.span()))
    return std::unexpected(unavailable());
  return key;
}

std::string suffixed_anchor_account(const std::optional<std::string>& anchor_id) {
  return std::string(kJournalAnchorAccount) + "-" + anchor_id.value_or("");
}

bool anchor_at_head(const JournalAnchor& anchor, const JournalHead& head) {
  return anchor.sequence == head.sequence && crypto::constant_time_equal(anchor.head, head.mac);
}

JournalAnchor anchor_of(const JournalHead& head) {
  JournalAnchor a;
  a.format = kJournalFormat;
  a.sequence = head.sequence;
  a.head = head.mac;
  return a;
}

// Stores the anchor, trying a second time when the first write fails.
std::expected<void, VaultError> store_anchor_twice(SecurityJournal& journal,
                                                   const JournalAnchor& anchor) {
  auto first = store_journal_anchor(journal, anchor);
  if (first) return {};
  if (first.error().kind() != VaultErrorKind::SecurityJournalUnavailable) return first;
  return store_journal_anchor(journal, anchor);
}

// The check of an existing file against its anchor, once the key verified the chain.
std::expected<void, VaultError> check_against_anchor(SecurityJournal& journal) {
  platform::Keychain& keychain = JournalAccess::keychain(journal);
  const JournalDocument& doc = journal.document();
  const JournalHead head = journal_head(doc);

  auto anchor = TMBL_TRY(load_journal_anchor(keychain, journal.anchor_account()));
  if (anchor.has_value()) {
    if (anchor->format == kJournalFormat && anchor_at_head(*anchor, head)) return {};
    if (anchor->format == kJournalFormat && journal_matches_anchor(doc, *anchor)) {
      // The file was written and the anchor was not (a crash or a failing keychain between the
      // two): the file still holds the anchor's point, so move the anchor up to the head.
      return store_journal_anchor(journal, anchor_of(head));
    }
    return std::unexpected(corrupt());
  }

  auto bare = TMBL_TRY(load_journal_anchor(keychain, kJournalAnchorAccount));
  bool usable = bare.has_value() && bare->format == kJournalFormat &&
                (anchor_at_head(*bare, head) || journal_matches_anchor(doc, *bare));
  if (usable) {
    TMBL_TRY_VOID(store_journal_anchor(journal, anchor_of(head)));
    (void)keychain.delete_item(kSecurityJournalService, kJournalAnchorAccount);
    return {};
  }
  if (journal_file_exists(JournalAccess::dir_fd(journal))) return std::unexpected(corrupt());
  return store_journal_anchor(journal, anchor_of(head));
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------

JournalHead journal_head(const JournalDocument& document) {
  if (!document.events.empty()) {
    const JournalEvent& last = document.events.back();
    return {last.sequence, last.mac};
  }
  return {document.checkpoint.sequence, document.checkpoint.head};
}

std::string SecurityJournal::anchor_account() const {
  return suffixed_anchor_account(document_.anchor_id);
}

void SecurityJournal::set_file_ops(std::shared_ptr<VaultFileOps> ops) noexcept {
  file_ops_ = ops ? std::move(ops) : std::make_shared<VaultFileOps>();
}

std::string sanitize_journal_token(std::string_view text, std::size_t limit) {
  // Every character outside the alphabet is dropped, multi-byte ones byte by byte: none of
  // their bytes is ASCII, so they never count towards the limit.
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    if (is_token_char(c)) out.push_back(c);
  }
  return out;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) { return crypto::hex_lower(bytes); }

Digest32 journal_event_mac(const Key32& key, const JournalEvent& event) {
  crypto::HmacSha256 mac(key.span());
  mac.update(kEventLabel)
      .update_u64_le(event.sequence)
      .update_u64_le(event.timestamp_ms)
      .update(event.actor_fingerprint)
      .update(event.category)
      .update(event.result)
      .update(event.previous_mac);
  return mac.finish();
}

Digest32 journal_checkpoint_mac(const Key32& key, std::uint64_t sequence, const Digest32& head) {
  crypto::HmacSha256 mac(key.span());
  mac.update(kCheckpointLabel).update_u64_le(sequence).update(head);
  return mac.finish();
}

std::string journal_actor_fingerprint(const Key32& key, uid_t uid) {
  crypto::HmacSha256 mac(key.span());
  mac.update(kActorLabel).update("uid:").update(std::to_string(uid));
  Digest32 digest = mac.finish();
  return std::string(kActorPrefix) + hex_encode(std::span(digest).first(12));
}

ReadResult<JournalDocument> parse_journal_document(std::string_view text) {
  auto value = TMBL_TRY(parse_strict(text));
  return json::read_declared(value, kDocumentRecord);
}

ReadResult<JournalAnchor> parse_journal_anchor(std::string_view text) {
  auto value = TMBL_TRY(parse_strict(text));
  return json::read_declared(value, kAnchorRecord);
}

std::expected<SecretString, VaultError> serialize_journal_document(const JournalDocument& doc) {
  // Reserved once: the text of a full journal is most of a megabyte, and every growth of a
  // wiping buffer copies it and wipes the old block.
  std::size_t estimate = 512;
  for (const JournalEvent& e : doc.events) {
    estimate +=
        kJournalEventTextBytes + e.actor_fingerprint.size() + e.category.size() + e.result.size();
  }
  SecretString text;
  text.reserve(estimate);
  json::Writer w(text);
  json::write_record(w, doc, kDocumentRecord);
  return text;
}

std::expected<SecretString, VaultError> serialize_journal_anchor(const JournalAnchor& anchor) {
  json::Writer w;
  json::write_record(w, anchor, kAnchorRecord);
  return w.take();
}

ReadResult<void> verify_journal_document(const JournalDocument& doc, const Key32& key) {
  const auto fault = [](const char* message) { return std::unexpected(ReadError{message}); };
  if (doc.format != kJournalFormat) return fault("unsupported format");
  const JournalCheckpoint& cp = doc.checkpoint;
  if (cp.sequence != 0) {
    if (!crypto::constant_time_equal(cp.mac, journal_checkpoint_mac(key, cp.sequence, cp.head)))
      return fault("checkpoint MAC mismatch");
  } else if (!is_zero(cp.head) || !is_zero(cp.mac)) {
    return fault("non-zero empty checkpoint");
  }
  if (doc.events.size() > kJournalMaxEvents) return fault("too many events");
  std::uint64_t expected = cp.sequence;
  Digest32 running = cp.head;
  for (const JournalEvent& e : doc.events) {
    if (expected == std::numeric_limits<std::uint64_t>::max())
      return fault("sequence out of range");
    ++expected;
    if (e.sequence != expected) return fault("sequence gap");
    if (!crypto::constant_time_equal(e.previous_mac, running)) return fault("broken chain");
    if (!crypto::constant_time_equal(e.mac, journal_event_mac(key, e)))
      return fault("event MAC mismatch");
    running = e.mac;
  }
  return {};
}

bool journal_matches_anchor(const JournalDocument& doc, const JournalAnchor& anchor) {
  const JournalHead head = journal_head(doc);
  if (anchor.sequence >= head.sequence) return false;
  const JournalCheckpoint& cp = doc.checkpoint;
  if (anchor.sequence == cp.sequence && crypto::constant_time_equal(cp.head, anchor.head))
    return true;
  if (anchor.sequence <= cp.sequence) return false;
  const std::uint64_t index = anchor.sequence - cp.sequence - 1;
  if (index >= doc.events.size()) return false;
  const JournalEvent& e = doc.events[static_cast<std::size_t>(index)];
  return e.sequence == anchor.sequence && crypto::constant_time_equal(e.mac, anchor.head);
}

std::expected<void, VaultError> write_journal_document(int dir_fd, const JournalDocument& doc) {
  VaultFileOps ops;
  return write_journal_document(ops, dir_fd, doc);
}

std::expected<void, VaultError> write_journal_document(VaultFileOps& ops, int dir_fd,
                                                       const JournalDocument& doc) {
  if (journal_file_exists(dir_fd)) {
    auto entry = fs::stat_at(dir_fd, kFileName, fs::Follow::No);
    if (!entry) return std::unexpected(VaultError::from_fs(entry.error()));
    if (S_ISLNK(entry->st_mode)) return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
  }
  // The text wipes itself when released.
  const SecretString text = TMBL_TRY(serialize_journal_document(doc));
  if (text.size() > kJournalMaxFileBytes) return std::unexpected(corrupt());
  // The temporary file is created 0600 and renamed over the name, so the mode holds whatever
  // the umask; a link put in place meanwhile is replaced, never followed.
  auto written = durable_write(ops, dir_fd, kFileName, as_bytes(text), fs::Replace::Allow);
  if (!written) return std::unexpected(VaultError::from_fs(written.error()));
  return {};
}

std::expected<void, VaultError> store_journal_anchor(SecurityJournal& journal,
                                                     const JournalAnchor& anchor) {
  SecretString text = TMBL_TRY(serialize_journal_anchor(anchor));
  auto stored = JournalAccess::keychain(journal).store_item(
      kSecurityJournalService, journal.anchor_account(), as_bytes(text));
  secure_wipe(text.data(), text.size());
  if (!stored) return std::unexpected(unavailable());
  JournalAccess::anchor_stored(journal) = true;
  return {};
}

std::expected<std::optional<JournalAnchor>, VaultError> load_journal_anchor(
    platform::Keychain& keychain, std::string_view account) {
  auto item = keychain.read_item(kSecurityJournalService, account);
  if (!item) return std::unexpected(unavailable());
  if (!item->has_value()) return std::optional<JournalAnchor>();
  auto anchor = parse_journal_anchor((*item)->view());
  if (!anchor) return std::unexpected(corrupt());
  return std::optional<JournalAnchor>(*anchor);
}

std::expected<SecurityJournal, VaultError> load_security_journal(
    int dir_fd, const std::filesystem::path& dir, const Key32& key,
    std::shared_ptr<platform::Keychain> keychain, const WallClock& clock) {
  auto duplicated = fs::duplicate_fd(dir_fd);
  if (!duplicated) return std::unexpected(VaultError::from_fs(duplicated.error()));
  fs::UniqueFd owned = std::move(*duplicated);
  auto loaded = TMBL_TRY(read_journal_file(owned.get(), key));
  return JournalAccess::make(std::move(owned), dir / kSecurityJournalFileName, key,
                             std::move(keychain), clock, std::move(loaded.document));
}

std::expected<SecurityJournal, VaultError> open_security_journal(
    int dir_fd, const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const WallClock& clock) {
  if (!keychain) return std::unexpected(unavailable());
  Key32 key = TMBL_TRY(read_or_create_key(*keychain));
  SecurityJournal journal = TMBL_TRY(load_security_journal(dir_fd, dir, key, keychain, clock));
  key.wipe();
  const int fd = JournalAccess::dir_fd(journal);
  JournalDocument& doc = JournalAccess::document(journal);

  if (!doc.anchor_id) {
    std::array<std::uint8_t, 16> id{};
    crypto::random_bytes(id);
    doc.anchor_id = hex_encode(id);
    if (journal_file_exists(fd)) TMBL_TRY_VOID(write_journal_document(fd, doc));
  }
  // Nothing on disk to check: the first append anchors before it writes.
  if (!journal_file_exists(fd)) return journal;
  TMBL_TRY_VOID(check_against_anchor(journal));
  JournalAccess::anchor_stored(journal) = true;
  return journal;
}

std::expected<SecurityJournal, VaultError> open_security_journal(
    const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const WallClock& clock) {
  auto fd = fs::open_directory(dir);
  if (!fd) return std::unexpected(VaultError::from_fs(fd.error()));
  return open_security_journal(fd->get(), dir, std::move(keychain), clock);
}

std::expected<SecurityJournal, VaultError> open_storage_security_journal(
    const VaultStorage& storage, std::shared_ptr<platform::Keychain> keychain,
    const WallClock& clock) {
  return open_security_journal(storage.dir_fd.get(), storage.dir, std::move(keychain), clock);
}

std::expected<void, VaultError> append_security_journal_event(SecurityJournal& journal,
                                                              std::string_view category,
                                                              std::string_view result) {
  if (journal.unavailable()) return std::unexpected(unavailable());
  const Key32& key = JournalAccess::key(journal);

  JournalDocument& doc = JournalAccess::document(journal);
  // A fold works on a copy; the common append adds its event to the document itself and takes
  // it out again when the file is not written, so a failure leaves the journal as it was.
  std::optional<JournalDocument> folded;
  if (doc.events.size() > kJournalMaxEvents - 1) {
    JournalDocument& copy = folded.emplace(doc);
    const JournalEvent& last_folded = copy.events[kJournalFoldEvents - 1];
    copy.checkpoint.sequence = last_folded.sequence;
    copy.checkpoint.head = last_folded.mac;
    copy.checkpoint.mac =
        journal_checkpoint_mac(key, copy.checkpoint.sequence, copy.checkpoint.head);
    copy.events.erase(copy.events.begin(),
                      copy.events.begin() + static_cast<std::ptrdiff_t>(kJournalFoldEvents));
  }
  JournalDocument& next = folded ? *folded : doc;

  const std::uint64_t held = next.events.size();
  if (next.checkpoint.sequence > std::numeric_limits<std::uint64_t>::max() - held - 1)
    return std::unexpected(corrupt());
  JournalEvent event;
  event.sequence = next.checkpoint.sequence + held + 1;
  event.timestamp_ms = JournalAccess::clock(journal).now_ms();
  event.actor_fingerprint = JournalAccess::actor(journal);
  event.category = sanitize_journal_token(category, kJournalCategoryMaxChars);
  event.result = sanitize_journal_token(result, kJournalResultMaxChars);
  event.previous_mac = journal_head(next).mac;
  event.mac = journal_event_mac(key, event);

  // A journal whose anchor was never stored anchors its current point first. Should the anchor
  // writes after the file write fail, the keychain then still holds a point that the file
  // holds, and the next start repairs the anchor instead of finding a file with none (which
  // stays the sign of a removed anchor). When this first anchor cannot be stored, nothing is
  // written.
  if (!JournalAccess::anchor_stored(journal))
    TMBL_TRY_VOID(store_anchor_twice(journal, anchor_of(journal.head())));

  next.events.push_back(std::move(event));
  if (auto written = write_journal_document(JournalAccess::file_ops(journal),
                                            JournalAccess::dir_fd(journal), next);
      !written) {
    if (!folded) doc.events.pop_back();
    return written;
  }
  if (folded) doc = std::move(*folded);

  const JournalAnchor anchor = anchor_of(journal_head(doc));
  if (!store_anchor_twice(journal, anchor)) {
    JournalAccess::unavailable(journal) = true;
    return std::unexpected(unavailable());
  }
  return {};
}

}  // namespace tamberlyn::vault
