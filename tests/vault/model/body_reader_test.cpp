#include "vault/model/body_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "vault/model/decode.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {
namespace {

std::string body_fixture(const std::string& name) {
  std::ifstream in(std::string(TAMBERLYN_FIXTURES_DIR) + "/bodies/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const VaultDocument& document) {
  const SecretString text = write_vault_document_json(document);
  return std::string(text.data(), text.size());
}

// A current body around one record whose text is `record`.
std::string body_with_record(std::string_view record) {
  std::string s = R"({"format_version":14,"display_name":"v","records":[)";
  s += record;
  s += R"(],"ai":{"connections":[]},"audit":[]})";
  return s;
}

// A field with the members the writer always gives, then `more` (a leading comma included).
std::string field_with(std::string_view more) {
  std::string s =
      R"({"handle":"0f000000-0000-4000-8000-000000000001","management_slot":1,)"
      R"("revision":"e0000000-0000-4000-8000-000000000051","label":"L","description":"",)"
      R"("kind":"text","ai_enabled":false,"ai_value_shared":false)";
  s += more;
  s += "}";
  return s;
}

std::string record_with_field(std::string_view field, std::string_view more = "") {
  std::string s = R"({"id":"11111111-1111-4111-8111-111111111111","label":"r","fields":[)";
  s += field;
  s += "]";
  s += more;
  s += "}";
  return s;
}

// The fast reader either leaves the body or gives what the generic decoder gives; and the
// decoder that combines them answers as the generic one does, error kind included.
void expect_same_as_generic(const std::string& text, bool taken) {
  const auto bytes = as_bytes(text);
  auto generic = decode_vault_body_generic(bytes);
  auto fast = read_current_vault_body(bytes);
  EXPECT_EQ(fast.has_value(), taken) << text.substr(0, 200);
  if (fast) {
    ASSERT_TRUE(generic.has_value()) << text.substr(0, 200);
    EXPECT_EQ(text_of(fast->document), text_of(generic->document));
    EXPECT_FALSE(fast->upgraded);
    EXPECT_EQ(fast->stored_version, 14u);
  }
  // Read in parts on several threads wherever later starts are found: the same answer.
  for (const std::size_t threads : {2, 3, 4}) {
    auto split = read_current_vault_body(bytes, 0, threads);
    ASSERT_EQ(split.has_value(), fast.has_value()) << threads << " " << text.substr(0, 200);
    if (split) {
      EXPECT_EQ(text_of(split->document), text_of(fast->document)) << threads;
    }
  }
  auto combined = decode_vault_body(bytes);
  ASSERT_EQ(combined.has_value(), generic.has_value()) << text.substr(0, 200);
  if (!combined) {
    EXPECT_EQ(combined.error().kind(), generic.error().kind()) << text.substr(0, 200);
  }
}

TEST(ReadCurrentVaultBody, TakesCurrentBodiesWithTheGenericResult) {
  const std::string cases[] = {
      body_fixture("v14.json"),
      R"({"format_version":14,"display_name":"","records":[],"ai":{"connections":[]},"audit":[]})",
      // Blanks everywhere JSON allows them.
      " \n{ \"format_version\" : 14 ,\"display_name\":\"v\",\"records\" :\t[ " +
          record_with_field(field_with(R"(, "value" : [ 0 , 7,255 ] )"), R"( , "expanded" : true )") +
          " ] ,\"ai\":{\"connections\":[]},\"audit\":[]}\r\n",
      // Escapes and non-ASCII text in labels, keys spelt with escapes, media type null.
      body_with_record(
          R"({"id":"11111111-1111-4111-8111-111111111111","label":"\u00e9t\u00e9 금고","fields":[)" +
          field_with(R"(,"media_type":null,"\u0076alue":[1],"note":"\ud83d\ude00 \"q\" 키")") +
          "]}"),
      // Unknown members of fields and records are kept, the old destination is dropped, a
      // record's unknown "value" is kept like any other member.
      body_with_record(record_with_field(
          field_with(R"(,"destination":{"x":[1,2]},"later":{"b":[-1,2.5,null],"a":1})"),
          R"(,"value":[1,2],"z":[],"icon":{"media_type":"image/png","bytes":[1,2]})")),
      body_with_record(record_with_field(field_with(R"(,"value":[])"))),
      body_with_record(record_with_field(field_with(R"(,"input_kind":"api_key","access_count":0)"))),
      body_with_record(record_with_field(field_with(R"(,"attachment":null)"), R"(,"folder_id":null)")),
      // The deepest member a field may hold: 122 levels under the field's 5.
      body_with_record(record_with_field(field_with(
          ",\"deep\":" + std::string(122, '[') + std::string(122, ']')))),
      // What looks like the start of a record inside a later record's member, where a second
      // thread would begin reading.
      body_with_record(record_with_field(field_with("")) + "," +
                       record_with_field(field_with(""), R"(,"z":[{},{"id":"q"}])")),
      // Records before the version: member order is free.
      R"({"records":[],"display_name":"v","format_version":14,"ai":{"connections":[]},"audit":[]})",
  };
  for (const auto& text : cases) expect_same_as_generic(text, true);
}

TEST(ReadCurrentVaultBody, LeavesEverythingElseToTheGenericDecoder) {
  const std::string cases[] = {
      // Older versions are rewritten on the generic value.
      body_fixture("v13.json"),
      body_fixture("v7.json"),
      // Repeated keys: the last value counts, which the generic reader settles.
      body_with_record(record_with_field(field_with(R"(,"label":"again")"))),
      body_with_record(record_with_field(field_with(R"(,"label":5,"label":"x")"))),
      R"({"format_version":14,"display_name":"v","records":[],"records":[],"ai":{"connections":[]},"audit":[]})",
      // A field without revision gets a random one.
      body_with_record(record_with_field(
          R"({"handle":"0f000000-0000-4000-8000-000000000001","label":"L","kind":"text"})")),
      // Faults of every kind.
      body_with_record(record_with_field(field_with(R"(,"value":[256])"))),
      body_with_record(record_with_field(field_with(R"(,"value":[01])"))),
      body_with_record(record_with_field(field_with(R"(,"value":[1.0])"))),
      body_with_record(record_with_field(field_with(R"(,"value":[-0])"))),
      body_with_record(record_with_field(field_with(R"(,"value":"AAEC")"))),
      body_with_record(record_with_field(field_with(R"(,"updated_at_ms":18446744073709551616)"))),
      body_with_record(record_with_field(field_with(R"(,"updated_at_ms":1e3)"))),
      body_with_record(record_with_field(field_with(R"(,"kind":"Text")"))),
      body_with_record(record_with_field(field_with(R"(,"x":"\ud800")"))),
      body_with_record(record_with_field(field_with(",\"x\":\"\xc3\x28\""))),
      body_with_record(record_with_field(
          field_with(",\"deep\":" + std::string(123, '[') + std::string(123, ']')))),
      body_with_record(R"({"id":"11111111-1111-4111-8111-111111111111","label":"r"})"),
      // A fault in the last of several records, where a second thread reads.
      body_with_record(record_with_field(field_with("")) + "," + record_with_field(field_with("")) +
                       "," + record_with_field(field_with(R"(,"value":[256])"))),
      body_with_record(record_with_field(field_with(""), R"(,"icon":{"media_type":1})")),
      body_with_record(record_with_field(field_with(""))) + ",",
      body_with_record(record_with_field(field_with(""))).substr(0, 120),
      R"({"format_version":14,"display_name":"v","records":[],"ai":{"connections":[]}})",
      "[]",
      "",
  };
  for (const auto& text : cases) expect_same_as_generic(text, false);
}

// Twelve records, so that every part of a four-part read holds some.
std::string body_of_twelve(std::size_t faulty, std::string_view fault) {
  std::string records;
  for (std::size_t i = 0; i < 12; ++i) {
    if (i > 0) records += ",";
    const std::string value = i == faulty ? std::string(fault) : R"(,"value":[1,2,3])";
    // What looks like a record start, inside every third record's member.
    records += record_with_field(field_with(value), i % 3 == 1 ? R"(,"z":[{},{"id":"q"}])" : "");
  }
  return body_with_record(records);
}

TEST(ReadCurrentVaultBody, AFaultInAnyPartIsFoundOnAnyNumberOfThreads) {
  expect_same_as_generic(body_of_twelve(12, ""), true);
  const std::string_view faults[] = {
      R"(,"value":[256])",
      R"(,"label":"again")",  // a repeat: the generic decoder decides
      R"(,"value":[1,]])",
  };
  for (const auto fault : faults) {
    for (std::size_t faulty = 0; faulty < 12; ++faulty) {
      SCOPED_TRACE(testing::Message() << fault << " in record " << faulty);
      expect_same_as_generic(body_of_twelve(faulty, fault), false);
    }
  }
}

TEST(ReadCurrentVaultBody, WrittenDocumentsReadBackWhole) {
  VaultDocument document;
  document.display_name = "금고";
  for (int r = 0; r < 30; ++r) {
    VaultRecord record;
    record.id = Uuid::v4();
    record.label = "record \"" + std::to_string(r) + "\"\n";
    for (int f = 0; f < 7; ++f) {
      SecretField field;
      field.handle = Uuid::v4();
      field.revision = Uuid::v4();
      field.management_slot = static_cast<std::uint64_t>(r * 7 + f + 1);
      field.label = "F_" + std::to_string(f);
      field.description = f % 2 == 0 ? "설명" : "";
      field.updated_at_ms = static_cast<std::uint64_t>(f) * 1'000'000'007ULL;
      for (int i = 0; i < r * f; ++i) field.value.push_back(static_cast<std::uint8_t>(i * 37));
      record.fields.push_back(std::move(field));
    }
    document.records.push_back(std::move(record));
  }
  // Every member the writer can give a record or a field, so that one the fast reader does not
  // know shows as a difference.
  VaultRecord& full = document.records.front();
  full.folder_id = Uuid::v4();
  full.standalone = true;
  full.expanded = true;
  full.updated_at_ms = 42;
  full.icon = RecordIcon{"image/png", ZeroizingVector{1, 2, 3}};
  full.extra_fields.set_json("later", SecretString(R"({"a":[1,2.5]})"));
  SecretField& field = full.fields.front();
  field.kind = FieldKind::Image;
  field.input_kind = InputKind::Password;
  field.media_type = "image/png";
  field.ai_enabled = true;
  field.ai_value_shared = true;
  field.access_count = 9;
  field.extra_fields.set_json("zz", SecretString("null"));
  field.value.clear();
  Attachment attachment;
  attachment.blob.id = Uuid::v4();
  attachment.blob.bytes = 1040;
  attachment.blob.digest.fill(7);
  attachment.key.span()[0] = 1;
  attachment.plaintext_bytes = 1000;
  attachment.plaintext_digest.fill(9);
  field.attachment = std::move(attachment);
  const std::string text = text_of(document);
  auto fast = read_current_vault_body(as_bytes(text));
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(text_of(fast->document), text);
  expect_same_as_generic(text, true);
}

}  // namespace
}  // namespace tamberlyn::vault
