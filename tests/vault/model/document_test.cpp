#include "vault/model/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/test_helpers.h"
#include "vault/model/body_helpers.h"

namespace tamberlyn::vault {
namespace {

using test::python_compact;
using test::read_document_text;
using test::written;
using namespace std::string_literals;

constexpr std::string_view kId = "00000001-0000-4000-8000-000000000001";

std::string zeros32() {
  std::string s = "[";
  for (int i = 0; i < 32; ++i) s += i == 0 ? "0" : ",0";
  return s + "]";
}

using test::numbers;

const std::vector<std::pair<std::string, std::string>>& minimal_members() {
  static const std::vector<std::pair<std::string, std::string>> members = {
      {"format_version", "14"},
      {"display_name", "\"v\""},
      {"records", "[]"},
      {"ai", R"({"connections":[]})"},
      {"audit", "[]"}};
  return members;
}

// A minimal body without the member `skip`, with `more` members added at the end (each
// starting with a comma).
std::string body(std::string_view more = "", std::string_view skip = "") {
  std::string b = "{";
  for (const auto& [key, value] : minimal_members()) {
    if (key == skip) continue;
    if (b.size() > 1) b += ',';
    b += "\"" + key + "\":" + value;
  }
  return b + std::string(more) + "}";
}

std::string body_without(std::string_view name) { return body("", name); }

TEST(DocumentJson, BodyWithUnknownKeysRoundTripsByteForByte) {
  const std::string text = test::read_fixture("documents/unknown_keys.json");
  auto doc = read_document_text(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(written(*doc), text);

  // The unknown members were kept where they belong, not merely passed through.
  ASSERT_EQ(doc->extra_fields.size(), 2u);
  EXPECT_EQ(doc->extra_fields.entries()[0].key, "a_unknown");
  EXPECT_EQ(doc->extra_fields.entries()[1].key, "z_unknown");
  ASSERT_EQ(doc->records.size(), 2u);
  ASSERT_NE(doc->records[0].extra_fields.find("zz_record_extra"), nullptr);
  const auto& field = doc->records[0].fields[0];
  EXPECT_EQ(field.extra_fields.size(), 2u);
  ASSERT_NE(field.extra_fields.find("note"), nullptr);
  EXPECT_EQ(std::string_view(*field.extra_fields.find("note")), "\"keep me\"");
  EXPECT_TRUE(doc->audit_key.is_zero());
  EXPECT_FALSE(doc->upgraded);
}

TEST(DocumentJson, OutputIsCompactAndPythonReadsTheSameText) {
  auto doc = read_document_text(test::read_fixture("documents/unknown_keys.json"));
  ASSERT_TRUE(doc.has_value());
  // Control characters, quotes, the solidus, U+007F and non-ASCII text in every text slot kind.
  doc->display_name = std::string("a\x01\b\t\n\f\r\x1f\"\\/\x7f") + "금고 ‘x’";
  doc->records[0].fields[0].label = "\x00z"s;
  doc->settings.ui_language = "\x1e";
  const std::string text = written(*doc);
  // Python's compact form keeps member order and raw UTF-8, so any white space, stray escape or
  // other spelling of ours shows up as a difference.
  EXPECT_EQ(python_compact(text), text);
  EXPECT_NE(text.find(R"("display_name":"a\u0001\b\t\n\f\r\u001f\"\\/)"), std::string::npos);
}

TEST(DocumentJson, UnknownTopLevelKeysComeBackSortedAfterAudit) {
  const std::string text =
      R"({ "zeta" : {"y":1,"x":[{"b":true,"a":-2}]}, "format_version":14, "display_name":"v",)"
      R"( "records":[], "ai":{"connections":[]}, "audit":[], "alpha":1.0, "mid":"m" })";
  auto doc = read_document_text(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  const std::string out = written(*doc);
  EXPECT_TRUE(
      out.ends_with(R"("audit":[],"alpha":1.0,"mid":"m","zeta":{"x":[{"a":-2,"b":true}],"y":1}})"))
      << out;
}

TEST(DocumentJson, MinimalBodyTakesDefaultsAndWritesThemBack) {
  auto doc = read_document_text(body());
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(doc->epoch, 1u);
  EXPECT_EQ(doc->created_at_ms, 0u);
  EXPECT_EQ(doc->settings, VaultSettings{});
  EXPECT_EQ(doc->settings.all_items_sort, "default");
  EXPECT_EQ(doc->settings.ui_language, "system");
  EXPECT_EQ(doc->settings.auto_lock_seconds, 0u);
  EXPECT_TRUE(doc->audit_checkpoint.is_zero());
  const std::string z = zeros32();
  EXPECT_EQ(written(*doc),
            R"({"format_version":14,"epoch":1,"display_name":"v","folders":[],"records":[],)"
            R"("ai":{"connections":[],"approvals":[],"attempts":[]},)"
            R"("settings":{"auto_lock_seconds":0,"all_items_sort":"default",)"
            R"("ai_auto_approve":false,"new_fields_ai_enabled":false,"ui_language":"system"},)"
            R"("audit_checkpoint":{"sequence":0,"head":)" +
                z + R"(,"mac":)" + z + R"(},"audit":[]})");
}

TEST(DocumentJson, NewDocumentWritesNoOptionalLists) {
  VaultDocument doc;
  doc.display_name = "n";
  const std::string out = written(doc);
  EXPECT_NE(out.find(R"("folders":[])"), std::string::npos);
  EXPECT_EQ(out.find("tombstones"), std::string::npos);
  EXPECT_EQ(out.find("merge_points"), std::string::npos);
  EXPECT_EQ(out.find("created_at_ms"), std::string::npos);
  auto back = read_document_text(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->created_at_ms, 0u);
  EXPECT_EQ(written(*back), out);
}

enum class Expect { Ok, ReadFails, ParseFails };

struct Case {
  std::string name;
  std::string text;
  Expect expect;
  std::function<void(const VaultDocument&, const std::string& rewritten)> check;
};

Uuid id_1() { return *Uuid::parse(kId); }

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DocumentJson, ReaderRefusalsAndAcceptances) {
  const std::string id(kId);
  const std::string z = zeros32();
  const std::vector<Case> cases = {
      {"minimal", body(), Expect::Ok, nullptr},
      {"no format_version", body_without("format_version"), Expect::ReadFails, nullptr},
      {"no display_name", body_without("display_name"), Expect::ReadFails, nullptr},
      {"no records", body_without("records"), Expect::ReadFails, nullptr},
      {"no ai", body_without("ai"), Expect::ReadFails, nullptr},
      {"no audit", body_without("audit"), Expect::ReadFails, nullptr},
      {"not an object", "[" + body() + "]", Expect::ReadFails, nullptr},
      {"epoch null", body(R"(,"epoch":null)"), Expect::ReadFails, nullptr},
      {"tombstones null", body(R"(,"tombstones":null)"), Expect::ReadFails, nullptr},
      {"settings null", body(R"(,"settings":null)"), Expect::ReadFails, nullptr},
      {"folders null", body(R"(,"folders":null)"), Expect::ReadFails, nullptr},
      {"epoch 1.0", body(R"(,"epoch":1.0)"), Expect::ReadFails, nullptr},
      {"created_at_ms 1.0", body(R"(,"created_at_ms":1.0)"), Expect::ReadFails, nullptr},
      {"created_at_ms 1e3", body(R"(,"created_at_ms":1e3)"), Expect::ReadFails, nullptr},
      {"created_at_ms -1", body(R"(,"created_at_ms":-1)"), Expect::ReadFails, nullptr},
      {"created_at_ms -0", body(R"(,"created_at_ms":-0)"), Expect::ReadFails, nullptr},
      {"created_at_ms string", body(R"(,"created_at_ms":"5")"), Expect::ReadFails, nullptr},
      {"created_at_ms max", body(R"(,"created_at_ms":18446744073709551615)"), Expect::Ok,
       [](const VaultDocument& d, const std::string& out) {
         EXPECT_EQ(d.created_at_ms, 18446744073709551615u);
         EXPECT_NE(out.find("18446744073709551615"), std::string::npos);
       }},
      {"created_at_ms above u64", body(R"(,"created_at_ms":18446744073709551616)"),
       Expect::ReadFails, nullptr},
      {"format_version above u32",
       R"({"format_version":4294967296,"display_name":"v",)"
       R"("records":[],"ai":{"connections":[]},"audit":[]})",
       Expect::ReadFails, nullptr},
      {"display_name number",
       R"({"format_version":14,"display_name":5,)"
       R"("records":[],"ai":{"connections":[]},"audit":[]})",
       Expect::ReadFails, nullptr},
      {"repeated key keeps the last", body(R"(,"display_name":"later")"), Expect::Ok,
       [](const VaultDocument& d, const std::string&) { EXPECT_EQ(d.display_name, "later"); }},
      {"trailing text", body() + " x", Expect::ParseFails, nullptr},
      {"unknown key nested to depth 127", body(R"(,"deep":)" + nested(126)), Expect::Ok,
       [](const VaultDocument&, const std::string& out) {
         EXPECT_NE(out.find(nested(126)), std::string::npos);
       }},
      {"unknown key nested to depth 128", body(R"(,"deep":)" + nested(127)), Expect::ParseFails,
       nullptr},
      // Folders.
      {"folder as [id, name]", body(R"(,"folders":[[")" + id + R"(","f"]])"), Expect::Ok,
       [](const VaultDocument& d, const std::string& out) {
         ASSERT_EQ(d.folders.size(), 1u);
         EXPECT_EQ(d.folders[0].name, "f");
         EXPECT_EQ(d.folders[0].updated_at_ms, 0u);
         EXPECT_NE(out.find(R"("folders":[{"id":")" + std::string(kId) + R"(","name":"f"}])"),
                   std::string::npos);
       }},
      {"folder as [id]", body(R"(,"folders":[[")" + id + R"("]])"), Expect::ReadFails, nullptr},
      {"folder as four elements", body(R"(,"folders":[[")" + id + R"(","f",1,2]])"),
       Expect::ReadFails, nullptr},
      {"folder as a string", body(R"(,"folders":["f"])"), Expect::ReadFails, nullptr},
      {"folder unknown key dropped",
       body(R"(,"folders":[{"x":{"y":1},"id":")" + id + R"(","name":"f"}])"), Expect::Ok,
       [](const VaultDocument&, const std::string& out) {
         EXPECT_EQ(out.find("\"x\""), std::string::npos);
       }},
      {"folder without name", body(R"(,"folders":[{"id":")" + id + R"("}])"), Expect::ReadFails,
       nullptr},
      // UUID text forms.
      {"uuid upper case",
       body(R"(,"folders":[{"id":"00000001-0000-4000-8000-00000000000A",)"
            R"("name":"f"}])"),
       Expect::Ok,
       [](const VaultDocument&, const std::string& out) {
         EXPECT_NE(out.find("00000001-0000-4000-8000-00000000000a"), std::string::npos);
       }},
      {"uuid without hyphens",
       body(R"(,"folders":[{"id":"00000001000040008000000000000001",)"
            R"("name":"f"}])"),
       Expect::Ok,
       [](const VaultDocument& d, const std::string&) { EXPECT_EQ(d.folders[0].id, id_1()); }},
      {"uuid in braces", body(R"(,"folders":[{"id":"{)" + id + R"(}","name":"f"}])"), Expect::Ok,
       [](const VaultDocument& d, const std::string&) { EXPECT_EQ(d.folders[0].id, id_1()); }},
      {"uuid urn", body(R"(,"folders":[{"id":"urn:uuid:)" + id + R"(","name":"f"}])"), Expect::Ok,
       [](const VaultDocument& d, const std::string&) { EXPECT_EQ(d.folders[0].id, id_1()); }},
      {"uuid as 16 numbers", body(R"(,"folders":[{"id":)" + numbers(16, 1) + R"(,"name":"f"}])"),
       Expect::ReadFails, nullptr},
      {"uuid malformed",
       body(R"(,"folders":[{"id":"00000001-0000-4000-8000-00000000000","name":"f"}])"),
       Expect::ReadFails, nullptr},
      // Settings.
      {"settings as [600]", body(R"(,"settings":[600])"), Expect::Ok,
       [](const VaultDocument& d, const std::string&) {
         EXPECT_EQ(d.settings.auto_lock_seconds, 600u);
         EXPECT_EQ(d.settings.all_items_sort, "default");
         EXPECT_EQ(d.settings.ui_language, "system");
         EXPECT_FALSE(d.settings.ai_auto_approve);
       }},
      {"settings as six elements", body(R"(,"settings":[1,"a",true,true,"b",1])"),
       Expect::ReadFails, nullptr},
      {"settings unknown key dropped", body(R"(,"settings":{"theme":"dark","ui_language":"ko"})"),
       Expect::Ok,
       [](const VaultDocument& d, const std::string& out) {
         EXPECT_EQ(d.settings.ui_language, "ko");
         EXPECT_EQ(out.find("theme"), std::string::npos);
       }},
      {"settings switch as 1", body(R"(,"settings":{"ai_auto_approve":1})"), Expect::ReadFails,
       nullptr},
      {"settings sort null", body(R"(,"settings":{"all_items_sort":null})"), Expect::ReadFails,
       nullptr},
      // Tombstones.
      {"tombstone as [id, at]", body(R"(,"tombstones":[[")" + id + R"(",5]])"), Expect::Ok,
       [](const VaultDocument&, const std::string& out) {
         EXPECT_NE(out.find(R"("tombstones":[{"id":")" + std::string(kId) + R"(","at_ms":5}])"),
                   std::string::npos);
       }},
      {"tombstone without at_ms", body(R"(,"tombstones":[{"id":")" + id + R"("}])"),
       Expect::ReadFails, nullptr},
      {"tombstone overruled string",
       body(R"(,"tombstones":[{"id":")" + id + R"(","at_ms":5,"overruled":"yes"}])"),
       Expect::ReadFails, nullptr},
      // Merge points.
      {"merge point pair",
       body(R"(,"merge_points":[{"peer":"p","at_ms":1,"settled":[[")" + id + R"(",7]]}])"),
       Expect::Ok,
       [](const VaultDocument& d, const std::string&) {
         ASSERT_EQ(d.merge_points[0].settled.size(), 1u);
         EXPECT_EQ(d.merge_points[0].settled[0].updated_at_ms, 7u);
       }},
      {"merge point as array", body(R"(,"merge_points":[["p",1]])"), Expect::Ok, nullptr},
      {"settled element object",
       body(R"(,"merge_points":[{"peer":"p","at_ms":1,"settled":[{"id":")" + id +
            R"(","at":7}]}])"),
       Expect::ReadFails, nullptr},
      {"settled triple",
       body(R"(,"merge_points":[{"peer":"p","at_ms":1,"settled":[[")" + id + R"(",7,8]]}])"),
       Expect::ReadFails, nullptr},
      {"settled single",
       body(R"(,"merge_points":[{"peer":"p","at_ms":1,"settled":[[")" + id + R"("]]}])"),
       Expect::ReadFails, nullptr},
      {"settled number 1.0",
       body(R"(,"merge_points":[{"peer":"p","at_ms":1,"settled":[[")" + id + R"(",1.0]]}])"),
       Expect::ReadFails, nullptr},
      // Audit checkpoint and 32-byte values.
      {"checkpoint as array", body(R"(,"audit_checkpoint":[0,)" + z + "," + z + "]"), Expect::Ok,
       nullptr},
      {"checkpoint head 31",
       body(R"(,"audit_checkpoint":{"sequence":0,"head":)" + numbers(31, 0) + R"(,"mac":)" + z +
            "}"),
       Expect::ReadFails, nullptr},
      {"checkpoint head 33",
       body(R"(,"audit_checkpoint":{"sequence":0,"head":)" + numbers(33, 0) + R"(,"mac":)" + z +
            "}"),
       Expect::ReadFails, nullptr},
      {"checkpoint head 256",
       body(R"(,"audit_checkpoint":{"sequence":0,"head":)" + numbers(32, 256) + R"(,"mac":)" + z +
            "}"),
       Expect::ReadFails, nullptr},
      {"checkpoint head -1",
       body(R"(,"audit_checkpoint":{"sequence":0,"head":)" + numbers(32, -1) + R"(,"mac":)" + z +
            "}"),
       Expect::ReadFails, nullptr},
      {"checkpoint head hex",
       body(R"(,"audit_checkpoint":{"sequence":0,"head":")" + std::string(64, '0') + R"(","mac":)" +
            z + "}"),
       Expect::ReadFails, nullptr},
      {"checkpoint head 255s",
       body(R"(,"audit_checkpoint":{"sequence":3,"head":)" + numbers(32, 255) + R"(,"mac":)" + z +
            "}"),
       Expect::Ok,
       [](const VaultDocument& d, const std::string&) {
         EXPECT_EQ(d.audit_checkpoint.sequence, 3u);
         EXPECT_EQ(d.audit_checkpoint.head[31], 255);
       }},
      // AI state (the rest is in ai_test).
      {"ai unknown key",
       R"({"format_version":14,"display_name":"v","records":[],)"
       R"("ai":{"connections":[],"extra":1},"audit":[]})",
       Expect::ReadFails, nullptr},
      {"ai null", R"({"format_version":14,"display_name":"v","records":[],"ai":null,"audit":[]})",
       Expect::ReadFails, nullptr},
      {"ai as [[]]",
       R"({"format_version":14,"display_name":"v","records":[],"ai":[[]],"audit":[]})", Expect::Ok,
       nullptr},
      // Records read only from objects.
      {"record as array",
       R"({"format_version":14,"display_name":"v","records":[[")" + id +
           R"(","r",[]]],"ai":{"connections":[]},"audit":[]})",
       Expect::ReadFails, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed =
        json::parse(c.text, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast});
    if (c.expect == Expect::ParseFails) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    auto doc = read_vault_document(*parsed);
    if (c.expect == Expect::ReadFails) {
      EXPECT_FALSE(doc.has_value());
      if (!doc.has_value()) {
        EXPECT_FALSE(doc.error().message.empty());
      }
      continue;
    }
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const std::string out = written(*doc);
    if (c.check) c.check(*doc, out);
    // Whatever was accepted writes a text that reads back to the same text.
    auto again = read_document_text(out);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(written(*again), out);
  }
}

TEST(DocumentJson, RepeatedKeysAreRefusedByTheStrictParse) {
  EXPECT_FALSE(json::parse(body(R"(,"epoch":2,"epoch":3)")).has_value());
}

TEST(DocumentJson, CopiesShareBlobLocationAndKeepEverythingElse) {
  auto doc = read_document_text(test::read_fixture("documents/unknown_keys.json"));
  ASSERT_TRUE(doc.has_value());
  auto& attachment = *doc->records[0].fields[1].attachment;
  EXPECT_EQ(attachment.blob.location, nullptr);
  attachment.blob.location = std::make_shared<const std::filesystem::path>("/x/a.bin");
  doc->audit_key.data()[0] = 7;
  const VaultDocument copy = *doc;
  EXPECT_EQ(copy.records[0].fields[1].attachment->blob.location.get(),
            attachment.blob.location.get());
  EXPECT_EQ(written(copy), written(*doc));
  EXPECT_EQ(copy.audit_key.data()[0], 7);
}

// ---- Secrets are wiped when a document is released ----------------------------------------

constexpr std::string_view kNeedle = "wipe-needle-8a2f3c71";  // 20 bytes
constexpr std::string_view kShortNeedle = "sso-k3y";          // fits inside a string object

constexpr char kZeroBytes[32] = {};
constexpr std::string_view kZero32(kZeroBytes, 32);

SecretString byte_array_text(std::string_view bytes) {
  SecretString s = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) s += ',';
    const auto n = static_cast<unsigned char>(bytes[i]);
    char digits[4];
    const int len = std::snprintf(digits, sizeof digits, "%u", n);
    s.append(digits, static_cast<std::size_t>(len));
  }
  s += ']';
  return s;
}

// A body that carries the needle as a field value, icon bytes, attachment key, a kept unknown
// value (long and short) and, separately, the audit key set after reading.
SecretString secret_body() {
  SecretString key_bytes(kNeedle.begin(), kNeedle.end());
  key_bytes.append(32 - kNeedle.size(), 'k');
  SecretString b =
      R"({"format_version":14,"display_name":"v","ai":{"connections":[]},"audit":[],"records":[)"
      R"({"id":"00000001-0000-4000-8000-000000000001","label":"r","fields":[)"
      R"({"handle":"00000002-0000-4000-8000-000000000002","label":"f","kind":"text","value":)";
  b += byte_array_text(kNeedle);
  b += R"(,"extra_long":")";
  b += kNeedle;
  b += R"(","extra_short":")";
  b += kShortNeedle;
  b += R"("},{"handle":"00000003-0000-4000-8000-000000000003","label":"g","kind":"file",)"
       R"("attachment":{"blob":{"id":"00000004-0000-4000-8000-000000000004","bytes":1,"digest":)";
  b += byte_array_text(kZero32);
  b += R"(},"key":)";
  b += byte_array_text(key_bytes);
  b += R"(,"plaintext_bytes":1,"plaintext_digest":)";
  b += byte_array_text(kZero32);
  b += R"(}}],"icon":{"media_type":"image/png","bytes":)";
  b += byte_array_text(kNeedle);
  b += "}}]}";
  return b;
}

// Parses, reads, clones and writes a document, then releases all of it while the probe
// watches freed memory for `needle`.
int hits_after_release(std::string_view needle) {
  tamberlyn::test::FreeProbe probe(needle);
  {
    auto body = std::make_unique<SecretString>(secret_body());
    auto parsed =
        json::parse(*body, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast});
    if (!parsed) return -1;
    auto doc = read_vault_document(*parsed);
    if (!doc) return -1;
    auto held = std::make_unique<VaultDocument>(std::move(*doc));
    std::copy(kNeedle.begin(), kNeedle.end(), held->audit_key.data());
    auto copy = std::make_unique<VaultDocument>(*held);
    SecretString text = write_vault_document_json(*copy);
    if (text.empty()) return -1;
  }
  return probe.hits();
}

TEST(DocumentSecrets, ReleasedDocumentLeavesNoSecretInFreedMemory) {
  EXPECT_EQ(hits_after_release(kNeedle), 0);
  EXPECT_EQ(hits_after_release(kShortNeedle), 0);
  // The value's JSON text form, as it stood in the parse buffer and the written body.
  const SecretString as_text = byte_array_text(kNeedle.substr(0, 12));
  EXPECT_EQ(hits_after_release(std::string_view(as_text).substr(1)), 0);
}

}  // namespace
}  // namespace tamberlyn::vault
