// The masked record views of a real vault and their JSON as the page reads it: no secret value
// leaves unless the user shared it with AI, and Python reads every member in order.
#include "vault/manager/record_views.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using test::bytes_of;
using test::text_field;

constexpr std::string_view kUnshared = "unshared-secret-0x5eed";
constexpr std::string_view kPassword = "hunter2-password-value";
constexpr std::string_view kShared = "shared-with-ai-value";
constexpr std::string_view kNotText = "image-bytes-never-shown";
constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 1, 2, 0xFF};

VaultDocument views_document() {
  VaultDocument document = test::sample_document();  // "Build server": user, token
  VaultRecord& record = document.records[0];
  record.icon = RecordIcon{"image/png", ZeroizingVector(kPng.begin(), kPng.end())};
  record.expanded = true;
  record.fields[1].value = bytes_of(kUnshared);
  SecretField password = text_field("password", kPassword);
  password.input_kind = InputKind::Password;
  password.ai_enabled = true;  // usable by AI, but not shared
  password.description = "prod";
  password.access_count = 9;
  password.updated_at_ms = 1'700'000'000'123;
  record.fields.push_back(std::move(password));
  SecretField shared = text_field("shared", kShared);
  shared.ai_value_shared = true;
  record.fields.push_back(std::move(shared));
  SecretField broken = text_field("broken", "valid for now");
  broken.ai_value_shared = true;
  record.fields.push_back(std::move(broken));
  record.fields.push_back(text_field("empty", ""));
  SecretField image = test::image_field("logo", 0, 0);
  image.value = bytes_of(kNotText);
  image.ai_value_shared = true;
  record.fields.push_back(std::move(image));

  VaultRecord standalone;
  standalone.id = Uuid::v4();
  standalone.label = "API key";
  standalone.standalone = true;
  standalone.folder_id = document.folders[0].id;
  standalone.fields.push_back(text_field("key", "standalone-secret-777"));
  document.records.push_back(std::move(standalone));
  test::number_slots(document);
  return document;
}

class RecordViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open(views_document());
    ASSERT_FALSE(HasFatalFailure());
    // A value that is not UTF-8 cannot be saved, but a view must never trust that.
    manager().session->document.records[0].fields[4].value = {'o', 'k', 0xFF, '!', 0xE2, 0x82};
  }
  VaultManager& manager() { return vault_.manager(); }
  test::VaultFixture vault_;
};

TEST_F(RecordViewsTest, ViewsMaskEveryValueButSharedText) {
  const VaultDocument& document = manager().session->document;
  auto views = build_record_views(manager());
  ASSERT_TRUE(views) << debug_vault_error(views.error());
  ASSERT_EQ(views->size(), 2u);
  const RecordView& record = (*views)[0];
  EXPECT_EQ(record.id, document.records[0].id);
  EXPECT_EQ(record.label, "Build server");
  EXPECT_EQ(record.folder_id, document.folders[0].id);
  EXPECT_FALSE(record.standalone);
  EXPECT_TRUE(record.expanded);
  EXPECT_EQ(record.icon, "data:image/png;base64," + base64_encode(kPng, Base64Variant::Standard));
  EXPECT_EQ((*views)[1].icon, std::nullopt);
  EXPECT_TRUE((*views)[1].standalone);

  ASSERT_EQ(record.fields.size(), 7u);
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const FieldView& view = record.fields[i];
    const SecretField& field = document.records[0].fields[i];
    EXPECT_EQ(view.handle, field.handle);
    EXPECT_EQ(view.revision, field.revision);
    EXPECT_EQ(view.management_slot, field.management_slot);
    EXPECT_EQ(view.label, field.label);
    EXPECT_EQ(view.masked_value, kMask);
    EXPECT_EQ(view.masked_value.size(), 24u);
    EXPECT_TRUE(view.editable);
  }
  const FieldView& password = record.fields[2];
  EXPECT_EQ(password.input_kind, InputKind::Password);
  EXPECT_EQ(password.description, "prod");
  EXPECT_EQ(password.access_count, 9u);
  EXPECT_EQ(password.updated_at_ms, 1'700'000'000'123u);
  EXPECT_TRUE(password.ai_enabled);
  EXPECT_TRUE(password.has_value);
  EXPECT_EQ(password.shared_value, std::nullopt);

  ASSERT_TRUE(record.fields[3].shared_value);
  EXPECT_EQ(std::string_view(*record.fields[3].shared_value), kShared);
  ASSERT_TRUE(record.fields[4].shared_value);
  EXPECT_EQ(std::string_view(*record.fields[4].shared_value), "ok\uFFFD!\uFFFD");

  const FieldView& empty = record.fields[5];
  EXPECT_FALSE(empty.has_value);
  EXPECT_EQ(empty.masked_value, kMask);

  const FieldView& image = record.fields[6];
  ASSERT_TRUE(document.records[0].fields[6].attachment);  // the save moved it to a file
  EXPECT_TRUE(image.has_value);
  EXPECT_TRUE(image.ai_value_shared);
  EXPECT_EQ(image.shared_value, std::nullopt);
  EXPECT_EQ(image.kind, FieldKind::Image);
  EXPECT_EQ(image.media_type, "image/png");
}

// Every member in the page's order, nulls for absent values; values only where shared.
constexpr const char* kJsonReader = R"PY(
import json, sys
records = json.loads(sys.stdin.read(), object_pairs_hook=lambda pairs: pairs)
record_keys = ["id", "label", "folder_id", "standalone", "fields", "icon", "expanded"]
field_keys = ["management_slot", "ai_value_shared", "revision", "handle", "label",
              "description", "kind", "input_kind", "media_type", "ai_enabled", "has_value",
              "masked_value", "shared_value", "updated_at_ms", "access_count"]
out = []
for record in records:
    assert [k for k, _ in record] == record_keys, [k for k, _ in record]
    r = dict(record)
    for field in r["fields"]:
        assert [k for k, _ in field] == field_keys, [k for k, _ in field]
        f = dict(field)
        out.append("%s|%s|%s|%s|%s" % (f["label"], f["kind"], f["input_kind"],
                                       json.dumps(f["shared_value"]), f["media_type"]))
    out.append("icon:%s" % (r["icon"] is None))
print("\n".join(out))
)PY";

TEST_F(RecordViewsTest, SerializedViewsHoldOnlySharedValues) {
  auto views = build_record_views(manager());
  ASSERT_TRUE(views);
  SecretString text;
  json::Writer writer(text);
  write_record_views_json(writer, *views);
  const std::string json(text);

  for (std::string_view secret :
       {kUnshared, kPassword, kNotText, std::string_view("standalone-secret-777"),
        std::string_view("deploy")}) {
    EXPECT_EQ(json.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(json.find(kShared), std::string::npos);

  const test::ChildResult reader = test::run_python(kJsonReader, json);
  ASSERT_EQ(reader.exit_code, 0) << reader.out;
  EXPECT_EQ(reader.out,
            "user|text|text|null|None\n"
            "token|text|text|null|None\n"
            "password|text|password|null|None\n"
            "shared|text|text|\"shared-with-ai-value\"|None\n"
            "broken|text|text|\"ok\\ufffd!\\ufffd\"|None\n"
            "empty|text|text|null|None\n"
            "logo|image|text|null|image/png\n"
            "icon:False\n"
            "key|text|text|null|None\n"
            "icon:True\n");
}

TEST_F(RecordViewsTest, ALockedVaultHasNoViews) {
  end_vault_session(manager());
  auto views = build_record_views(manager());
  ASSERT_FALSE(views);
  EXPECT_EQ(views.error().kind(), VaultErrorKind::Locked);
}

TEST_F(RecordViewsTest, BuildingViewsChangesNothing) {
  const auto file_before = test::read_file(vault_.vault_file());
  const std::size_t audit_before = manager().session->document.audit.size();
  const auto activity = manager().last_activity_at;
  vault_.clock().advance(std::chrono::seconds(5));
  ASSERT_TRUE(build_record_views(manager()));
  EXPECT_EQ(manager().session->document.audit.size(), audit_before);
  EXPECT_EQ(manager().last_activity_at, activity);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);
}

}  // namespace
}  // namespace tamberlyn::vault
