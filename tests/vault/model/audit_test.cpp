#include "vault/model/audit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "vault/model/body_helpers.h"

namespace tamberlyn::vault {
namespace {

Key32 test_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i * 7);
  return Key32(k);
}

Digest32 filled(std::uint8_t b) {
  Digest32 out;
  out.fill(b);
  return out;
}

// A chain of `count` entries continuing `checkpoint`, MACed under `key`.
std::vector<AuditEvent> make_chain(const Key32& key, const AuditCheckpoint& checkpoint,
                                   std::size_t count) {
  std::vector<AuditEvent> out;
  Digest32 head = checkpoint.head;
  for (std::size_t i = 0; i < count; ++i) {
    AuditEvent e;
    e.sequence = checkpoint.sequence + i + 1;
    e.timestamp_ms = 1'700'000'000'000 + i;
    e.actor = "user:uid:501";
    e.action = static_cast<AuditAction>(i % kAuditActionCount);
    e.target_handle = "record-" + std::to_string(i);
    e.result = "ok";
    e.previous_mac = head;
    e.mac = compute_audit_event_mac(key.span(), e).value();
    head = e.mac;
    out.push_back(e);
  }
  return out;
}

AuditCheckpoint make_checkpoint(const Key32& key, std::uint64_t sequence, const Digest32& head) {
  return AuditCheckpoint{sequence, head,
                         compute_audit_checkpoint_mac(key.span(), sequence, head).value()};
}

bool corrupt(const std::expected<void, VaultError>& r) {
  return !r.has_value() && r.error().kind() == VaultErrorKind::AuditCorrupt;
}

std::string hex(std::span<const std::uint8_t> b) { return crypto::hex_lower(b); }

std::string run_peer(const std::string& job_text) {
  test::TempDir dir;
  EXPECT_FALSE(dir.path().empty());
  const auto job = dir.path() / "job.json";
  std::ofstream(job) << job_text;
  const char* py = std::getenv("TAMBERLYN_PYTHON");
  const std::string cmd = std::string(py != nullptr && *py != '\0' ? py : "/usr/bin/python3") +
                          " '" TAMBERLYN_SOURCE_DIR "/tests/vault/model/audit_mac_peer.py' '" +
                          job.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
  }
  return out;
}

TEST(AuditMac, MatchesIndependentComputation) {
  const Key32 key = test_key(3);
  std::vector<AuditEvent> events;
  {
    AuditEvent e;  // the first entry of a new log
    e.sequence = 1;
    e.timestamp_ms = 1'712'345'678'901;
    e.actor = "user:uid:501";
    e.action = AuditAction::Create;
    e.target_handle = "vault";
    e.result = "ok";
    events.push_back(e);
    e.sequence = 0xffff'ffff'ffff'ffffULL;
    e.timestamp_ms = 0x0102'0304'0506'0708ULL;
    e.actor = "agent:uid:0";
    e.action = AuditAction::Denied;
    e.target_handle = "비밀-필드 ✓";
    e.result = "";
    e.previous_mac = filled(0xa5);
    events.push_back(e);
    e = AuditEvent{};
    e.action = AuditAction::Update;
    events.push_back(e);
  }
  const std::vector<std::pair<std::uint64_t, Digest32>> checkpoints = {
      {256, filled(0x11)}, {1, Digest32{}}, {0xffff'ffff'ffff'ffffULL, filled(0xfe)}};

  json::Writer w;
  w.begin_object();
  w.key("key");
  w.string(hex(key.span()));
  w.key("events");
  w.begin_array();
  for (const auto& e : events) {
    w.begin_object();
    w.key("sequence");
    w.u64(e.sequence);
    w.key("timestamp_ms");
    w.u64(e.timestamp_ms);
    w.key("actor");
    w.string(e.actor);
    w.key("action");
    w.u64(static_cast<std::uint64_t>(e.action));
    w.key("target_handle");
    w.string(e.target_handle);
    w.key("result");
    w.string(e.result);
    w.key("previous_mac");
    w.string(hex(e.previous_mac));
    w.end_object();
  }
  w.end_array();
  w.key("checkpoints");
  w.begin_array();
  for (const auto& [seq, head] : checkpoints) {
    w.begin_object();
    w.key("sequence");
    w.u64(seq);
    w.key("head");
    w.string(hex(head));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  const SecretString job = w.take();

  const std::string out = run_peer(std::string(job.data(), job.size()));
  auto parsed = json::parse(out);
  ASSERT_TRUE(parsed.has_value()) << out;
  const auto& peer_events = parsed->at("events");
  const auto& peer_checkpoints = parsed->at("checkpoints");
  ASSERT_EQ(peer_events.size(), events.size());
  ASSERT_EQ(peer_checkpoints.size(), checkpoints.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Digest32 mac = compute_audit_event_mac(key.span(), events[i]).value();
    EXPECT_EQ(hex(mac), peer_events[i].get<std::string>()) << "event " << i;
  }
  for (std::size_t i = 0; i < checkpoints.size(); ++i) {
    const Digest32 mac =
        compute_audit_checkpoint_mac(key.span(), checkpoints[i].first, checkpoints[i].second)
            .value();
    EXPECT_EQ(hex(mac), peer_checkpoints[i].get<std::string>()) << "checkpoint " << i;
  }
}

TEST(AuditMac, OwnMacIsNoInputAndTextsAreBoundOnlyAsConcatenation) {
  const Key32 key = test_key(9);
  AuditEvent a;
  a.sequence = 7;
  a.actor = "user:uid:1";
  a.target_handle = "ab";
  a.result = "c";
  AuditEvent b = a;
  b.mac = filled(0xff);
  EXPECT_EQ(crypto::hex_lower(compute_audit_event_mac(key.span(), a).value()),
            crypto::hex_lower(compute_audit_event_mac(key.span(), b).value()));
  // The layout has no separators, so this shift is invisible to the MAC.
  b.target_handle = "a";
  b.result = "bc";
  EXPECT_EQ(crypto::hex_lower(compute_audit_event_mac(key.span(), a).value()),
            crypto::hex_lower(compute_audit_event_mac(key.span(), b).value()));
  EXPECT_NE(crypto::hex_lower(compute_audit_event_mac(key.span(), a).value()),
            crypto::hex_lower(compute_audit_event_mac(test_key(10).span(), a).value()));
}

TEST(AuditActionNames, RoundTrip) {
  for (std::size_t i = 0; i < kAuditActionCount; ++i) {
    const auto action = static_cast<AuditAction>(i);
    EXPECT_EQ(audit_action_from_name(audit_action_name(action)), action);
  }
  EXPECT_EQ(audit_action_name(AuditAction::Denied), "denied");
  EXPECT_FALSE(audit_action_from_name("Update"));
  EXPECT_FALSE(audit_action_from_name("purge"));
}

TEST(AuditChain, ValidChainsVerify) {
  const Key32 key = test_key(1);
  EXPECT_TRUE(verify_audit_chain(AuditCheckpoint{}, {}, key.span()).has_value());
  const auto fresh = make_chain(key, AuditCheckpoint{}, 5);
  EXPECT_EQ(fresh.front().sequence, 1u);
  EXPECT_EQ(crypto::hex_lower(fresh.front().previous_mac), crypto::hex_lower(Digest32{}));
  EXPECT_TRUE(verify_audit_chain(AuditCheckpoint{}, fresh, key.span()).has_value());

  const AuditCheckpoint cp = make_checkpoint(key, 256, filled(0x42));
  EXPECT_TRUE(verify_audit_chain(cp, {}, key.span()).has_value());
  const auto folded = make_chain(key, cp, 3);
  EXPECT_EQ(folded.front().sequence, 257u);
  EXPECT_TRUE(verify_audit_chain(cp, folded, key.span()).has_value());
  EXPECT_TRUE(corrupt(verify_audit_chain(cp, folded, test_key(2).span())));
}

TEST(AuditChain, EveryBrokenLinkIsCorrupt) {
  const Key32 key = test_key(1);
  const AuditCheckpoint cp = make_checkpoint(key, 40, filled(0x42));
  const auto chain = make_chain(key, cp, 4);
  using Mutation = void (*)(AuditCheckpoint&, std::vector<AuditEvent>&);
  const std::vector<std::pair<const char*, Mutation>> mutations = {
      {"checkpoint mac", [](AuditCheckpoint& c, auto&) { c.mac[31] ^= 1; }},
      {"checkpoint head", [](AuditCheckpoint& c, auto&) { c.head[0] ^= 1; }},
      {"checkpoint sequence", [](AuditCheckpoint& c, auto&) { ++c.sequence; }},
      {"zero checkpoint with head",
       [](AuditCheckpoint& c, auto& e) {
         c = AuditCheckpoint{};
         c.head[5] = 1;
         e.clear();
       }},
      {"zero checkpoint with mac",
       [](AuditCheckpoint& c, auto& e) {
         c = AuditCheckpoint{};
         c.mac[0] = 1;
         e.clear();
       }},
      {"actor", [](auto&, auto& e) { e[1].actor[0] = 'U'; }},
      {"action", [](auto&, auto& e) { e[1].action = AuditAction::Reveal; }},
      {"timestamp", [](auto&, auto& e) { e[2].timestamp_ms += 1; }},
      {"target", [](auto&, auto& e) { e[3].target_handle += "x"; }},
      {"result", [](auto&, auto& e) { e[0].result = "failed"; }},
      {"previous mac", [](auto&, auto& e) { e[0].previous_mac[3] ^= 0x80; }},
      {"mac", [](auto&, auto& e) { e[3].mac[31] ^= 1; }},
      {"skipped sequence", [](auto&, auto& e) { e.erase(e.begin() + 1); }},
      {"repeated entry", [](auto&, auto& e) { e.insert(e.begin() + 1, e[1]); }},
      {"reordered", [](auto&, auto& e) { std::swap(e[1], e[2]); }},
  };
  for (const auto& [name, mutate] : mutations) {
    AuditCheckpoint c = cp;
    auto events = chain;
    mutate(c, events);
    EXPECT_TRUE(corrupt(verify_audit_chain(c, events, key.span()))) << name;
  }
  // A correctly MACed entry whose sequence does not follow is still refused.
  AuditEvent skip = chain.back();
  skip.sequence += 2;
  skip.previous_mac = chain.back().mac;
  skip.mac = compute_audit_event_mac(key.span(), skip).value();
  auto events = chain;
  events.push_back(skip);
  EXPECT_TRUE(corrupt(verify_audit_chain(cp, events, key.span())));
}

TEST(AuditChain, SequencePastRangeIsCorrupt) {
  const Key32 key = test_key(1);
  const AuditCheckpoint cp = make_checkpoint(key, 0xffff'ffff'ffff'ffffULL, filled(1));
  EXPECT_TRUE(verify_audit_chain(cp, {}, key.span()).has_value());
  AuditEvent e;
  e.sequence = 0;  // what a wrapped counter would give
  e.previous_mac = cp.head;
  e.mac = compute_audit_event_mac(key.span(), e).value();
  EXPECT_TRUE(corrupt(verify_audit_chain(cp, std::vector<AuditEvent>{e}, key.span())));
}

std::string digest_text(std::uint8_t b) {
  std::string out = "[";
  for (int i = 0; i < 32; ++i) out += (i ? "," : "") + std::to_string(b);
  return out + "]";
}

using test::parse;

TEST(AuditJson, EventWritesEveryMemberInOrderAndReadsBack) {
  AuditEvent e;
  e.sequence = 0;
  e.timestamp_ms = 18446744073709551615ULL;
  e.actor = "agent:uid:501";
  e.action = AuditAction::Update;
  e.target_handle = "";
  e.result = "ai-tool-run";
  e.previous_mac = filled(0);
  e.mac = filled(255);
  json::Writer w;
  write_audit_event_json(w, e);
  const SecretString text = w.take();
  EXPECT_EQ(std::string(text.data(), text.size()),
            R"({"sequence":0,"timestamp_ms":18446744073709551615,"actor":"agent:uid:501",)"
            R"("action":"update","target_handle":"","result":"ai-tool-run","previous_mac":)" +
                digest_text(0) + R"(,"mac":)" + digest_text(255) + "}");
  const auto back = read_audit_event(parse(std::string(text.data(), text.size())));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, e);
}

TEST(AuditJson, EventReadingForms) {
  const std::string macs = digest_text(1) + "," + digest_text(2);
  const auto arr =
      read_audit_event(parse(R"([7,9,"user:uid:1","lock","manual","ok",)" + macs + "]"));
  ASSERT_TRUE(arr.has_value()) << arr.error().message;
  EXPECT_EQ(arr->sequence, 7u);
  EXPECT_EQ(arr->action, AuditAction::Lock);
  EXPECT_EQ(crypto::hex_lower(arr->mac), crypto::hex_lower(filled(2)));

  const std::string obj_rest = R"("timestamp_ms":9,"actor":"a","target_handle":"t","result":"r",)"
                               R"("previous_mac":)" +
                               digest_text(1) + R"(,"mac":)" + digest_text(2);
  const auto unit = read_audit_event(
      parse(R"({"sequence":3,"action":{"reveal":null},"zz_extra":{"x":1},)" + obj_rest + "}"));
  ASSERT_TRUE(unit.has_value()) << unit.error().message;
  EXPECT_EQ(unit->action, AuditAction::Reveal);

  for (const std::string& bad :
       {R"({"sequence":3,"action":"purge",)" + obj_rest + "}",
        R"({"sequence":3,"action":"Update",)" + obj_rest + "}",
        R"({"sequence":5.0,"action":"read",)" + obj_rest + "}",
        R"({"sequence":-1,"action":"read",)" + obj_rest + "}",
        R"({"sequence":null,"action":"read",)" + obj_rest + "}",
        R"({"action":"read",)" + obj_rest + "}",
        std::string(R"([7,9,"u","lock","t","r",)") + digest_text(1) + "]", std::string("\"x\"")}) {
    EXPECT_FALSE(read_audit_event(parse(bad)).has_value()) << bad;
  }
  EXPECT_EQ(read_audit_event(parse(R"({"action":"read",)" + obj_rest + "}")).error().message,
            "missing field `sequence`");
  EXPECT_FALSE(read_audit_events(parse("null")).has_value());
  EXPECT_TRUE(read_audit_events(parse("[]")).value().empty());
}

TEST(AuditJson, Checkpoint) {
  const AuditCheckpoint c{256, filled(7), filled(9)};
  json::Writer w;
  w.begin_object();
  write_audit_checkpoint_field(w, c);
  write_audit_events_field(w, {});
  w.end_object();
  const SecretString text = w.take();
  EXPECT_EQ(std::string(text.data(), text.size()),
            R"({"audit_checkpoint":{"sequence":256,"head":)" + digest_text(7) + R"(,"mac":)" +
                digest_text(9) + R"(},"audit":[]})");
  const auto arr =
      read_audit_checkpoint(parse("[256," + digest_text(7) + "," + digest_text(9) + "]"));
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(*arr, c);
  EXPECT_FALSE(read_audit_checkpoint(parse(R"({"sequence":0,"mac":)" + digest_text(0) + "}")));
  EXPECT_FALSE(read_audit_checkpoint(parse("[0," + digest_text(0) + "]")));
  EXPECT_FALSE(
      read_audit_checkpoint(parse(R"({"sequence":0,"head":[0],"mac":)" + digest_text(0) + "}")));
}

}  // namespace
}  // namespace tamberlyn::vault
