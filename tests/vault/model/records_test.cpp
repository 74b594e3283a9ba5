#include "vault/model/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "vault/model/body_helpers.h"

namespace tamberlyn::vault {
namespace {

using test::parse_keep_last;
using test::write_with;

constexpr std::string_view kHandle = "00000002-0000-4000-8000-000000000002";
constexpr std::string_view kRevision = "00000003-0000-4000-8000-000000000003";

using test::numbers;

// A field object with the required members and `more` members (each starting with a comma).
std::string field(std::string_view more = "") {
  return R"({"handle":")" + std::string(kHandle) + R"(","label":"f","kind":"text")" +
         std::string(more) + "}";
}

// A record object holding `fields` (an array text) and `more` members.
std::string record(std::string_view fields = "[]", std::string_view more = "") {
  return R"({"id":"00000001-0000-4000-8000-000000000001","label":"r","fields":)" +
         std::string(fields) + std::string(more) + "}";
}

ReadResult<VaultRecord> read_record_text(std::string_view text) {
  return read_vault_record(parse_keep_last(text));
}

std::string written(const VaultRecord& r) {
  return write_with([&](json::Writer& out) { write_vault_record_json(out, r); });
}

std::string written(const SecretField& f) {
  return write_with([&](json::Writer& out) { write_secret_field_json(out, f); });
}

ReadResult<SecretField> read_field_text(std::string_view more) {
  return read_secret_field(parse_keep_last(field(more)));
}

std::string attachment_text(std::string_view digest) {
  const std::string d32 = numbers(32, 1);
  return R"({"blob":{"id":"00000004-0000-4000-8000-000000000004","bytes":43,"digest":)" + d32 +
         R"(},"key":)" + d32 + R"(,"plaintext_bytes":3,"plaintext_digest":)" + std::string(digest) +
         "}";
}

TEST(RecordJson, DefaultsAreLeftOutButAlwaysWrittenMembersStay) {
  const std::string text =
      R"({"id":"00000001-0000-4000-8000-000000000001","label":"r","standalone":false,)"
      R"("expanded":false,"updated_at_ms":0,"folder_id":null,"icon":null,"fields":[)" +
      field(
          R"(,"revision":")" + std::string(kRevision) +
          R"(","management_slot":0,"description":"","input_kind":"text","ai_enabled":false,)"
          R"("updated_at_ms":0,"access_count":0,"value":[],"media_type":null,"attachment":null)") +
      "]}";
  auto r = read_record_text(text);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(written(*r),
            R"({"id":"00000001-0000-4000-8000-000000000001","label":"r","fields":[)"
            R"({"handle":"00000002-0000-4000-8000-000000000002","management_slot":0,)"
            R"("revision":"00000003-0000-4000-8000-000000000003","label":"f","description":"",)"
            R"("kind":"text","ai_enabled":false,"ai_value_shared":false}]})");
}

TEST(RecordJson, EveryMemberIsWrittenInTableOrder) {
  const std::string d32 = numbers(32, 1);
  const std::string text =
      R"({"id":"00000001-0000-4000-8000-000000000001","label":"r",)"
      R"("folder_id":"00000009-0000-4000-8000-000000000009","standalone":true,"fields":[)"
      R"({"handle":"00000002-0000-4000-8000-000000000002","management_slot":4,)"
      R"("revision":"00000003-0000-4000-8000-000000000003","label":"f","description":"d",)"
      R"("kind":"file","input_kind":"password","media_type":"application/pdf","ai_enabled":true,)"
      R"("ai_value_shared":true,"updated_at_ms":5,"access_count":6,"value":[1,2],"attachment":)" +
      attachment_text(d32) +
      R"(}],"icon":{"media_type":"image/png","bytes":[9]},"expanded":true,"updated_at_ms":7})";
  auto r = read_record_text(text);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(written(*r), text);
}

TEST(RecordJson, UnknownMembersAreKeptAtTheirPlace) {
  // In a field after access_count (or whatever precedes it when that is left out), before value.
  auto f = read_field_text(R"(,"note":"n","value":[1],"access_count":2)");
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(written(*f).ends_with(R"("access_count":2,"note":"n","value":[1]})"));
  f = read_field_text(R"(,"note":{"z":1,"a":[true]},"zz":null)");
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(
      written(*f).ends_with(R"("ai_value_shared":false,"note":{"a":[true],"z":1},"zz":null})"));

  // In a record after updated_at_ms, or after expanded when that is the last written.
  auto r = read_record_text(record("[]", R"(,"pinned":1,"updated_at_ms":3)"));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(written(*r).ends_with(R"("updated_at_ms":3,"pinned":1})"));
  r = read_record_text(record("[]", R"(,"pinned":1,"expanded":true)"));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(written(*r).ends_with(R"("expanded":true,"pinned":1})"));
}

TEST(RecordJson, DestinationIsReadAndDropped) {
  for (const std::string_view dest : {R"("x")", R"({"a":1})", "null"}) {
    SCOPED_TRACE(dest);
    auto f = read_field_text(R"(,"destination":)" + std::string(dest));
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->extra_fields.empty());
    EXPECT_EQ(written(*f).find("destination"), std::string::npos);
  }
}

TEST(RecordJson, MissingRevisionGetsAFreshRandomOneAtEachRead) {
  const std::string text = record("[" + field() + "]");
  auto a = read_record_text(text);
  auto b = read_record_text(text);
  ASSERT_TRUE(a.has_value() && b.has_value());
  const Uuid ra = a->fields[0].revision;
  EXPECT_EQ(ra.version(), 4u);
  EXPECT_NE(ra, b->fields[0].revision);
  EXPECT_FALSE(ra.is_nil());
}

enum class Expect { Ok, Fails };

struct FieldCase {
  std::string name;
  std::string more;  // added to a minimal field
  Expect expect;
  std::function<void(const SecretField&)> check;
};

TEST(RecordJson, FieldReaderRefusalsAndAcceptances) {
  const std::string d32 = numbers(32, 1);
  const std::vector<FieldCase> cases = {
      {"value as a string", R"(,"value":"abc")", Expect::Fails, nullptr},
      {"value with 256", R"(,"value":[1,256])", Expect::Fails, nullptr},
      {"value with -1", R"(,"value":[-1])", Expect::Fails, nullptr},
      {"value with 1.0", R"(,"value":[1.0])", Expect::Fails, nullptr},
      {"value null", R"(,"value":null)", Expect::Fails, nullptr},
      {"value bytes", R"(,"value":[0,255,7])", Expect::Ok,
       [](const SecretField& f) {
         EXPECT_EQ(f.value, (ZeroizingVector{0, 255, 7}));
       }},
      {"kind image", R"(,"kind":"image")", Expect::Ok,
       [](const SecretField& f) { EXPECT_EQ(f.kind, FieldKind::Image); }},
      {"kind {image:null}", R"(,"kind":{"image":null})", Expect::Ok,
       [](const SecretField& f) { EXPECT_EQ(f.kind, FieldKind::Image); }},
      {"kind Image", R"(,"kind":"Image")", Expect::Fails, nullptr},
      {"kind {image:1}", R"(,"kind":{"image":1})", Expect::Fails, nullptr},
      {"kind two members", R"(,"kind":{"image":null,"file":null})", Expect::Fails, nullptr},
      {"kind empty object", R"(,"kind":{})", Expect::Fails, nullptr},
      {"kind null", R"(,"kind":null)", Expect::Fails, nullptr},
      {"input_kind api_key", R"(,"input_kind":{"api_key":null})", Expect::Ok,
       [](const SecretField& f) { EXPECT_EQ(f.input_kind, InputKind::ApiKey); }},
      {"input_kind unknown", R"(,"input_kind":"secret")", Expect::Fails, nullptr},
      {"management_slot 1.0", R"(,"management_slot":1.0)", Expect::Fails, nullptr},
      {"ai_enabled as string", R"(,"ai_enabled":"true")", Expect::Fails, nullptr},
      {"ai_enabled null", R"(,"ai_enabled":null)", Expect::Fails, nullptr},
      {"description null", R"(,"description":null)", Expect::Fails, nullptr},
      {"label null", R"(,"label":null)", Expect::Fails, nullptr},
      {"media_type null", R"(,"media_type":null)", Expect::Ok,
       [](const SecretField& f) { EXPECT_FALSE(f.media_type.has_value()); }},
      {"revision upper case", R"(,"revision":"00000003-0000-4000-8000-00000000000F")", Expect::Ok,
       [](const SecretField& f) {
         EXPECT_EQ(f.revision, *Uuid::parse("00000003-0000-4000-8000-00000000000f"));
       }},
      {"handle as 16 numbers", R"(,"handle":)" + numbers(16, 0), Expect::Fails, nullptr},
      {"attachment digest 31", R"(,"attachment":)" + attachment_text(numbers(31, 1)), Expect::Fails,
       nullptr},
      {"attachment digest 33", R"(,"attachment":)" + attachment_text(numbers(33, 1)), Expect::Fails,
       nullptr},
      {"attachment object", R"(,"attachment":)" + attachment_text(d32), Expect::Ok,
       [](const SecretField& f) {
         ASSERT_TRUE(f.attachment.has_value());
         EXPECT_EQ(f.attachment->blob.bytes, 43u);
         EXPECT_EQ(f.attachment->plaintext_bytes, 3u);
         EXPECT_EQ(f.attachment->key.data()[31], 1);
       }},
      {"attachment as array",
       R"(,"attachment":[["00000004-0000-4000-8000-000000000004",43,)" + d32 + "]," + d32 + ",3," +
           d32 + "]",
       Expect::Ok, [](const SecretField& f) { EXPECT_TRUE(f.attachment.has_value()); }},
      {"attachment array of 3",
       R"(,"attachment":[["00000004-0000-4000-8000-000000000004",43,)" + d32 + "]," + d32 + ",3]",
       Expect::Fails, nullptr},
      {"attachment without key",
       R"(,"attachment":{"blob":["00000004-0000-4000-8000-000000000004",43,)" + d32 +
           R"(],"plaintext_bytes":3,"plaintext_digest":)" + d32 + "}",
       Expect::Fails, nullptr},
      {"attachment key as hex",
       R"(,"attachment":{"blob":["00000004-0000-4000-8000-000000000004",43,)" + d32 +
           R"(],"key":")" + std::string(64, 'a') + R"(","plaintext_bytes":3,"plaintext_digest":)" +
           d32 + "}",
       Expect::Fails, nullptr},
      {"blob with extra member",
       R"(,"attachment":{"blob":{"id":"00000004-0000-4000-8000-000000000004",)"
       R"("bytes":43,"digest":)" +
           d32 + R"(,"path":"x"},"key":)" + d32 + R"(,"plaintext_bytes":3,"plaintext_digest":)" +
           d32 + "}",
       Expect::Ok, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = read_field_text(c.more);
    if (c.expect == Expect::Fails) {
      EXPECT_FALSE(f.has_value());
      continue;
    }
    ASSERT_TRUE(f.has_value()) << f.error().message;
    if (c.check) c.check(*f);
    const std::string out = written(*f);
    auto again = read_secret_field(parse_keep_last(out));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(written(*again), out);
  }
}

struct RecordCase {
  std::string name;
  std::string text;
  Expect expect;
  std::function<void(const VaultRecord&)> check;
};

TEST(RecordJson, RecordReaderRefusalsAndAcceptances) {
  const std::vector<RecordCase> cases = {
      {"record as array", R"(["00000001-0000-4000-8000-000000000001","r",[]])", Expect::Fails,
       nullptr},
      {"no id", R"({"label":"r","fields":[]})", Expect::Fails, nullptr},
      {"no label", R"({"id":"00000001-0000-4000-8000-000000000001","fields":[]})", Expect::Fails,
       nullptr},
      {"no fields", R"({"id":"00000001-0000-4000-8000-000000000001","label":"r"})", Expect::Fails,
       nullptr},
      {"fields null", record("null"), Expect::Fails, nullptr},
      {"empty fields", record("[]"), Expect::Ok,
       [](const VaultRecord& r) { EXPECT_TRUE(r.fields.empty()); }},
      {"field as array", record(R"([[")" + std::string(kHandle) + R"(","f","text"]])"),
       Expect::Fails, nullptr},
      {"field without handle", record(R"([{"label":"f","kind":"text"}])"), Expect::Fails, nullptr},
      {"field without label",
       record(R"([{"handle":")" + std::string(kHandle) + R"(","kind":"text"}])"), Expect::Fails,
       nullptr},
      {"field without kind",
       record(R"([{"handle":")" + std::string(kHandle) + R"(","label":"f"}])"), Expect::Fails,
       nullptr},
      {"folder_id null", record("[]", R"(,"folder_id":null)"), Expect::Ok,
       [](const VaultRecord& r) { EXPECT_FALSE(r.folder_id.has_value()); }},
      {"folder_id malformed", record("[]", R"(,"folder_id":"x")"), Expect::Fails, nullptr},
      {"standalone 1", record("[]", R"(,"standalone":1)"), Expect::Fails, nullptr},
      {"icon as pair", record("[]", R"(,"icon":["image/png",[1,2]])"), Expect::Ok,
       [](const VaultRecord& r) {
         ASSERT_TRUE(r.icon.has_value());
         EXPECT_EQ(r.icon->media_type, "image/png");
         EXPECT_EQ(r.icon->bytes, (ZeroizingVector{1, 2}));
       }},
      {"icon as one element", record("[]", R"(,"icon":["image/png"])"), Expect::Fails, nullptr},
      {"icon as three elements", record("[]", R"(,"icon":["image/png",[1],1])"), Expect::Fails,
       nullptr},
      {"icon with extra member dropped",
       record("[]", R"(,"icon":{"media_type":"image/png","bytes":[1],"w":3})"), Expect::Ok,
       [](const VaultRecord& r) {
         EXPECT_EQ(written(r).find("\"w\""), std::string::npos);
         EXPECT_TRUE(r.extra_fields.empty());
       }},
      {"icon without bytes", record("[]", R"(,"icon":{"media_type":"image/png"})"), Expect::Fails,
       nullptr},
      {"icon bytes as string", record("[]", R"(,"icon":{"media_type":"image/png","bytes":"AQI="})"),
       Expect::Fails, nullptr},
      {"updated_at_ms negative", record("[]", R"(,"updated_at_ms":-5)"), Expect::Fails, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_record_text(c.text);
    if (c.expect == Expect::Fails) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    if (c.check) c.check(*r);
  }
  // The two forms of an icon read the same.
  auto pair = read_record_text(record("[]", R"(,"icon":["image/png",[1,2]])"));
  auto object =
      read_record_text(record("[]", R"(,"icon":{"bytes":[1,2],"media_type":"image/png"})"));
  ASSERT_TRUE(pair.has_value() && object.has_value());
  EXPECT_EQ(written(*pair), written(*object));
}

TEST(RecordJson, KindNamesAreExact) {
  EXPECT_EQ(match_field_kind_name("file").value(), FieldKind::File);
  EXPECT_EQ(match_input_kind_name("date").value(), InputKind::Date);
  EXPECT_FALSE(match_field_kind_name("File").has_value());
  EXPECT_FALSE(match_input_kind_name("apikey").has_value());
  EXPECT_EQ(write_with([](json::Writer& out) {
              out.begin_object();
              write_field_kind_field(out, FieldKind::Image);
              write_input_kind_field(out, InputKind::ApiKey);
              out.end_object();
            }),
            R"({"kind":"image","input_kind":"api_key"})");
}

TEST(RecordJson, BlobWritesItsThreeMembersAndCopiesShareTheLocation) {
  Blob blob;
  blob.id = *Uuid::parse("00000004-0000-4000-8000-000000000004");
  blob.bytes = 43;
  blob.digest[0] = 255;
  blob.location = std::make_shared<const std::filesystem::path>("/v/attachments/x.bin");
  std::string expected = R"({"id":"00000004-0000-4000-8000-000000000004","bytes":43,"digest":[255)";
  for (int i = 1; i < 32; ++i) expected += ",0";
  expected += "]}";
  EXPECT_EQ(write_with([&](json::Writer& out) { write_blob_json(out, blob); }), expected);
  const Blob copy = blob;
  EXPECT_EQ(copy.location.get(), blob.location.get());
  auto back = read_blob(parse_keep_last(expected));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->location, nullptr);
  EXPECT_EQ(crypto::hex_lower(back->digest), crypto::hex_lower(blob.digest));
}

SecretField inline_field(std::string_view value) {
  SecretField f;
  f.value.assign(value.begin(), value.end());
  return f;
}

SecretField attached_field(std::uint64_t length, const Digest32& digest, std::uint8_t blob_byte) {
  SecretField f;
  Attachment a;
  a.plaintext_bytes = length;
  a.plaintext_digest = digest;
  a.blob.id.bytes[0] = blob_byte;
  a.key.data()[0] = blob_byte;
  f.attachment = a;
  return f;
}

TEST(FieldValues, EqualityFollowsInlineValuesAndAttachmentDigests) {
  const Digest32 abc = crypto::sha256(as_bytes("abc"));
  Digest32 other = abc;
  other[31] ^= 1;
  EXPECT_TRUE(field_values_equal(inline_field("abc"), inline_field("abc")));
  EXPECT_FALSE(field_values_equal(inline_field("abc"), inline_field("abd")));
  EXPECT_FALSE(field_values_equal(inline_field("abc"), inline_field("abcd")));
  EXPECT_TRUE(field_values_equal(inline_field(""), inline_field("")));
  // Inline against attachment, in either order.
  EXPECT_TRUE(field_values_equal(inline_field("abc"), attached_field(3, abc, 1)));
  EXPECT_TRUE(field_values_equal(attached_field(3, abc, 1), inline_field("abc")));
  EXPECT_FALSE(field_values_equal(inline_field("abd"), attached_field(3, abc, 1)));
  EXPECT_FALSE(field_values_equal(inline_field("abc"), attached_field(4, abc, 1)));
  // Two attachments: blobs and keys do not count, length and digest do.
  EXPECT_TRUE(field_values_equal(attached_field(3, abc, 1), attached_field(3, abc, 2)));
  EXPECT_FALSE(field_values_equal(attached_field(3, abc, 1), attached_field(3, other, 1)));
  EXPECT_FALSE(field_values_equal(attached_field(3, abc, 1), attached_field(4, abc, 1)));
  EXPECT_TRUE(attachment_matches_value(*attached_field(3, abc, 1).attachment, as_bytes("abc")));
  EXPECT_FALSE(attachment_matches_value(*attached_field(2, abc, 1).attachment, as_bytes("ab")));
}

TEST(ExtraFieldsTest, KeepsKeysInByteOrderAndReplacesRepeats) {
  ExtraFields e;
  e.set_json("b", SecretString("1"));
  e.set_json("a", SecretString("2"));
  e.set_json("\xc3\xa9", SecretString("3"));  // non-ASCII sorts after ASCII
  e.set_json("a", SecretString("4"));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e.entries()[0].key, "a");
  EXPECT_EQ(std::string_view(e.entries()[0].json), "4");
  EXPECT_EQ(e.entries()[1].key, "b");
  EXPECT_EQ(e.entries()[2].key, "\xc3\xa9");
  ExtraFields copy = e;
  EXPECT_EQ(copy, e);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(e.find("zz"), nullptr);
}

}  // namespace
}  // namespace tamberlyn::vault
