#include "vault/file/vault_crypto.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "vault/file/attachment.h"
#include "vault/file/file_fixture.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::vault {
namespace {

namespace fsys = std::filesystem;

constexpr std::string_view kPassword = "correct horse battery staple";
const std::string kText = "hunter2-value";
const std::string kImage = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
const std::string kAudio = "OggS and some audio";

// The cheapest parameters the product policy accepts, so the suite stays fast.
KdfPolicy test_policy(std::uint32_t parallelism = 1) {
  KdfPolicy p;
  p.new_memory_kib = p.min_memory_kib;
  p.new_iterations = 1;
  p.new_parallelism = parallelism;
  return p;
}

SecretField make_field(FieldKind kind, InputKind input, std::string_view value, std::uint64_t slot,
                       std::optional<std::string> media_type = {}) {
  SecretField f;
  f.handle = Uuid::v4();
  f.revision = Uuid::v4();
  f.management_slot = slot;
  f.label = "field " + std::to_string(slot);
  f.kind = kind;
  f.input_kind = input;
  f.media_type = std::move(media_type);
  f.value.assign(value.begin(), value.end());
  return f;
}

// One document, copied for every vault made from it: same handles, same values.
const VaultDocument& base_document() {
  static const VaultDocument doc = [] {
    VaultDocument d;
    d.display_name = "Household";
    d.created_at_ms = 1'700'000'000'000;
    VaultRecord r;
    r.id = Uuid::v4();
    r.label = "Router";
    r.fields.push_back(make_field(FieldKind::Text, InputKind::Password, kText, 1));
    r.fields.push_back(make_field(FieldKind::Image, InputKind::Text, kImage, 2, "image/png"));
    r.fields.push_back(make_field(FieldKind::File, InputKind::Text, kAudio, 3, "audio/ogg"));
    d.records.push_back(std::move(r));
    EXPECT_TRUE(append_audit_event(d, AuditActorKind::User, AuditAction::Create, "vault", "ok"));
    return d;
  }();
  return doc;
}

std::string expected_value(const Uuid& handle) {
  for (const SecretField& f : base_document().records[0].fields) {
    if (f.handle == handle) return std::string(as_text(f.value));
  }
  return {};
}

using file_test::read_file;
using file_test::write_file;

// Puts an envelope on disk the way a save lays it out, and reads it back as the program would.
VaultEnvelope write_vault(const fsys::path& dir, const VaultEnvelope& envelope) {
  fsys::create_directories(dir / "attachments");
  for (const Blob& blob : envelope.attachments) {
    EXPECT_TRUE(store_attachment_blob_file(blob, dir / "attachments"));
  }
  write_file(dir / "vault.tmbl", *write_vault_envelope_json(envelope));
  auto back = read_vault_envelope(dir, dir / "vault.tmbl");
  EXPECT_TRUE(back);
  return std::move(*back);
}

VaultErrorKind failure_kind(const std::expected<VaultSession, VaultError>& r) {
  EXPECT_FALSE(r.has_value());
  return r ? VaultErrorKind::Crypto : r.error().kind();
}

std::expected<VaultSession, VaultError> unlock(const VaultEnvelope& e,
                                               std::string_view password = kPassword,
                                               const KdfPolicy& policy = test_policy()) {
  return unlock_envelope_with_password(e, as_bytes(password), policy, AttachmentFileCheck::Check);
}

// A vault on disk made from the base document, and its unlocked session.
struct TestVault {
  test::TempDir dir;
  VaultEnvelope envelope;  // as read back from dir
  std::optional<VaultSession> session;

  explicit TestVault(const KdfPolicy& policy) {
    VaultDocument doc = base_document();
    auto created = create_vault_envelope(as_bytes(kPassword), doc, policy, dir.path());
    EXPECT_TRUE(created) << debug_vault_error(created.error());
    envelope = write_vault(dir.path(), *created);
  }
  const VaultSession& unlocked() {
    if (!session) {
      auto s = unlock(envelope);
      EXPECT_TRUE(s) << debug_vault_error(s.error());
      session = std::move(*s);
    }
    return *session;
  }
};

// Built on first use: each test runs in its own process, so only what a test uses is paid for.
TestVault& vault_a() {
  static TestVault v(test_policy());
  return v;
}
TestVault& vault_b() {
  static TestVault v(test_policy());
  return v;
}

using file_test::replaced;

std::string hex(std::string_view s) { return crypto::hex_lower(as_bytes(s)); }

// Runs the independent reader on a vault directory and returns its report.
json::Value independent_report(const fsys::path& dir) {
  const std::string script =
      std::string(TAMBERLYN_SOURCE_DIR) + "/tests/vault/manager/independent_reader.py";
  const auto result =
      test::run_child({test::python_path(), script, dir.string(), hex(kPassword)}, "");
  EXPECT_EQ(result.exit_code, 0) << result.out;
  auto report = json::parse(result.out);
  EXPECT_TRUE(report) << result.out;
  return report ? std::move(*report) : json::Value();
}

std::string text_of(const json::Value& v) { return std::string(v.get_ref<const SecretString&>()); }

void expect_report_matches(const json::Value& report, const VaultEnvelope& envelope,
                           const VaultSession& session) {
  EXPECT_EQ(text_of(report.at("vault_id")), envelope.vault_id.to_string());
  EXPECT_EQ(report.at("wrap_aad_bytes").get<std::uint64_t>(), 75u);
  EXPECT_EQ(report.at("body_aad_bytes").get<std::uint64_t>(), 39u);
  EXPECT_EQ(text_of(report.at("audit_key")), crypto::hex_lower(session.document.audit_key.span()));
  EXPECT_EQ(text_of(report.at("display_name")), "Household");
  const auto& fields = report.at("fields");
  ASSERT_EQ(fields.size(), 3u);
  for (const SecretField& f : base_document().records[0].fields) {
    const auto& seen = fields.at(SecretString(f.handle.to_string()));
    EXPECT_EQ(text_of(seen.at("hex")), hex(expected_value(f.handle)));
    // Text stays inline; images and files live in attachment files.
    EXPECT_EQ(seen.at("inline").get<bool>(), f.kind == FieldKind::Text);
  }
}

TEST(VaultCryptoFormat, AssociatedDataLayouts) {
  const Uuid id = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
  std::array<std::uint8_t, 16> salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xf0 + i);
  const auto wrap = build_wrap_aad(id, KdfParams{"argon2id-v19", 65'536, 3, 1}, salt);
  ASSERT_EQ(wrap.size(), 75u);
  const std::string expected_head = std::string("TAMBERLYN_VAULT") + std::string("\x01\0\0\0", 4);
  EXPECT_EQ(as_text(std::span(wrap).first(19)), expected_head);
  EXPECT_TRUE(std::equal(id.bytes.begin(), id.bytes.end(), wrap.begin() + 19));
  EXPECT_EQ(as_text(std::span(wrap).subspan(35, 12)), "argon2id-v19");
  EXPECT_EQ(as_text(std::span(wrap).subspan(47, 12)),
            std::string("\x00\x00\x01\x00\x03\x00\x00\x00\x01\x00\x00\x00", 12));
  EXPECT_TRUE(std::equal(salt.begin(), salt.end(), wrap.end() - 16));

  const auto body = build_body_aad(id);
  ASSERT_EQ(body.size(), 39u);
  EXPECT_EQ(as_text(std::span(body).first(19)), expected_head);
  EXPECT_TRUE(std::equal(id.bytes.begin(), id.bytes.end(), body.begin() + 19));
  EXPECT_EQ(as_text(std::span(body).last(4)), "body");
}

TEST(VaultCryptoFormat, SubkeysAreBoundToLabelAndVault) {
  const Key32 root = random_key_32();
  const Uuid a = Uuid::v4(), b = Uuid::v4();
  const Key32 body = *derive_vault_subkey(root.span(), a, kBodyKeyLabel);
  EXPECT_TRUE(crypto::constant_time_equal(
      body.span(), derive_vault_subkey(root.span(), a, kBodyKeyLabel)->span()));
  EXPECT_FALSE(crypto::constant_time_equal(
      body.span(), derive_vault_subkey(root.span(), a, kAuditKeyLabel)->span()));
  EXPECT_FALSE(crypto::constant_time_equal(
      body.span(), derive_vault_subkey(root.span(), b, kBodyKeyLabel)->span()));
  // RFC 5869 extract-then-expand with the vault id as salt, done by hand over HMAC.
  const Digest32 prk = crypto::hmac_sha256(a.bytes, root.span());
  std::vector<std::uint8_t> info(kBodyKeyLabel.begin(), kBodyKeyLabel.end());
  info.push_back(1);
  const Digest32 expected = crypto::hmac_sha256(prk, info);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), body.span().begin()));
}

TEST(VaultCrypto, AnIndependentReaderOpensWhatWeWrite) {
  TestVault& v = vault_a();
  const VaultSession& session = v.unlocked();
  EXPECT_EQ(session.document.display_name, "Household");
  EXPECT_EQ(v.envelope.kdf, (KdfParams{"argon2id-v19", 19'456, 1, 1}));
  EXPECT_EQ(v.envelope.attachments.size(), 2u);
  expect_report_matches(independent_report(v.dir.path()), v.envelope, session);
}

TEST(VaultCrypto, TwoLanesGoThroughLibargon2AndStillOpen) {
  TestVault v(test_policy(2));
  EXPECT_EQ(v.envelope.kdf.parallelism, 2u);
  auto session = unlock(v.envelope, kPassword, test_policy(2));
  ASSERT_TRUE(session) << debug_vault_error(session.error());
  expect_report_matches(independent_report(v.dir.path()), v.envelope, *session);
}

TEST(VaultCrypto, EveryOneFieldChangeIsRefusedWithItsKind) {
  TestVault& a = vault_a();
  TestVault& b = vault_b();
  const std::string good = read_file(a.dir.path() / "vault.tmbl");
  const std::string id = a.envelope.vault_id.to_string();
  const std::string salt = a.envelope.salt;
  std::string other_salt = salt;
  other_salt[0] = other_salt[0] == 'A' ? 'B' : 'A';
  std::string other_wrapped = a.envelope.wrapped_root_key;
  other_wrapped[5] = other_wrapped[5] == 'A' ? 'B' : 'A';
  const Blob& first_blob = a.envelope.attachments.at(0);
  const std::string first_file = attachment_file_name(first_blob.id);

  // Each row edits the file text (or an attachment file); the vault must refuse it.
  struct Row {
    std::string name;
    std::string text;
    VaultErrorKind kind;
    std::string_view password = kPassword;
    std::function<void(const fsys::path&)> damage = nullptr;
  };
  const std::vector<Row> rows = {
      {"iterations raised", replaced(good, "\"iterations\":1", "\"iterations\":2"),
       VaultErrorKind::AuthenticationFailed},
      {"memory below the policy", replaced(good, "\"memory_kib\":19456", "\"memory_kib\":19455"),
       VaultErrorKind::InvalidKdf},
      {"nine lanes", replaced(good, "\"parallelism\":1", "\"parallelism\":9"),
       VaultErrorKind::InvalidKdf},
      {"vault id changed", replaced(good, id, Uuid::v4().to_string()),
       VaultErrorKind::AuthenticationFailed},
      {"salt padded", replaced(good, salt, salt + "=="), VaultErrorKind::InvalidFormat},
      {"salt with trailing bits",
       replaced(good, "\"" + salt + "\"", "\"" + salt.substr(0, 21) + "B\""),
       VaultErrorKind::InvalidFormat},
      {"salt changed", replaced(good, salt, other_salt), VaultErrorKind::AuthenticationFailed},
      {"wrapped key changed", replaced(good, a.envelope.wrapped_root_key, other_wrapped),
       VaultErrorKind::AuthenticationFailed},
      {"body from another vault",
       replaced(replaced(good, a.envelope.body_nonce, b.envelope.body_nonce),
                a.envelope.body_ciphertext, b.envelope.body_ciphertext),
       VaultErrorKind::AuthenticationFailed},
      {"body with a character outside the alphabet",
       replaced(good, "\"body_ciphertext\":\"", "\"body_ciphertext\":\"*"),
       VaultErrorKind::InvalidFormat},
      {"blob left out of the list",
       replaced(good, "\"attachments\":[", "\"attachments\":[],\"dropped\":["),
       VaultErrorKind::InvalidFormat},
      {"wrong password", good, VaultErrorKind::AuthenticationFailed,
       "correct horse battery stapler"},
      {"attachment file truncated", good, VaultErrorKind::InvalidFormat, kPassword,
       [&](const fsys::path& dir) {
         fsys::resize_file(dir / "attachments" / first_file, first_blob.bytes - 1);
       }},
      {"attachment file missing", good, VaultErrorKind::Storage, kPassword,
       [&](const fsys::path& dir) { fsys::remove(dir / "attachments" / first_file); }},
      {"attachment file replaced by a directory", good, VaultErrorKind::InvalidFormat, kPassword,
       [&](const fsys::path& dir) {
         fsys::remove(dir / "attachments" / first_file);
         fsys::create_directory(dir / "attachments" / first_file);
       }},
  };
  // The unchanged copy opens, so every refusal below comes from its one change.
  {
    test::TempDir dir;
    fsys::copy(a.dir.path(), dir.path(), fsys::copy_options::recursive);
    ASSERT_TRUE(unlock(*read_vault_envelope(dir.path(), dir.path() / "vault.tmbl")));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    fsys::copy(a.dir.path(), dir.path(), fsys::copy_options::recursive);
    write_file(dir.path() / "vault.tmbl", row.text);
    if (row.damage) row.damage(dir.path());
    auto envelope = read_vault_envelope(dir.path(), dir.path() / "vault.tmbl");
    if (!envelope) {
      EXPECT_EQ(envelope.error().kind(), row.kind) << "refused by the reader";
      continue;
    }
    auto session = unlock(*envelope, row.password);
    EXPECT_EQ(failure_kind(session), row.kind);
  }
}

TEST(VaultCrypto, SavesChangeOnlyTheBody) {
  TestVault& a = vault_a();
  VaultEnvelope first = a.envelope;
  VaultEnvelope second = a.envelope;
  VaultSession working = a.unlocked();
  ASSERT_TRUE(encrypt_vault_body(first, working, a.dir.path()));
  ASSERT_TRUE(encrypt_vault_body(second, working, a.dir.path()));

  EXPECT_NE(first.body_nonce, second.body_nonce);
  EXPECT_NE(first.body_ciphertext, second.body_ciphertext);
  EXPECT_NE(first.body_nonce, a.envelope.body_nonce);
  for (const VaultEnvelope* e : {&first, &second}) {
    EXPECT_EQ(e->vault_id, a.envelope.vault_id);
    EXPECT_EQ(e->kdf, a.envelope.kdf);
    EXPECT_EQ(e->salt, a.envelope.salt);
    EXPECT_EQ(e->wrap_nonce, a.envelope.wrap_nonce);
    EXPECT_EQ(e->wrapped_root_key, a.envelope.wrapped_root_key);
    // Existing attachments are kept as they are: same ids, same files.
    ASSERT_EQ(e->attachments.size(), a.envelope.attachments.size());
    for (std::size_t i = 0; i < e->attachments.size(); ++i) {
      EXPECT_EQ(e->attachments[i].id, a.envelope.attachments[i].id);
      EXPECT_EQ(crypto::hex_lower(e->attachments[i].digest),
                crypto::hex_lower(a.envelope.attachments[i].digest));
    }
    auto reopened =
        open_vault_body(*e, working.root_key.span(), test_policy(), AttachmentFileCheck::Check);
    ASSERT_TRUE(reopened) << debug_vault_error(reopened.error());
    EXPECT_EQ(write_vault_document_json(reopened->document),
              write_vault_document_json(working.document));
  }
}

TEST(VaultCrypto, TwoVaultsFromOneDocumentShareNothingSecret) {
  TestVault& a = vault_a();
  TestVault& b = vault_b();
  EXPECT_NE(a.envelope.vault_id, b.envelope.vault_id);
  EXPECT_NE(a.envelope.salt, b.envelope.salt);
  EXPECT_NE(a.envelope.wrap_nonce, b.envelope.wrap_nonce);
  EXPECT_NE(a.envelope.wrapped_root_key, b.envelope.wrapped_root_key);
  EXPECT_NE(a.envelope.body_ciphertext, b.envelope.body_ciphertext);
  const VaultSession& sa = a.unlocked();
  const VaultSession& sb = b.unlocked();
  EXPECT_FALSE(crypto::constant_time_equal(sa.root_key.span(), sb.root_key.span()));
  EXPECT_FALSE(
      crypto::constant_time_equal(sa.document.audit_key.span(), sb.document.audit_key.span()));
  ASSERT_EQ(sa.document.audit.size(), 1u);
  ASSERT_EQ(sb.document.audit.size(), 1u);
  EXPECT_NE(crypto::hex_lower(sa.document.audit[0].mac),
            crypto::hex_lower(sb.document.audit[0].mac));
  for (const Blob& x : a.envelope.attachments) {
    for (const Blob& y : b.envelope.attachments) EXPECT_NE(x.id, y.id);
  }
}

// Bodies made by hand under the vault's body key: what the body opening refuses and keeps.
class OpenWithRootKey : public testing::Test {
 protected:
  OpenWithRootKey() : vault_(vault_a()), session_(vault_.unlocked()) {}

  VaultEnvelope with_body(std::string_view body) {
    VaultEnvelope e = vault_.envelope;
    const Key32 key = *derive_vault_subkey(session_.root_key.span(), e.vault_id, kBodyKeyLabel);
    const auto nonce = random_nonce_24();
    const auto aad = build_body_aad(e.vault_id);
    std::vector<std::uint8_t> ct(body.size() + 16);
    EXPECT_TRUE(crypto::xchacha20poly1305_encrypt(key.span(), nonce, aad, as_bytes(body), ct));
    e.body_nonce = encode_vault_base64(nonce);
    e.body_ciphertext = encode_base64_owned(std::move(ct));
    return e;
  }
  std::string body_json(const VaultDocument& d) {
    return std::string(write_vault_document_json(d));
  }
  std::expected<VaultSession, VaultError> open(
      const VaultEnvelope& e, AttachmentFileCheck check = AttachmentFileCheck::Check,
      const KdfPolicy& policy = test_policy()) {
    return open_vault_body(e, session_.root_key.span(), policy, check);
  }

  TestVault& vault_;
  const VaultSession& session_;
};

TEST_F(OpenWithRootKey, OpensAndChecksTheFilesOnlyWhenAsked) {
  auto opened = open(vault_.envelope);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->document.upgraded);
  EXPECT_TRUE(crypto::constant_time_equal(opened->root_key.span(), session_.root_key.span()));

  test::TempDir dir;
  fsys::copy(vault_.dir.path(), dir.path(), fsys::copy_options::recursive);
  VaultEnvelope moved = *read_vault_envelope(dir.path(), dir.path() / "vault.tmbl");
  fsys::remove(*moved.attachments[1].location);
  EXPECT_EQ(failure_kind(open(moved)), VaultErrorKind::Storage);
  EXPECT_TRUE(open(moved, AttachmentFileCheck::Skip));

  Key32 wrong = session_.root_key;
  wrong.data()[0] ^= 1;
  EXPECT_EQ(failure_kind(open_vault_body(vault_.envelope, wrong.span(), test_policy(),
                                         AttachmentFileCheck::Check)),
            VaultErrorKind::AuthenticationFailed);
  // The policy is checked here as well, before any decryption.
  KdfPolicy strict = test_policy();
  strict.min_memory_kib = 19'457;
  EXPECT_EQ(failure_kind(open(vault_.envelope, AttachmentFileCheck::Check, strict)),
            VaultErrorKind::InvalidKdf);
}

TEST_F(OpenWithRootKey, RefusesBodiesThatDisagree) {
  EXPECT_EQ(failure_kind(open(with_body("not json at all"))), VaultErrorKind::AuthenticationFailed);
  EXPECT_EQ(failure_kind(open(with_body("[14]"))), VaultErrorKind::InvalidFormat);

  VaultDocument changed = session_.document;
  changed.audit[0].result = "forged";
  EXPECT_EQ(failure_kind(open(with_body(body_json(changed)))), VaultErrorKind::AuditCorrupt);

  // The vault file lists a blob that no field uses.
  VaultEnvelope extra = with_body(body_json(session_.document));
  Blob unused = extra.attachments[0];
  unused.id = Uuid::v4();
  extra.attachments.push_back(unused);
  EXPECT_EQ(failure_kind(open(extra, AttachmentFileCheck::Skip)),
            VaultErrorKind::AuthenticationFailed);
  // A listed blob whose digest differs from the field's descriptor.
  VaultEnvelope digest = vault_.envelope;
  digest.attachments[0].digest[0] ^= 1;
  EXPECT_EQ(failure_kind(open(digest, AttachmentFileCheck::Skip)),
            VaultErrorKind::AuthenticationFailed);
}

// Runs the calling thread (and the threads it starts) on at most `cores` of the processors it
// may use now, until destroyed.
class CoreLimit {
 public:
  explicit CoreLimit(unsigned cores) {
    CPU_ZERO(&saved_);
    if (::sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < static_cast<int>(cores); ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &fewer);
        ++kept;
      }
    }
    limited_ = ::sched_setaffinity(0, sizeof(fewer), &fewer) == 0;
  }
  CoreLimit(const CoreLimit&) = delete;
  CoreLimit& operator=(const CoreLimit&) = delete;
  ~CoreLimit() {
    if (limited_) (void)::sched_setaffinity(0, sizeof(saved_), &saved_);
  }

 private:
  cpu_set_t saved_;
  bool limited_ = false;
};

// Bodies of a few pieces (sealed on the caller's thread) and of many (sealed a few pieces ahead
// on a second thread, opened with the key stream in parts on as many threads as the cores allow,
// two to four): the text is the whole-message encryption of the document's JSON, it opens to the
// same document, and a change anywhere in it is refused.
TEST_F(OpenWithRootKey, LargeBodiesSealAndOpenInPieces) {
  for (const std::uint64_t fields : {1, 2, 6}) {
    SCOPED_TRACE(fields);
    VaultSession working = session_;
    for (std::uint64_t slot = 10; slot < 10 + fields; ++slot) {
      working.document.records[0].fields.push_back(
          make_field(FieldKind::Text, InputKind::Text, std::string(50'000 + slot, 'x'), slot));
    }
    VaultEnvelope sealed = vault_.envelope;
    ASSERT_TRUE(encrypt_vault_body(sealed, working, vault_.dir.path()));
    const SecretString body = write_vault_document_json(working.document);
    ASSERT_GT(body.size(), fields * 150'000);

    const auto ciphertext = decode_vault_base64(sealed.body_ciphertext);
    ASSERT_TRUE(ciphertext);
    const Key32 key =
        *derive_vault_subkey(session_.root_key.span(), sealed.vault_id, kBodyKeyLabel);
    std::vector<std::uint8_t> plain(ciphertext->size() - 16);
    ASSERT_TRUE(crypto::xchacha20poly1305_decrypt(key.span(), *decode_base64_24(sealed.body_nonce),
                                                  build_body_aad(sealed.vault_id), *ciphertext,
                                                  plain));
    EXPECT_EQ(as_text(plain), std::string_view(body));

    for (const unsigned cores : {1, 3, 4}) {
      SCOPED_TRACE(testing::Message() << "cores " << cores);
      const CoreLimit limit(cores);
      auto opened = open(sealed);
      ASSERT_TRUE(opened) << debug_vault_error(opened.error());
      EXPECT_EQ(write_vault_document_json(opened->document), body);

      const std::size_t size = sealed.body_ciphertext.size();
      for (const std::size_t at :
           {std::size_t{0}, size / 3, size / 2 + 1, size * 2 / 3 + 1, size - 2}) {
        SCOPED_TRACE(at);
        VaultEnvelope changed = sealed;
        char& c = changed.body_ciphertext[at];
        c = c == 'A' ? 'B' : 'A';
        EXPECT_EQ(failure_kind(open(changed)), VaultErrorKind::AuthenticationFailed);
      }
    }
  }
}

TEST_F(OpenWithRootKey, OlderBodiesAreMarkedAsUpgraded) {
  const std::string current = body_json(session_.document);
  auto opened =
      open(with_body(replaced(current, "\"format_version\":14", "\"format_version\":13")));
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  EXPECT_TRUE(opened->document.upgraded);
  EXPECT_EQ(opened->document.stored_version, 13u);
  EXPECT_EQ(opened->document.format_version, 14u);
}

TEST_F(OpenWithRootKey, NewValuesMoveIntoFilesOnSave) {
  VaultSession working = session_;
  working.document.records[0].fields.push_back(
      make_field(FieldKind::Image, InputKind::Text, "GIF89a new image", 4, "image/gif"));
  VaultEnvelope next = vault_.envelope;
  ASSERT_TRUE(encrypt_vault_body(next, working, vault_.dir.path()));
  ASSERT_EQ(next.attachments.size(), 3u);
  const SecretField& added = working.document.records[0].fields.back();
  ASSERT_TRUE(added.attachment);
  EXPECT_TRUE(added.value.empty());
  EXPECT_EQ(read_attachment_plaintext(added)->view(), "GIF89a new image");

  // Until the save places it, the new file lives in its private directory; the body opens
  // against those locations and the stored ones alike.
  auto reopened = open(next);
  ASSERT_TRUE(reopened) << debug_vault_error(reopened.error());
  const auto& fields = reopened->document.records[0].fields;
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(read_attachment_plaintext(fields[3])->view(), "GIF89a new image");
  EXPECT_EQ(read_attachment_plaintext(fields[1])->view(), kImage);
}

TEST(VaultCrypto, CreationRefusesBeforeAnyKeyDerivation) {
  test::TempDir tmp;
  VaultDocument doc = base_document();
  auto short_password =
      create_vault_envelope(as_bytes("too short"), doc, test_policy(), tmp.path());
  ASSERT_FALSE(short_password);
  EXPECT_EQ(short_password.error().kind(), VaultErrorKind::InvalidInput);
  EXPECT_EQ(short_password.error().detail(), kMasterPasswordTooShort);

  KdfPolicy outside = test_policy();
  outside.new_memory_kib = outside.min_memory_kib - 1;
  doc = base_document();
  EXPECT_EQ(create_vault_envelope(as_bytes(kPassword), doc, outside, tmp.path()).error().kind(),
            VaultErrorKind::InvalidKdf);

  // A policy looser than Argon2id itself: the parameters Argon2id refuses are InvalidKdf too.
  KdfPolicy loose = test_policy();
  loose.min_memory_kib = 0;
  loose.new_memory_kib = 4;
  doc = base_document();
  EXPECT_EQ(create_vault_envelope(as_bytes(kPassword), doc, loose, tmp.path()).error().kind(),
            VaultErrorKind::InvalidKdf);
  VaultEnvelope tiny = vault_a().envelope;
  tiny.kdf.memory_kib = 7;
  EXPECT_EQ(failure_kind(unlock(tiny, kPassword, loose)), VaultErrorKind::InvalidKdf);
}

}  // namespace
}  // namespace tamberlyn::vault
