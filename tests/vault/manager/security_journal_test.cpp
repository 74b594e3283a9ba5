#include "vault/manager/security_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/crypto.h"
#include "common/test_helpers.h"
#include "platform/secret_service_keychain.h"
#include "support/memory_keychain.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using test::MemoryKeychain;
using ordered = nlohmann::ordered_json;

constexpr const char* kChildRole = "TAMBERLYN_TEST_CHILD_ROLE";
constexpr const char* kChildDir = "TAMBERLYN_TEST_DIR";
constexpr const char* kChildService = "TAMBERLYN_TEST_SERVICE";
const std::string kService(kSecurityJournalService);
const std::string kKeyAccount(kJournalKeyAccount);
const std::string kBareAnchor(kJournalAnchorAccount);

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string random_hex(std::size_t n) {
  std::vector<std::uint8_t> r(n);
  crypto::random_bytes(r);
  return crypto::hex_lower(r);
}

// Forwards to another keychain under a service name of its own, so that tests against the real
// Secret Service never touch the program's items.
class RenamingKeychain final : public platform::Keychain {
 public:
  RenamingKeychain(std::shared_ptr<platform::Keychain> inner, std::string suffix)
      : inner_(std::move(inner)), suffix_(std::move(suffix)) {}
  std::expected<std::optional<SecretBytes>, platform::KeychainError> read_item(
      std::string_view service, std::string_view account) override {
    return inner_->read_item(rename(service), account);
  }
  std::expected<void, platform::KeychainError> store_item(
      std::string_view service, std::string_view account,
      std::span<const std::uint8_t> secret) override {
    return inner_->store_item(rename(service), account, secret);
  }
  std::expected<bool, platform::KeychainError> delete_item(std::string_view service,
                                                           std::string_view account) override {
    return inner_->delete_item(rename(service), account);
  }
  std::string rename(std::string_view service) const { return std::string(service) + suffix_; }

 private:
  std::shared_ptr<platform::Keychain> inner_;
  std::string suffix_;
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tmbl-journal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    dir_fd_ = std::move(*fs::open_directory(dir_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::expected<SecurityJournal, VaultError> open() {
    return open_security_journal(dir_fd_.get(), dir_, keychain_, clock_);
  }
  // Fails the test (gtest reports the exception) when the journal does not open.
  SecurityJournal open_ok() {
    auto j = open();
    if (!j) throw std::runtime_error("open failed: " + debug_vault_error(j.error()));
    return std::move(*j);
  }
  static void append_ok(SecurityJournal& j, std::string_view category = "vault-access",
                        std::string_view result = "locked") {
    auto r = append_security_journal_event(j, category, result);
    ASSERT_TRUE(r.has_value()) << debug_vault_error(r.error());
  }

  std::filesystem::path file() const { return dir_ / "security-events.json"; }

  Key32 key() {
    auto k = keychain_->peek(kService, kKeyAccount);
    if (!k) {
      std::vector<std::uint8_t> fresh(32);
      crypto::random_bytes(fresh);
      keychain_->put(kService, kKeyAccount, fresh);
      k = fresh;
    }
    return Key32(std::span<const std::uint8_t, 32>(k->data(), 32));
  }

  // A valid journal of `n` events after a checkpoint at `checkpoint` (0: none).
  JournalDocument build(std::size_t n, std::uint64_t checkpoint = 0,
                        std::optional<std::string> anchor_id = random_hex(16)) {
    Key32 k = key();
    JournalDocument d;
    d.anchor_id = std::move(anchor_id);
    if (checkpoint != 0) {
      d.checkpoint.sequence = checkpoint;
      d.checkpoint.head = crypto::sha256(as_bytes("folded"));
      d.checkpoint.mac = journal_checkpoint_mac(k, checkpoint, d.checkpoint.head);
    }
    Digest32 previous = d.checkpoint.head;
    for (std::size_t i = 0; i < n; ++i) {
      JournalEvent e;
      e.sequence = checkpoint + i + 1;
      e.timestamp_ms = 1'000 + i;
      e.actor_fingerprint = journal_actor_fingerprint(k, getuid());
      e.category = i % 2 == 0 ? "unlock-attempt" : "vault-access";
      e.result = i % 2 == 0 ? "authentication-failed" : "locked";
      e.previous_mac = previous;
      e.mac = journal_event_mac(k, e);
      previous = e.mac;
      d.events.push_back(std::move(e));
    }
    return d;
  }

  static std::vector<std::uint8_t> anchor_bytes(std::uint64_t sequence, const Digest32& head,
                                                std::uint32_t format = 1) {
    auto text = serialize_journal_anchor(JournalAnchor{format, sequence, head});
    return bytes_of(*text);
  }
  static std::string anchor_account(const JournalDocument& d) {
    return kBareAnchor + "-" + d.anchor_id.value_or("");
  }
  // Writes the file and, unless told otherwise, its anchor at the head.
  void install(const JournalDocument& d, bool with_anchor = true) {
    ASSERT_TRUE(write_journal_document(dir_fd_.get(), d).has_value());
    if (with_anchor) {
      auto head = journal_head(d);
      keychain_->put(kService, anchor_account(d), anchor_bytes(head.sequence, head.mac));
    }
  }
  std::optional<JournalAnchor> stored_anchor(const std::string& account) {
    auto bytes = keychain_->peek(kService, account);
    if (!bytes) return std::nullopt;
    auto a = parse_journal_anchor(as_text(*bytes));
    if (!a) return std::nullopt;
    return *a;
  }

  std::filesystem::path dir_;
  fs::UniqueFd dir_fd_;
  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  ManualWallClock clock_{1'700'000'000'000};
};

void expect_error(const std::expected<SecurityJournal, VaultError>& r, VaultErrorKind kind) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), kind) << debug_vault_error(r.error());
}

// ---- first start, chain and format -----------------------------------------------------------

TEST_F(JournalTest, FirstStartCreatesKeyAndWritesNothingUntilTheFirstAppend) {
  SecurityJournal j = open_ok();
  auto stored_key = keychain_->peek(kService, kKeyAccount);
  ASSERT_TRUE(stored_key.has_value());
  EXPECT_EQ(stored_key->size(), 32u);
  ASSERT_TRUE(j.document().anchor_id.has_value());
  const std::string id = *j.document().anchor_id;
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(j.events().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));

  mode_t old = umask(022);
  clock_.set_ms(1'700'000'000'123);
  append_ok(j, "vault-access", "locked");
  umask(old);

  struct stat st {};
  ASSERT_EQ(lstat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(j.events().size(), 1u);
  const JournalEvent& e = j.events()[0];
  EXPECT_EQ(e.sequence, 1u);
  EXPECT_EQ(e.timestamp_ms, 1'700'000'000'123u);
  EXPECT_EQ(crypto::hex_lower(e.previous_mac), crypto::hex_lower(Digest32{}));
  auto anchor = stored_anchor(kBareAnchor + "-" + id);
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(anchor->sequence, 1u);
  EXPECT_EQ(crypto::hex_lower(anchor->head), crypto::hex_lower(e.mac));
  EXPECT_EQ(parse_journal_document(read_file(file()))->anchor_id, std::optional(id));
}

// The file, its chain, the checkpoint and the anchor checked by an independent reader:
// Python's json and hmac. Empty when all holds, else what failed.
std::string python_verify(const std::filesystem::path& file, const Key32& key,
                          const std::string& anchor) {
  const char* script = R"PY(
import hashlib, hmac, json, sys
path, key, uid, anchor_text = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3], sys.argv[4]
raw = open(path, 'rb').read().decode()
assert ' ' not in raw and '\n' not in raw, 'not compact'
pairs = lambda p: p
doc = json.loads(raw, object_pairs_hook=pairs)
assert [k for k, _ in doc] == ['format', 'checkpoint', 'events', 'anchor_id'], doc
d = dict(doc)
assert d['format'] == 1
assert [k for k, _ in d['checkpoint']] == ['sequence', 'head', 'mac']
cp = dict(d['checkpoint'])
def mac(*parts):
    return list(hmac.new(key, b''.join(parts), hashlib.sha256).digest())
le = lambda n: n.to_bytes(8, 'little')
if cp['sequence'] == 0:
    assert cp['head'] == [0] * 32 and cp['mac'] == [0] * 32
else:
    assert cp['mac'] == mac(b'tamberlyn/security-checkpoint/v1', le(cp['sequence']),
                            bytes(cp['head'])), 'checkpoint mac'
actor = 'os-user:' + hmac.new(key, b'tamberlyn/local-actor/v1' + b'uid:' + uid.encode(),
                              hashlib.sha256).hexdigest()[:24]
prev, seq = cp['head'], cp['sequence']
names = ['sequence', 'timestamp_ms', 'actor_fingerprint', 'category', 'result', 'previous_mac',
         'mac']
for ev in d['events']:
    assert [k for k, _ in ev] == names, ev
    e = dict(ev)
    seq += 1
    assert e['sequence'] == seq and e['previous_mac'] == prev, 'chain'
    assert e['actor_fingerprint'] == actor, 'actor'
    want = mac(b'tamberlyn/security-event/v1', le(e['sequence']), le(e['timestamp_ms']),
               e['actor_fingerprint'].encode(), e['category'].encode(), e['result'].encode(),
               bytes(e['previous_mac']))
    assert e['mac'] == want, 'event mac'
    prev = e['mac']
a = json.loads(anchor_text, object_pairs_hook=pairs)
assert [k for k, _ in a] == ['format', 'sequence', 'head'] and ' ' not in anchor_text
assert dict(a) == {'format': 1, 'sequence': seq, 'head': prev}, 'anchor'
)PY";
  const auto checked =
      test::run_child({test::python_path(), "-c", script, file.string(),
                       crypto::hex_lower(key.span()), std::to_string(getuid()), anchor},
                      {}, {.merge_stderr = true});
  return checked.exit_code == 0 ? std::string() : checked.out;
}

TEST_F(JournalTest, FileAndAnchorVerifyInPython) {
  SecurityJournal j = open_ok();
  append_ok(j, "unlock-attempt", "authentication-failed");
  append_ok(j, "a b!c\xc3\xa9", "ok");
  append_ok(j, "unlock", "integrity-failed");
  const std::string anchor(as_text(*keychain_->peek(kService, j.anchor_account())));
  EXPECT_EQ(python_verify(file(), key(), anchor), "");
}

TEST_F(JournalTest, FoldedJournalVerifiesInPython) {
  install(build(kJournalMaxEvents));
  SecurityJournal j = open_ok();
  append_ok(j);
  ASSERT_EQ(j.document().checkpoint.sequence, kJournalFoldEvents);
  const std::string anchor(as_text(*keychain_->peek(kService, j.anchor_account())));
  EXPECT_EQ(python_verify(file(), key(), anchor), "");
}

TEST(JournalTokens, SanitisedToTheAlphabetAndCut) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"vault-access", 64, "vault-access"},
      {"a b!c", 64, "abc"},
      {std::string(80, 'x'), 64, std::string(64, 'x')},
      {std::string(40, 'r'), 32, std::string(32, 'r')},
      // Letters outside ASCII are dropped and do not count towards the limit.
      {"\xea\xb8\x88" + std::string(64, 'k') + "z", 64, std::string(64, 'k')},
      {"A-Z:a_z0-9", 64, "A-Z:a_z0-9"},
      {"\t\n\"{}./", 64, ""},
      {"", 64, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_journal_token(c.text, c.limit), c.expected);
}

TEST_F(JournalTest, StoredCategoryAndResultAreSanitised) {
  SecurityJournal j = open_ok();
  append_ok(j, std::string(70, 'c') + "!", "result with spaces " + std::string(40, 'r'));
  SecurityJournal reopened = open_ok();
  ASSERT_EQ(reopened.events().size(), 1u);
  EXPECT_EQ(reopened.events()[0].category, std::string(64, 'c'));
  EXPECT_EQ(reopened.events()[0].result, "resultwithspaces" + std::string(16, 'r'));
  const std::string& actor = reopened.events()[0].actor_fingerprint;
  EXPECT_EQ(actor.rfind("os-user:", 0), 0u);
  EXPECT_EQ(actor.size(), 8u + 24u);
}

// ---- new process -----------------------------------------------------------------------------

// Child side: opens the journal the parent wrote, with the parent's keychain, and appends.
TEST(JournalChild, ReopensAndAppends) {
  const char* role = std::getenv(kChildRole);
  if (role == nullptr) GTEST_SKIP() << "run by the tests below in a child process";
  const std::filesystem::path dir = std::getenv(kChildDir);
  std::shared_ptr<platform::Keychain> keychain;
  std::shared_ptr<MemoryKeychain> memory;
  if (std::string(role) == "memory") {
    memory = std::make_shared<MemoryKeychain>();
    ASSERT_TRUE(memory->load_from(dir / "keychain.txt"));
    keychain = memory;
  } else if (std::string(role) == "secret-service") {
    keychain = std::make_shared<RenamingKeychain>(
        std::make_shared<platform::SecretServiceKeychain>(), std::getenv(kChildService));
  } else if (std::string(role) == "no-bus") {
    auto r = open_security_journal(dir, std::make_shared<platform::SecretServiceKeychain>());
    expect_error(r, VaultErrorKind::SecurityJournalUnavailable);
    return;
  } else {
    GTEST_SKIP();
  }
  auto j = open_security_journal(dir, keychain);
  ASSERT_TRUE(j.has_value()) << debug_vault_error(j.error());
  ASSERT_EQ(j->events().size(), 3u);
  EXPECT_EQ(j->events()[2].category, "parent");
  ASSERT_TRUE(append_security_journal_event(*j, "child", "ok").has_value());
  if (memory) {
    ASSERT_TRUE(memory->save_to(dir / "keychain.txt"));
  }
}

TEST_F(JournalTest, WrittenByOneProcessVerifiesInAnother) {
  {
    SecurityJournal j = open_ok();
    append_ok(j);
    append_ok(j);
    append_ok(j, "parent", "ok");
  }
  ASSERT_TRUE(keychain_->save_to(dir_ / "keychain.txt"));
  const auto child = test::run_child(
      {test::self_exe(), "--gtest_filter=JournalChild.ReopensAndAppends"}, {},
      {.set = {std::string(kChildRole) + "=memory", std::string(kChildDir) + "=" + dir_.string()},
       .merge_stderr = true});
  ASSERT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
  ASSERT_TRUE(keychain_->load_from(dir_ / "keychain.txt"));
  SecurityJournal j = open_ok();
  ASSERT_EQ(j.events().size(), 4u);
  EXPECT_EQ(j.events()[3].category, "child");
}

// The same through the real Secret Service, under a service name of the test's own.
TEST_F(JournalTest, WrittenByOneProcessVerifiesInAnotherThroughSecretService) {
  if (!platform::session_bus_reachable()) GTEST_SKIP() << "no session bus";
  auto real = std::make_shared<platform::SecretServiceKeychain>(std::chrono::seconds(10));
  const std::string suffix = ".test-" + random_hex(8);
  auto keychain = std::make_shared<RenamingKeychain>(real, suffix);
  auto probe = keychain->read_item(kService, "probe");
  if (!probe) GTEST_SKIP() << "no Secret Service: " << probe.error().message;

  std::string account;
  {
    auto j = open_security_journal(dir_fd_.get(), dir_, keychain);
    ASSERT_TRUE(j.has_value()) << debug_vault_error(j.error());
    account = j->anchor_account();
    for (const char* c : {"one", "two", "parent"}) {
      ASSERT_TRUE(append_security_journal_event(*j, c, "ok").has_value());
    }
  }
  const auto child =
      test::run_child({test::self_exe(), "--gtest_filter=JournalChild.ReopensAndAppends"}, {},
                      {.set = {std::string(kChildRole) + "=secret-service",
                               std::string(kChildDir) + "=" + dir_.string(),
                               std::string(kChildService) + "=" + suffix},
                       .merge_stderr = true});
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
  auto j = open_security_journal(dir_fd_.get(), dir_, keychain);
  ASSERT_TRUE(j.has_value()) << debug_vault_error(j.error());
  EXPECT_EQ(j->events().size(), 4u);
  (void)keychain->delete_item(kService, kKeyAccount);
  (void)keychain->delete_item(kService, account);
}

TEST_F(JournalTest, NoSessionBusMakesOpenUnavailable) {
  const auto child = test::run_child(
      {test::self_exe(), "--gtest_filter=JournalChild.ReopensAndAppends"}, {},
      {.set = {std::string(kChildRole) + "=no-bus", std::string(kChildDir) + "=" + dir_.string()},
       .unset = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"},
       .merge_stderr = true});
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// ---- anchor ----------------------------------------------------------------------------------

TEST_F(JournalTest, OlderCopyPutBackIsRefused) {
  {
    SecurityJournal j = open_ok();
    append_ok(j);
    append_ok(j);
  }
  const std::string older = read_file(file());
  {
    SecurityJournal j = open_ok();
    append_ok(j);
  }
  write_file(file(), older);
  expect_error(open(), VaultErrorKind::SecurityJournalCorrupt);
}

TEST_F(JournalTest, AnchorStatesAtOpen) {
  const JournalDocument d = build(3);
  const Digest32& m1 = d.events[0].mac;
  const Digest32& m2 = d.events[1].mac;
  const Digest32& m3 = d.events[2].mac;
  std::vector<std::uint8_t> array_form =
      bytes_of("[1,3," + ordered(std::vector<int>(m3.begin(), m3.end())).dump() + "]");
  std::string unknown(as_text(anchor_bytes(3, m3)));
  unknown = unknown.substr(0, unknown.size() - 1) + ",\"extra\":1}";
  using Kind = VaultErrorKind;
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> suffixed, bare;
    std::optional<Kind> error;
  } cases[] = {
      {"at the head", anchor_bytes(3, m3), std::nullopt, std::nullopt},
      {"one event behind", anchor_bytes(2, m2), std::nullopt, std::nullopt},
      {"two events behind", anchor_bytes(1, m1), std::nullopt, std::nullopt},
      {"at the empty checkpoint", anchor_bytes(0, Digest32{}), std::nullopt, std::nullopt},
      {"array form", array_form, std::nullopt, std::nullopt},
      {"right sequence, other mac", anchor_bytes(2, m1), std::nullopt,
       Kind::SecurityJournalCorrupt},
      {"beyond the head", anchor_bytes(4, m3), std::nullopt, Kind::SecurityJournalCorrupt},
      {"another format", anchor_bytes(3, m3, 2), std::nullopt, Kind::SecurityJournalCorrupt},
      {"not an anchor", bytes_of("not json"), std::nullopt, Kind::SecurityJournalCorrupt},
      {"unknown member", bytes_of(unknown), std::nullopt, Kind::SecurityJournalCorrupt},
      {"none at all", std::nullopt, std::nullopt, Kind::SecurityJournalCorrupt},
      {"bare at the head", std::nullopt, anchor_bytes(3, m3), std::nullopt},
      {"bare behind", std::nullopt, anchor_bytes(1, m1), std::nullopt},
      {"bare elsewhere", std::nullopt, anchor_bytes(2, m3), Kind::SecurityJournalCorrupt},
      {"suffixed wins over bare", anchor_bytes(4, m3), anchor_bytes(3, m3),
       Kind::SecurityJournalCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_->erase(kService, anchor_account(d));
    keychain_->erase(kService, kBareAnchor);
    install(d, false);
    if (c.suffixed) keychain_->put(kService, anchor_account(d), *c.suffixed);
    if (c.bare) keychain_->put(kService, kBareAnchor, *c.bare);
    auto j = open();
    if (c.error) {
      expect_error(j, *c.error);
      continue;
    }
    ASSERT_TRUE(j.has_value()) << debug_vault_error(j.error());
    // Accepted anchors end at the head under the suffixed account; the bare one is gone.
    auto a = stored_anchor(anchor_account(d));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->sequence, 3u);
    EXPECT_EQ(crypto::hex_lower(a->head), crypto::hex_lower(m3));
    EXPECT_FALSE(keychain_->peek(kService, kBareAnchor).has_value());
  }
}

TEST_F(JournalTest, AnchorAtTheHeadIsNotRewritten) {
  install(build(2));
  const std::size_t stores = keychain_->stores();
  SecurityJournal j = open_ok();
  EXPECT_EQ(keychain_->stores(), stores);
}

TEST_F(JournalTest, KeychainFailuresAtOpen) {
  install(build(2));
  keychain_->fail_next_reads(1);
  expect_error(open(), VaultErrorKind::SecurityJournalUnavailable);  // the key
  keychain_->fail_next_reads(1, MemoryKeychain::Kind::Failed, 1);
  expect_error(open(), VaultErrorKind::SecurityJournalUnavailable);  // the anchor
  keychain_->set_unavailable(true);
  expect_error(open(), VaultErrorKind::SecurityJournalUnavailable);
  keychain_->set_unavailable(false);

  // An anchor behind whose repair cannot be stored: the open fails, and succeeds later.
  const JournalDocument d = *parse_journal_document(read_file(file()));
  keychain_->put(kService, anchor_account(d), anchor_bytes(1, d.events[0].mac));
  keychain_->fail_next_stores(1);
  expect_error(open(), VaultErrorKind::SecurityJournalUnavailable);
  open_ok();
  EXPECT_EQ(stored_anchor(anchor_account(d))->sequence, 2u);
}

TEST_F(JournalTest, JournalKeyStates) {
  using Kind = VaultErrorKind;
  struct Case {
    const char* name;
    std::function<void(MemoryKeychain&)> arrange;
    bool with_file;
    std::optional<Kind> error;
  } cases[] = {
      {"31 bytes",
       [](MemoryKeychain& k) { k.put(kService, kKeyAccount, std::vector<std::uint8_t>(31)); },
       false, Kind::SecurityJournalUnavailable},
      {"33 bytes",
       [](MemoryKeychain& k) { k.put(kService, kKeyAccount, std::vector<std::uint8_t>(33)); },
       false, Kind::SecurityJournalUnavailable},
      {"store fails", [](MemoryKeychain& k) { k.fail_next_stores(1); }, false,
       Kind::SecurityJournalUnavailable},
      {"store silently dropped", [](MemoryKeychain& k) { k.drop_next_stores(1); }, false,
       Kind::SecurityJournalUnavailable},
      {"read back differs", [](MemoryKeychain& k) { k.alter_next_reads(1); }, false,
       Kind::SecurityJournalUnavailable},
      // A key that is not the file's: the chain does not verify.
      {"key replaced",
       [](MemoryKeychain& k) { k.put(kService, kKeyAccount, std::vector<std::uint8_t>(32, 7)); },
       true, Kind::SecurityJournalCorrupt},
      {"key removed", [](MemoryKeychain& k) { k.erase(kService, kKeyAccount); }, true,
       Kind::SecurityJournalCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_ = std::make_shared<MemoryKeychain>();
    std::filesystem::remove(file());
    if (c.with_file) install(build(1));
    c.arrange(*keychain_);
    expect_error(open(), *c.error);
  }
}

// ---- appends that fail -----------------------------------------------------------------------

TEST_F(JournalTest, BothAnchorWritesFailingMakesTheJournalUnavailable) {
  SecurityJournal j = open_ok();
  append_ok(j);
  keychain_->fail_next_stores(2);
  auto r = append_security_journal_event(j, "vault-access", "locked");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultErrorKind::SecurityJournalUnavailable);
  EXPECT_TRUE(j.unavailable());
  EXPECT_EQ(parse_journal_document(read_file(file()))->events.size(), 2u);

  // Every later append fails at once, touching neither the file nor the keychain.
  const std::string before = read_file(file());
  const std::size_t stores = keychain_->stores(), reads = keychain_->reads();
  auto again = append_security_journal_event(j, "vault-access", "locked");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), VaultErrorKind::SecurityJournalUnavailable);
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(keychain_->stores(), stores);
  EXPECT_EQ(keychain_->reads(), reads);

  // The next start finds the anchor one event behind and moves it up.
  SecurityJournal reopened = open_ok();
  EXPECT_EQ(reopened.events().size(), 2u);
  EXPECT_EQ(stored_anchor(reopened.anchor_account())->sequence, 2u);
}

TEST_F(JournalTest, OneFailedAnchorWriteIsRetried) {
  SecurityJournal j = open_ok();
  append_ok(j);
  keychain_->fail_next_stores(1);
  append_ok(j);
  EXPECT_FALSE(j.unavailable());
  EXPECT_EQ(stored_anchor(j.anchor_account())->sequence, 2u);
}

// A keychain that fails while the very first events are anchored must not lock the journal
// for good: the file written without its anchor is recoverable at the next start.
TEST_F(JournalTest, FirstAppendWhoseAnchorWritesFailIsRecoveredAtNextStart) {
  std::string account;
  {
    SecurityJournal j = open_ok();
    account = j.anchor_account();
    // The first anchor (the empty journal's point) lands; the two after the file write fail.
    keychain_->fail_next_stores(2, MemoryKeychain::Kind::Unavailable, 1);
    auto r = append_security_journal_event(j, "unlock-attempt", "authentication-failed");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VaultErrorKind::SecurityJournalUnavailable);
    EXPECT_TRUE(j.unavailable());
    ASSERT_TRUE(std::filesystem::exists(file()));
    EXPECT_EQ(stored_anchor(account)->sequence, 0u);
  }
  SecurityJournal j = open_ok();
  ASSERT_EQ(j.events().size(), 1u);
  EXPECT_EQ(j.events()[0].result, "authentication-failed");
  EXPECT_EQ(stored_anchor(account)->sequence, 1u);
  append_ok(j);
  EXPECT_EQ(j.events().size(), 2u);
}

// ... while a file whose anchor was removed is still refused, on that path too.
TEST_F(JournalTest, RemovedAnchorIsStillDetected) {
  std::string account;
  {
    SecurityJournal j = open_ok();
    account = j.anchor_account();
    keychain_->fail_next_stores(2, MemoryKeychain::Kind::Unavailable, 1);
    ASSERT_FALSE(append_security_journal_event(j, "vault-access", "locked").has_value());
  }
  ASSERT_TRUE(keychain_->erase(kService, account));
  expect_error(open(), VaultErrorKind::SecurityJournalCorrupt);

  std::filesystem::remove(file());
  {
    SecurityJournal j = open_ok();
    account = j.anchor_account();
    append_ok(j);
    append_ok(j);
  }
  ASSERT_TRUE(keychain_->erase(kService, account));
  expect_error(open(), VaultErrorKind::SecurityJournalCorrupt);
}

TEST_F(JournalTest, FirstAppendThatCannotAnchorWritesNothing) {
  SecurityJournal j = open_ok();
  keychain_->fail_next_stores(2);
  auto r = append_security_journal_event(j, "vault-access", "locked");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultErrorKind::SecurityJournalUnavailable);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(j.unavailable());
  EXPECT_TRUE(j.events().empty());
  // Once the keychain works again, appends go through, starting at sequence 1.
  append_ok(j);
  ASSERT_EQ(j.events().size(), 1u);
  EXPECT_EQ(j.events()[0].sequence, 1u);
  open_ok();
}

TEST_F(JournalTest, FailedFileWriteKeepsTheDocument) {
  SecurityJournal j = open_ok();
  append_ok(j);
  // A directory in the file's place cannot be renamed over.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  std::filesystem::create_directory(file() / "keep");
  auto r = append_security_journal_event(j, "vault-access", "locked");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultErrorKind::Storage);
  EXPECT_EQ(j.events().size(), 1u);
  EXPECT_EQ(stored_anchor(j.anchor_account())->sequence, 1u);

  // The same for an append that folds.
  std::filesystem::remove_all(file());
  const JournalDocument full = build(2'048, 0, random_hex(16));
  install(full);
  auto k = open();
  ASSERT_TRUE(k.has_value()) << debug_vault_error(k.error());
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  std::filesystem::create_directory(file() / "keep");
  ASSERT_FALSE(append_security_journal_event(*k, "vault-access", "locked").has_value());
  EXPECT_EQ(k->events().size(), 2'048u);
  EXPECT_EQ(k->document().checkpoint.sequence, 0u);
  EXPECT_EQ(crypto::hex_lower(k->events().back().mac), crypto::hex_lower(full.events.back().mac));
}

// One failing step of an append per row: the journal in memory, its anchor and (before the
// rename) its file stay as they were, no temporary is left, and the next append goes through.
struct JournalFaultRow {
  const char* name;
  test::FaultyFileOps::Op op;
  bool file_replaced;  // the failure came after the new file was renamed into place
};

class JournalFaultTest : public JournalTest,
                         public ::testing::WithParamInterface<JournalFaultRow> {};

TEST_P(JournalFaultTest, AppendLeavesTheJournalAsItWas) {
  const JournalFaultRow row = GetParam();
  SecurityJournal j = open_ok();
  append_ok(j);
  const std::string file_before = read_file(file());
  auto ops = std::make_shared<test::FaultyFileOps>();
  ops->fail(row.op, 1);
  j.set_file_ops(ops);

  auto r = append_security_journal_event(j, "unlock-attempt", "authentication-failed");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultErrorKind::Storage) << debug_vault_error(r.error());
  EXPECT_EQ(ops->calls(row.op), 1) << "the step never ran";
  EXPECT_EQ(j.events().size(), 1u);
  EXPECT_FALSE(j.unavailable());
  EXPECT_EQ(stored_anchor(j.anchor_account())->sequence, 1u);
  for (const std::string& name : test::list_dir(dir_)) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
  if (!row.file_replaced) {
    EXPECT_EQ(read_file(file()), file_before);
  }

  j.set_file_ops(nullptr);
  append_ok(j, "vault-access", "locked");
  EXPECT_EQ(j.events().size(), 2u);
  auto reopened = open();
  ASSERT_TRUE(reopened.has_value()) << debug_vault_error(reopened.error());
  EXPECT_EQ(reopened->events().size(), 2u);
  EXPECT_EQ(reopened->events().back().category, "vault-access");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, JournalFaultTest,
    ::testing::Values(JournalFaultRow{"TemporaryFile", test::FaultyFileOps::Op::CreateTemp, false},
                      JournalFaultRow{"Write", test::FaultyFileOps::Op::Write, false},
                      JournalFaultRow{"Flush", test::FaultyFileOps::Op::SyncFile, false},
                      JournalFaultRow{"Rename", test::FaultyFileOps::Op::Rename, false},
                      JournalFaultRow{"DirectorySync", test::FaultyFileOps::Op::SyncDirectory,
                                      true}),
    [](const ::testing::TestParamInfo<JournalFaultRow>& info) {
      return std::string(info.param.name);
    });

// ---- the file --------------------------------------------------------------------------------

TEST_F(JournalTest, DocumentFaults) {
  const JournalDocument d = build(3);
  auto text = [&] {
    auto t = serialize_journal_document(d);
    return std::string(t->data(), t->size());
  };
  auto edit = [&](const std::function<void(ordered&)>& f) {
    ordered j = ordered::parse(text());
    f(j);
    return j.dump();
  };
  struct Case {
    const char* name;
    std::string content;
    bool ok;
  } cases[] = {
      {"as written", text(), true},
      {"array forms", edit([](ordered& j) {
         ordered events = ordered::array();
         for (auto& e : j["events"]) {
           ordered a = ordered::array();
           for (auto& [k, v] : e.items()) a.push_back(v);
           events.push_back(a);
         }
         j = ordered::array({j["format"],
                             ordered::array({j["checkpoint"]["sequence"], j["checkpoint"]["head"],
                                             j["checkpoint"]["mac"]}),
                             events, j["anchor_id"]});
       }),
       true},
      {"white space around", " \n" + text() + " \t\n", true},
      {"unknown top-level member", edit([](ordered& j) { j["extra"] = 1; }), false},
      {"unknown checkpoint member", edit([](ordered& j) { j["checkpoint"]["x"] = 0; }), false},
      {"unknown event member", edit([](ordered& j) { j["events"][1]["note"] = "x"; }), false},
      {"member given twice",
       "{\"format\":1,\"format\":1" + text().substr(text().find(",\"checkpoint\"")), false},
      {"missing member", edit([](ordered& j) { j["events"][0].erase("result"); }), false},
      {"format 2", edit([](ordered& j) { j["format"] = 2; }), false},
      {"format as text", edit([](ordered& j) { j["format"] = "1"; }), false},
      {"event mac altered", edit([](ordered& j) {
         j["events"][2]["mac"][0] = 1 + j["events"][2]["mac"][0].get<int>() % 255;
       }),
       false},
      {"category altered", edit([](ordered& j) { j["events"][0]["category"] = "unlock"; }), false},
      {"event removed", edit([](ordered& j) { j["events"].erase(1); }), false},
      {"sequence renumbered", edit([](ordered& j) { j["events"][0]["sequence"] = 7; }), false},
      {"negative timestamp", edit([](ordered& j) { j["events"][0]["timestamp_ms"] = -1; }), false},
      {"fractional sequence", edit([](ordered& j) { j["events"][0]["sequence"] = 1.0; }), false},
      {"byte of 256", edit([](ordered& j) { j["events"][0]["previous_mac"][0] = 256; }), false},
      {"31-byte mac", edit([](ordered& j) { j["events"][0]["mac"].erase(0); }), false},
      {"empty checkpoint with a head", edit([](ordered& j) { j["checkpoint"]["head"][5] = 1; }),
       false},
      {"truncated", text().substr(0, text().size() - 2), false},
      {"not an object", "\"journal\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_->put(kService, anchor_account(d), anchor_bytes(3, d.events[2].mac));
    write_file(file(), c.content);
    auto j = open();
    if (c.ok) {
      ASSERT_TRUE(j.has_value()) << debug_vault_error(j.error());
      EXPECT_EQ(j->events().size(), 3u);
    } else {
      expect_error(j, VaultErrorKind::SecurityJournalCorrupt);
    }
  }
}

// File limits and folding thresholds at their boundaries.
TEST_F(JournalTest, LimitsAndFolding) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  enum class Op { Open, Append };
  struct Case {
    const char* name;
    std::size_t events;
    std::uint64_t checkpoint;
    std::size_t file_bytes;       // pad the file with white space to this size (0: as written)
    std::size_t anchor_id_chars;  // 0: a normal id
    Op op;
    std::optional<VaultErrorKind> error;
    std::size_t events_after;
    std::uint64_t checkpoint_after;
  } cases[] = {
      {"file of 2,097,152 bytes", 1, 0, 2'097'152, 0, Op::Open, std::nullopt, 1, 0},
      {"file of 2,097,153 bytes", 1, 0, 2'097'153, 0, Op::Open,
       VaultErrorKind::SecurityJournalCorrupt, 0, 0},
      {"2,048 events", 2'048, 0, 0, 0, Op::Open, std::nullopt, 2'048, 0},
      {"2,049 events", 2'049, 0, 0, 0, Op::Open, VaultErrorKind::SecurityJournalCorrupt, 0, 0},
      {"append to 2,047: no fold", 2'047, 0, 0, 0, Op::Append, std::nullopt, 2'048, 0},
      {"append to 2,048: fold 512", 2'048, 0, 0, 0, Op::Append, std::nullopt, 1'537, 512},
      {"fold after an earlier fold", 2'048, 512, 0, 0, Op::Append, std::nullopt, 1'537, 1'024},
      {"last sequence held", 1, kMax - 1, 0, 0, Op::Open, std::nullopt, 1, kMax - 1},
      {"sequence past the range", 1, kMax, 0, 0, Op::Open, VaultErrorKind::SecurityJournalCorrupt,
       0, 0},
      {"append past the sequence range", 1, kMax - 1, 0, 0, Op::Append,
       VaultErrorKind::SecurityJournalCorrupt, 1, kMax - 1},
      {"append to a checkpoint at the end", 0, kMax, 0, 0, Op::Append,
       VaultErrorKind::SecurityJournalCorrupt, 0, kMax},
      // The file is at its limit already; one more event would pass it and nothing is written.
      {"append past 2,097,152 bytes", 0, 0, 0, 2'096'800, Op::Append,
       VaultErrorKind::SecurityJournalCorrupt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> id = random_hex(16);
    if (c.anchor_id_chars != 0) id = std::string(c.anchor_id_chars, 'f');
    JournalDocument d = build(c.events, c.checkpoint, id);
    install(d);
    if (c.file_bytes != 0) {
      std::string text = read_file(file());
      ASSERT_LE(text.size(), c.file_bytes);
      write_file(file(), text + std::string(c.file_bytes - text.size(), ' '));
    }
    const std::string before = read_file(file());
    auto j = open();
    if (c.op == Op::Open && c.error) {
      expect_error(j, *c.error);
      continue;
    }
    ASSERT_TRUE(j.has_value()) << debug_vault_error(j.error());
    if (c.op == Op::Append) {
      auto r = append_security_journal_event(*j, "vault-access", "locked");
      if (c.error) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), *c.error);
        EXPECT_EQ(read_file(file()), before);
      } else {
        ASSERT_TRUE(r.has_value()) << debug_vault_error(r.error());
      }
    }
    EXPECT_EQ(j->events().size(), c.events_after);
    EXPECT_EQ(j->document().checkpoint.sequence, c.checkpoint_after);
    if (c.op == Op::Append && !c.error) {
      // The new event continues the sequence, and the result verifies from disk.
      EXPECT_EQ(j->events().back().sequence, c.checkpoint + c.events + 1);
      if (c.checkpoint_after != c.checkpoint) {
        EXPECT_EQ(crypto::hex_lower(j->document().checkpoint.head),
                  crypto::hex_lower(d.events[511].mac));
        EXPECT_EQ(j->events().front().sequence, d.events[512].sequence);
      }
      auto reopened = open();
      ASSERT_TRUE(reopened.has_value()) << debug_vault_error(reopened.error());
      EXPECT_EQ(reopened->events().size(), c.events_after);
    }
  }
}

TEST_F(JournalTest, EmptyFileIsCorrupt) {
  install(build(1));
  write_file(file(), "");
  expect_error(open(), VaultErrorKind::SecurityJournalCorrupt);
}

TEST_F(JournalTest, WriteRefusesTextOverTheLimit) {
  JournalDocument d = build(0, 0, std::string(kJournalMaxFileBytes, 'a'));
  auto r = write_journal_document(dir_fd_.get(), d);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultErrorKind::SecurityJournalCorrupt);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(JournalTest, FileWithoutAnchorIdGetsOneAtOpen) {
  JournalDocument d = build(2, 0, std::nullopt);
  install(d, false);
  // Without an anchor of the earlier layout it is refused, though it now carries an id.
  expect_error(open(), VaultErrorKind::SecurityJournalCorrupt);
  auto written = parse_journal_document(read_file(file()));
  ASSERT_TRUE(written->anchor_id.has_value());
  EXPECT_EQ(written->anchor_id->size(), 32u);

  keychain_->put(kService, kBareAnchor, anchor_bytes(2, d.events[1].mac));
  SecurityJournal j = open_ok();
  const std::string id = *parse_journal_document(read_file(file()))->anchor_id;
  EXPECT_EQ(j.document().anchor_id, std::optional(id));
  EXPECT_EQ(stored_anchor(kBareAnchor + "-" + id)->sequence, 2u);
  EXPECT_FALSE(keychain_->peek(kService, kBareAnchor).has_value());
}

TEST_F(JournalTest, RemovedFileStartsAfresh) {
  std::string old_account;
  {
    SecurityJournal j = open_ok();
    append_ok(j);
    old_account = j.anchor_account();
  }
  std::filesystem::remove(file());
  SecurityJournal j = open_ok();
  EXPECT_TRUE(j.events().empty());
  EXPECT_NE(j.anchor_account(), old_account);
  EXPECT_TRUE(keychain_->peek(kService, old_account).has_value());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(JournalTest, SymbolicLinks) {
  install(build(2));
  const std::string text = read_file(file());
  write_file(dir_ / "elsewhere.json", text);
  std::filesystem::remove(file());
  std::filesystem::create_symlink(dir_ / "elsewhere.json", file());
  expect_error(open(), VaultErrorKind::UnsafePath);
  auto w = write_journal_document(dir_fd_.get(), build(1));
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(read_file(dir_ / "elsewhere.json"), text);

  // A link that leads nowhere is no journal; the first append puts a file in its place.
  std::filesystem::remove(file());
  std::filesystem::create_symlink(dir_ / "missing.json", file());
  SecurityJournal j = open_ok();
  EXPECT_TRUE(j.events().empty());
  append_ok(j);
  struct stat st {};
  ASSERT_EQ(lstat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.json"));
}

TEST_F(JournalTest, NonRegularFileIsCorrupt) {
  install(build(1));
  std::filesystem::remove(file());
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  expect_error(open(), VaultErrorKind::SecurityJournalCorrupt);
}

TEST_F(JournalTest, EventsCarryWallClockTimes) {
  SecurityJournal j = open_ok();
  clock_.set_ms(5'000);
  append_ok(j, "unlock-attempt", "authentication-failed");
  clock_.set_ms(9'000);
  append_ok(j, "unlock-attempt", "ok");
  SecurityJournal reopened = open_ok();
  ASSERT_EQ(reopened.events().size(), 2u);
  EXPECT_EQ(reopened.events()[0].timestamp_ms, 5'000u);
  EXPECT_EQ(reopened.events()[1].timestamp_ms, 9'000u);
  EXPECT_EQ(reopened.events()[1].category, "unlock-attempt");
  EXPECT_EQ(reopened.events()[1].result, "ok");
}

}  // namespace
}  // namespace tamberlyn::vault
