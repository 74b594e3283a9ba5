// The record and field rules on documents held in memory: label keys, unique record and field
// labels with their numbering, the field limits, unique handles and management slots, and the
// placement and audit entry of a new record.
#include "records/rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/model/validate.h"

namespace tamberlyn::records {
namespace {

using vault::AuditAction;
using vault::FieldKind;
using vault::VaultFolder;

std::string message_of(const VaultError& e) { return e.detail(); }

SecretField text(std::string label, std::string_view value = "v") {
  return new_secret_field(std::move(label), as_bytes(value));
}

SecretField media(FieldKind kind) {
  SecretField f = text("media");
  f.kind = kind;
  f.media_type = kind == FieldKind::Image ? "image/png" : "audio/ogg";
  f.value = ZeroizingVector{'O', 'g', 'g', 'S'};
  return f;
}

class RecordRules : public ::testing::Test {
 protected:
  RecordRules() {
    for (int i = 0; i < 2; ++i) {
      VaultFolder folder;
      folder.id = Uuid::v4();
      folder.name = "folder " + std::to_string(i);
      document_.folders.push_back(folder);
    }
  }
  const Uuid& folder(int i) const { return document_.folders[std::size_t(i)].id; }

  // A record straight into the document, as a stored vault would hold it.
  VaultRecord& put(std::string label, std::optional<Uuid> folder_id, bool standalone = false) {
    VaultRecord r;
    r.id = Uuid::v4();
    r.label = std::move(label);
    r.folder_id = folder_id;
    r.standalone = standalone;
    document_.records.push_back(std::move(r));
    return document_.records.back();
  }

  std::expected<Uuid, VaultError> create(std::string label, std::optional<Uuid> folder_id = {},
                                         std::vector<SecretField> fields = {}) {
    return create_named_record(document_, std::move(label), std::move(fields), folder_id);
  }

  VaultDocument document_;
};

TEST(LabelKey, TrimsWhiteSpaceAndMapsFullLowerCase) {
  EXPECT_EQ(label_key(" API KEY\u3000"), "api key");
  EXPECT_EQ(label_key("api key"), label_key("API Key"));
  // Capital sigma at the end of a word takes the final form.
  EXPECT_EQ(label_key("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(label_key("ÄRGER"), "ärger");
  EXPECT_EQ(label_key("은행"), "은행");
  EXPECT_EQ(numbered_label("  Bank  ", 2), "Bank (2)");
}

TEST_F(RecordRules, RecordLabelLimits) {
  EXPECT_TRUE(create(std::string(200, 'x')));
  auto long_label = create(std::string(201, 'x'));
  ASSERT_FALSE(long_label);
  EXPECT_EQ(message_of(long_label.error()), kRecordLabelMessage);
  EXPECT_EQ(message_of(create("  \t ").error()), kRecordLabelMessage);
  // 199 bytes of text inside blanks: the limit counts the blanks.
  EXPECT_EQ(message_of(create(" " + std::string(199, 'y') + " ").error()), kRecordLabelMessage);
  auto spaced = create("  Bank  ");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(document_.records.back().label, "  Bank  ");
}

TEST_F(RecordRules, ClashingLabelsAreNumberedFromTwo) {
  put("Bank", folder(0));
  ASSERT_TRUE(create("bank", folder(0)));
  EXPECT_EQ(document_.records.back().label, "bank (2)");
  ASSERT_TRUE(create("BANK ", folder(0)));
  EXPECT_EQ(document_.records.back().label, "BANK (3)");
  // With 'bank (2)' gone the number is free again.
  document_.records.erase(document_.records.begin() + 1);
  ASSERT_TRUE(create("Bank", folder(0)));
  EXPECT_EQ(document_.records.back().label, "Bank (2)");
}

TEST_F(RecordRules, LabelsClashOnlyWithinFolderAndKind) {
  put("Bank", folder(0), /*standalone=*/true);
  put("Bank", folder(1));
  ASSERT_TRUE(create("Bank", folder(0)));
  EXPECT_EQ(document_.records.back().label, "Bank");
  EXPECT_FALSE(record_label_taken(document_, "bank", folder(0), RecordKind::Grouped,
                                  document_.records.back().id));
  EXPECT_TRUE(record_label_taken(document_, "bank", folder(0), RecordKind::Standalone, {}));
  EXPECT_FALSE(record_label_taken(document_, "bank", std::nullopt, RecordKind::Standalone, {}));
}

TEST_F(RecordRules, NumberedLabelPastTheLimitIsRefused) {
  const std::string label(199, 'z');
  put(label, folder(0));
  auto numbered = make_unique_record_label(document_, label, folder(0), RecordKind::Grouped, {});
  ASSERT_FALSE(numbered);
  EXPECT_EQ(message_of(numbered.error()), kRecordLabelMessage);
  const std::size_t before = document_.records.size();
  EXPECT_FALSE(create(label, folder(0)));
  EXPECT_EQ(document_.records.size(), before);
}

TEST_F(RecordRules, FolderDefaultsToTheFirstAndMustExist) {
  ASSERT_TRUE(create("Mail"));
  EXPECT_EQ(document_.records.back().folder_id, folder(0));
  auto missing = create("Mail", Uuid::v4());
  ASSERT_FALSE(missing);
  EXPECT_EQ(message_of(missing.error()), kFolderNotFoundMessage);
  document_.folders.clear();
  ASSERT_TRUE(create("Loose"));
  EXPECT_FALSE(document_.records.back().folder_id);
}

TEST(FieldLabels, OnlyEarlierFieldsCount) {
  std::vector<SecretField> fields;
  fields.push_back(text("A"));
  fields.push_back(text("a"));
  fields.push_back(text("A (2)"));
  make_field_labels_unique(fields);
  EXPECT_EQ(fields[0].label, "A");
  EXPECT_EQ(fields[1].label, "a (2)");
  EXPECT_EQ(fields[2].label, "A (2) (2)");
}

TEST(RecordFields, CountsAndHandles) {
  std::vector<SecretField> fields;
  for (int i = 0; i < 120; ++i) fields.push_back(text("f"));
  EXPECT_TRUE(validate_record_fields(fields));
  fields.push_back(text("f"));
  EXPECT_EQ(message_of(validate_record_fields(fields).error()), kFieldCountMessage);

  // Images, files, or both: twenty pass, the twenty-first is refused.
  for (int mix = 0; mix < 3; ++mix) {
    std::vector<SecretField> media_fields;
    for (int i = 0; i < 20; ++i) {
      const bool image = mix == 0 || (mix == 2 && i % 2 == 0);
      media_fields.push_back(media(image ? FieldKind::Image : FieldKind::File));
    }
    EXPECT_TRUE(validate_record_fields(media_fields)) << mix;
    media_fields.push_back(media(FieldKind::File));
    EXPECT_EQ(message_of(validate_record_fields(media_fields).error()), kMediaCountMessage) << mix;
  }

  std::vector<SecretField> twins;
  twins.push_back(text("a"));
  twins.push_back(twins[0]);
  twins[1].label = "b";
  EXPECT_EQ(message_of(validate_record_fields(twins).error()), kDuplicateFieldMessage);
  // The model's field rule speaks for itself.
  std::vector<SecretField> number;
  number.push_back(text("n", "12a"));
  number[0].input_kind = vault::InputKind::Number;
  EXPECT_EQ(message_of(validate_record_fields(number).error()), vault::kFieldNumberMessage);
}

TEST_F(RecordRules, HandlesAreUniqueOverTheVault) {
  VaultRecord& existing = put("Old", folder(0));
  existing.fields.push_back(text("kept"));
  existing.fields.back().management_slot = 1;
  std::vector<SecretField> fields;
  fields.push_back(existing.fields.back());
  auto refused = create("New", folder(0), std::move(fields));
  ASSERT_FALSE(refused);
  EXPECT_EQ(message_of(refused.error()), kDuplicateFieldMessage);
}

TEST(ManagementSlots, NewFieldsTakeTheLowestFreeNumbers) {
  std::vector<VaultRecord> records(2);
  for (std::uint64_t slot : {1, 2, 5}) {
    records[0].fields.push_back(text("used"));
    records[0].fields.back().management_slot = slot;
  }
  records[0].fields.push_back(text("new"));
  records[1].fields.push_back(text("new"));
  records[1].fields.push_back(text("new"));
  assign_management_slots(records);
  EXPECT_EQ(records[0].fields[0].management_slot, 1u);
  EXPECT_EQ(records[0].fields[2].management_slot, 5u);
  EXPECT_EQ(records[0].fields[3].management_slot, 3u);
  EXPECT_EQ(records[1].fields[0].management_slot, 4u);
  EXPECT_EQ(records[1].fields[1].management_slot, 6u);
}

TEST_F(RecordRules, NewRecordGoesLastWithItsAuditEntry) {
  put("First", folder(0));
  std::vector<SecretField> fields;
  fields.push_back(text("Token", "a"));
  fields.push_back(text("token", "b"));
  auto id = create("Second", folder(1), std::move(fields));
  ASSERT_TRUE(id) << debug_vault_error(id.error());
  const VaultRecord& record = document_.records.back();
  EXPECT_EQ(record.id, *id);
  EXPECT_EQ(record.id.version(), 4u);
  EXPECT_FALSE(record.standalone);
  EXPECT_FALSE(record.expanded);
  EXPECT_FALSE(record.icon);
  EXPECT_GT(record.updated_at_ms, 0u);
  ASSERT_EQ(record.fields.size(), 2u);
  EXPECT_EQ(record.fields[1].label, "token (2)");
  EXPECT_EQ(record.fields[0].management_slot, 1u);
  EXPECT_EQ(record.fields[1].management_slot, 2u);
  ASSERT_FALSE(document_.audit.empty());
  EXPECT_EQ(document_.audit.back().action, AuditAction::Create);
  EXPECT_EQ(document_.audit.back().target_handle, id->to_string());
  EXPECT_EQ(document_.audit.back().result, "ok");
}

TEST(NewSecretField, IsAPlainTextField) {
  const SecretField f = new_secret_field("Label", as_bytes("value"));
  EXPECT_EQ(f.kind, FieldKind::Text);
  EXPECT_EQ(f.input_kind, vault::InputKind::Text);
  EXPECT_EQ(f.handle.version(), 4u);
  EXPECT_EQ(f.revision.version(), 4u);
  EXPECT_NE(f.handle, f.revision);
  EXPECT_EQ(f.management_slot, 0u);
  EXPECT_EQ(as_text(f.value), "value");
  EXPECT_FALSE(f.ai_enabled || f.ai_value_shared);
  EXPECT_FALSE(f.media_type || f.attachment);
  EXPECT_TRUE(f.description.empty());
}

}  // namespace
}  // namespace tamberlyn::records
