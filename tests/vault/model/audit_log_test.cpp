#include "vault/model/audit_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>

#include "common/crypto.h"
#include "common/json.h"
#include "common/time.h"
#include "vault/model/audit.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {
namespace {

Key32 key_of(std::uint8_t seed) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed ^ (i * 13));
  return Key32(k);
}

VaultDocument new_document(std::uint8_t seed = 1) {
  VaultDocument d;
  d.display_name = "test";
  d.audit_key = key_of(seed);
  return d;
}

std::string uid_text() { return std::to_string(static_cast<unsigned long long>(::getuid())); }

void append_n(VaultDocument& d, std::size_t n, ManualWallClock& clock) {
  for (std::size_t i = 0; i < n; ++i) {
    clock.advance_ms(1);
    ASSERT_TRUE(append_audit_event(d, AuditActorKind::User, AuditAction::Update,
                                   "record-" + std::to_string(i), "ok", clock)
                    .has_value());
  }
}

bool verifies(const VaultDocument& d, const Key32& key) {
  return verify_audit_chain(d, key.span()).has_value();
}

TEST(AuditAppend, FirstEntryOfANewVault) {
  VaultDocument d = new_document();
  ManualWallClock clock(1'700'000'000'123);
  ASSERT_TRUE(
      append_audit_event(d, AuditActorKind::User, AuditAction::Create, "vault", "ok", clock));
  ASSERT_EQ(d.audit.size(), 1u);
  const AuditEvent& e = d.audit[0];
  EXPECT_EQ(e.sequence, 1u);
  EXPECT_EQ(e.timestamp_ms, 1'700'000'000'123u);
  EXPECT_EQ(e.actor, "user:uid:" + uid_text());
  EXPECT_EQ(e.action, AuditAction::Create);
  EXPECT_EQ(e.target_handle, "vault");
  EXPECT_EQ(e.result, "ok");
  EXPECT_EQ(crypto::hex_lower(e.previous_mac), crypto::hex_lower(Digest32{}));
  EXPECT_EQ(crypto::hex_lower(e.mac),
            crypto::hex_lower(compute_audit_event_mac(d.audit_key.span(), e).value()));
  EXPECT_TRUE(verifies(d, d.audit_key));

  ASSERT_TRUE(
      append_audit_event(d, AuditActorKind::Agent, AuditAction::Update, "f", "ai-tool-run", clock));
  EXPECT_EQ(d.audit[1].actor, "agent:uid:" + uid_text());
  EXPECT_EQ(d.audit[1].sequence, 2u);
  EXPECT_EQ(crypto::hex_lower(d.audit[1].previous_mac), crypto::hex_lower(d.audit[0].mac));
  EXPECT_TRUE(verifies(d, d.audit_key));

  // The system clock overload stamps the current time.
  const std::uint64_t before = now_ms();
  ASSERT_TRUE(append_audit_event(d, AuditActorKind::User, AuditAction::Lock, "manual", "ok"));
  EXPECT_GE(d.audit.back().timestamp_ms, before);
  EXPECT_LE(d.audit.back().timestamp_ms, now_ms());
}

TEST(AuditAppend, TextsAreCutByCharacters) {
  VaultDocument d = new_document();
  ManualWallClock clock(5);
  const std::string target(200, 't');
  const std::string result(33, 'r');
  ASSERT_TRUE(
      append_audit_event(d, AuditActorKind::User, AuditAction::Read, target, result, clock));
  EXPECT_EQ(d.audit[0].target_handle, std::string(128, 't'));
  EXPECT_EQ(d.audit[0].result, std::string(32, 'r'));

  std::string korean;
  for (int i = 0; i < 130; ++i) korean += "금";  // three bytes each
  std::string mixed = "é";
  for (int i = 0; i < 40; ++i) mixed += "✓";
  ASSERT_TRUE(append_audit_event(d, AuditActorKind::User, AuditAction::Read, korean, mixed, clock));
  std::string want_target;
  for (int i = 0; i < 128; ++i) want_target += "금";
  std::string want_result = "é";
  for (int i = 0; i < 31; ++i) want_result += "✓";
  EXPECT_EQ(d.audit[1].target_handle, want_target);
  EXPECT_EQ(d.audit[1].result, want_result);
  EXPECT_EQ(take_chars("abc", 128), "abc");
  EXPECT_TRUE(verifies(d, d.audit_key));
}

TEST(AuditAppend, FoldsAtTheThreshold) {
  VaultDocument d = new_document();
  ManualWallClock clock(1000);
  append_n(d, 1023, clock);
  ASSERT_EQ(d.audit.size(), 1023u);
  append_n(d, 1, clock);
  ASSERT_EQ(d.audit.size(), 1024u);  // 1,023 held: no fold yet
  EXPECT_TRUE(d.audit_checkpoint.is_zero());

  const AuditEvent former_256th = d.audit[255];
  const Digest32 former_last_mac = d.audit.back().mac;
  append_n(d, 1, clock);
  ASSERT_EQ(d.audit.size(), 769u);
  EXPECT_EQ(d.audit_checkpoint.sequence, former_256th.sequence);
  EXPECT_EQ(crypto::hex_lower(d.audit_checkpoint.head), crypto::hex_lower(former_256th.mac));
  EXPECT_EQ(crypto::hex_lower(d.audit_checkpoint.mac),
            crypto::hex_lower(compute_audit_checkpoint_mac(d.audit_key.span(),
                                                           former_256th.sequence, former_256th.mac)
                                  .value()));
  EXPECT_EQ(d.audit.front().sequence, 257u);
  EXPECT_EQ(crypto::hex_lower(d.audit.front().previous_mac),
            crypto::hex_lower(d.audit_checkpoint.head));
  EXPECT_EQ(d.audit.back().sequence, d.audit_checkpoint.sequence + 769);
  EXPECT_EQ(crypto::hex_lower(d.audit.back().previous_mac), crypto::hex_lower(former_last_mac));
  EXPECT_TRUE(verifies(d, d.audit_key));

  // Long use stays bounded, keeps counting and keeps verifying.
  append_n(d, 975, clock);
  EXPECT_LE(d.audit.size(), kAuditFoldThreshold);
  EXPECT_EQ(d.audit_checkpoint.sequence + d.audit.size(), 2000u);
  EXPECT_EQ(d.audit.size(), 976u);
  EXPECT_TRUE(verifies(d, d.audit_key));
}

TEST(AuditAppend, CompactFoldsOnceAndOnlyFromTheThreshold) {
  VaultDocument d = new_document();
  ManualWallClock clock(1);
  append_n(d, 1000, clock);
  ASSERT_TRUE(compact_audit_log(d));
  EXPECT_EQ(d.audit.size(), 1000u);
  // A document read with many more entries than the list may hold folds once per call.
  VaultDocument big = new_document();
  for (std::size_t i = 0; i < 1500; ++i) {
    AuditEvent e;
    e.sequence = i + 1;
    e.previous_mac = big.audit.empty() ? Digest32{} : big.audit.back().mac;
    e.mac = compute_audit_event_mac(big.audit_key.span(), e).value();
    big.audit.push_back(e);
  }
  ASSERT_TRUE(compact_audit_log(big));
  EXPECT_EQ(big.audit.size(), 1244u);
  EXPECT_EQ(big.audit_checkpoint.sequence, 256u);
  while (big.audit.size() > kAuditMaxHeldEntries) ASSERT_TRUE(compact_audit_log(big));
  EXPECT_EQ(big.audit.size(), 988u);
  EXPECT_TRUE(verifies(big, big.audit_key));
}

TEST(AuditAppend, SequenceOverflowAppendsNothing) {
  VaultDocument d = new_document();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  Digest32 head{};
  head.fill(3);
  d.audit_checkpoint = AuditCheckpoint{
      max, head, compute_audit_checkpoint_mac(d.audit_key.span(), max, head).value()};
  ManualWallClock clock(1);
  const auto r = append_audit_event(d, AuditActorKind::User, AuditAction::Read, "t", "ok", clock);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), VaultErrorKind::AuditCorrupt);
  EXPECT_TRUE(d.audit.empty());
}

// The held log as it is stored, inside one object.
std::string stored_log(const VaultDocument& d) {
  json::Writer w;
  w.begin_object();
  write_audit_checkpoint_field(w, d.audit_checkpoint);
  write_audit_events_field(w, d.audit);
  w.end_object();
  const SecretString s = w.take();
  return std::string(s.data(), s.size());
}

TEST(AuditAppend, AnyChangedByteOfTheStoredLogIsCorrupt) {
  VaultDocument d = new_document(7);
  d.audit_checkpoint.sequence = 40;
  d.audit_checkpoint.head.fill(0x42);
  d.audit_checkpoint.mac =
      compute_audit_checkpoint_mac(d.audit_key.span(), 40, d.audit_checkpoint.head).value();
  ManualWallClock clock(1'700'000'000'000);
  ASSERT_TRUE(
      append_audit_event(d, AuditActorKind::User, AuditAction::Unlock, "vault", "ok", clock));
  ASSERT_TRUE(append_audit_event(d, AuditActorKind::Agent, AuditAction::Denied, "0f8fad5b-d9cb",
                                 "wrong-vault", clock));
  ASSERT_TRUE(append_audit_event(d, AuditActorKind::User, AuditAction::Backup, "external-backup",
                                 "ok", clock));
  ASSERT_TRUE(verifies(d, d.audit_key));
  const std::string text = stored_log(d);

  std::size_t checked = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    char& c = changed[i];
    if (c >= '0' && c <= '9') {
      c = c == '9' ? '0' : static_cast<char>(c + 1);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      c = static_cast<char>(c ^ 0x20);
    } else {
      continue;
    }
    auto v = json::parse(changed);
    if (!v || !v->contains("audit_checkpoint") || !v->contains("audit")) continue;
    auto cp = read_audit_checkpoint(v->at("audit_checkpoint"));
    auto events = read_audit_events(v->at("audit"));
    if (!cp || !events) continue;  // unreadable: refused before any verification
    ASSERT_TRUE(*cp != d.audit_checkpoint || *events != d.audit) << changed;
    const auto r = verify_audit_chain(*cp, *events, d.audit_key.span());
    ASSERT_FALSE(r.has_value()) << "byte " << i << ": " << changed;
    EXPECT_EQ(r.error().kind(), VaultErrorKind::AuditCorrupt);
    ++checked;
  }
  EXPECT_GT(checked, 300u);  // the walk really reached the verifier
}

TEST(AuditRekey, VerifiesOnlyUnderTheNewKey) {
  for (const bool folded : {false, true}) {
    VaultDocument d = new_document(2);
    ManualWallClock clock(10);
    append_n(d, folded ? 1030 : 5, clock);
    const Key32 old_key = d.audit_key;
    const VaultDocument before = d;
    ASSERT_EQ(!d.audit_checkpoint.is_zero(), folded);

    std::array<std::uint8_t, 16> vault_id{};
    vault_id.fill(0x5a);
    std::array<std::uint8_t, 32> root{};
    root.fill(0x77);
    auto body = rekey_audit_log(d, vault_id, root);
    ASSERT_TRUE(body.has_value());

    std::array<std::uint8_t, 32> want{};
    ASSERT_TRUE(crypto::hkdf_sha256(root, vault_id, as_bytes("tamberlyn/audit/v1"), want));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), d.audit_key.span().begin()));
    EXPECT_TRUE(verifies(d, d.audit_key));
    EXPECT_FALSE(verifies(d, old_key));
    EXPECT_FALSE(verifies(before, d.audit_key));
    if (!folded) {
      EXPECT_TRUE(d.audit_checkpoint.is_zero());
    }

    Digest32 head = d.audit_checkpoint.head;
    ASSERT_EQ(d.audit.size(), before.audit.size());
    for (std::size_t i = 0; i < d.audit.size(); ++i) {
      const AuditEvent& a = d.audit[i];
      const AuditEvent& b = before.audit[i];
      EXPECT_EQ(crypto::hex_lower(a.previous_mac), crypto::hex_lower(head));
      EXPECT_NE(crypto::hex_lower(a.mac), crypto::hex_lower(b.mac));
      EXPECT_EQ(std::tie(a.sequence, a.timestamp_ms, a.actor, a.action, a.target_handle, a.result),
                std::tie(b.sequence, b.timestamp_ms, b.actor, b.action, b.target_handle, b.result));
      head = a.mac;
    }

    // The returned body is the re-keyed document.
    auto v = json::parse(body->span());
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(read_audit_events(v->at("audit")).value(), d.audit);
    EXPECT_EQ(read_audit_checkpoint(v->at("audit_checkpoint")).value(), d.audit_checkpoint);
  }
}

TEST(AuditViews, SameOrderWithoutMacs) {
  VaultDocument d = new_document();
  ManualWallClock clock(77);
  ASSERT_TRUE(
      append_audit_event(d, AuditActorKind::User, AuditAction::Create, "vault", "ok", clock));
  ASSERT_TRUE(
      append_audit_event(d, AuditActorKind::Agent, AuditAction::Copy, "field", "done", clock));
  const auto views = build_audit_views(d.audit);
  ASSERT_EQ(views.size(), 2u);
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i],
              (AuditEventView{d.audit[i].sequence, d.audit[i].timestamp_ms, d.audit[i].actor,
                              d.audit[i].action, d.audit[i].target_handle, d.audit[i].result}));
  }
  EXPECT_TRUE(build_audit_views({}).empty());
}

}  // namespace
}  // namespace tamberlyn::vault
