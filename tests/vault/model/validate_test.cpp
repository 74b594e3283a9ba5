#include "vault/model/validate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/time.h"
#include "vault/model/decode.h"

namespace tamberlyn::vault {
namespace {

Uuid numbered_uuid(std::uint8_t tag, std::uint32_t n) {
  Uuid u;
  u.bytes[0] = tag;
  u.bytes[12] = static_cast<std::uint8_t>(n >> 24);
  u.bytes[13] = static_cast<std::uint8_t>(n >> 16);
  u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  u.bytes[15] = static_cast<std::uint8_t>(n);
  u.bytes[6] = 0x40;
  u.bytes[8] = 0x80;
  return u;
}

ZeroizingVector bytes_of(std::string_view s) { return ZeroizingVector(s.begin(), s.end()); }

// A text field with a handle and slot of its own.
SecretField text_field(std::uint32_t n, std::string_view value = "v") {
  SecretField f;
  f.handle = numbered_uuid(0xf1, n);
  f.revision = numbered_uuid(0xe1, n);
  f.management_slot = n;
  f.label = "field";
  f.kind = FieldKind::Text;
  f.value = bytes_of(value);
  return f;
}

SecretField media_field(FieldKind kind, std::string media_type, ZeroizingVector value) {
  SecretField f = text_field(1);
  f.kind = kind;
  f.media_type = std::move(media_type);
  f.value = std::move(value);
  return f;
}

ZeroizingVector sized(std::size_t n, std::string_view head = {}) {
  ZeroizingVector v(n, 0x41);
  std::copy_n(head.begin(), std::min(head.size(), n), v.begin());
  return v;
}

SecretField attachment_field(FieldKind kind, std::string media_type, std::uint64_t plaintext,
                             std::uint64_t blob_bytes) {
  SecretField f = media_field(kind, std::move(media_type), {});
  Attachment a;
  a.blob.id = numbered_uuid(0xb1, 1);
  a.blob.bytes = blob_bytes;
  a.plaintext_bytes = plaintext;
  f.attachment = std::move(a);
  return f;
}

std::span<const std::uint8_t> text_bytes(std::string_view s) { return as_bytes(s); }

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// A valid current body: one folder, one record holding one text field with slot 1.
std::string base_body(std::string_view extra_members) {
  std::string s =
      R"({"format_version":14,"display_name":"v",)"
      R"("folders":[{"id":"f0000000-0000-4000-8000-000000000001","name":"Home"}],)"
      R"("records":[{"id":"11111111-1111-4111-8111-111111111111","label":"r",)"
      R"("folder_id":"f0000000-0000-4000-8000-000000000001","fields":[)"
      R"({"handle":"0f000000-0000-4000-8000-000000000001","management_slot":1,)"
      R"("revision":"e0000000-0000-4000-8000-000000000001","label":"f","kind":"text"}]}],)"
      R"("ai":{"connections":[]},"audit":[])";
  s += extra_members;
  s += "}";
  return s;
}

// The base body with the field's management slot written as `slot`.
std::string slot_body(std::string_view slot) {
  std::string s = base_body("");
  const std::string from = R"("management_slot":1,)";
  s.replace(s.find(from), from.size(),
            std::string(R"("management_slot":)") + std::string(slot) + ",");
  return s;
}

void add_fields(VaultDocument& d, std::size_t total) {
  auto& fields = d.records[0].fields;
  for (std::uint32_t i = static_cast<std::uint32_t>(fields.size()); i < total; ++i) {
    fields.push_back(text_field(100 + i));
  }
}

void add_folders(VaultDocument& d, std::size_t total) {
  for (std::uint32_t i = static_cast<std::uint32_t>(d.folders.size()); i < total; ++i) {
    d.folders.push_back(VaultFolder{.id = numbered_uuid(0xd1, i), .name = "f"});
  }
}

void add_audit_events(VaultDocument& d, std::size_t total) {
  for (std::uint64_t i = d.audit.size(); i < total; ++i) {
    AuditEvent e;
    e.sequence = i + 1;
    e.actor = "user:uid:1";
    e.result = "ok";
    d.audit.push_back(std::move(e));
  }
}

SecretField& first_field(VaultDocument& d) { return d.records[0].fields[0]; }

// Decoding and validation together, as an unlock runs them: one row per case, with the body
// members spliced in and an edit of the decoded document.
TEST(ValidateVaultDocument, LimitsAndReaderRangesInOneTable) {
  using Edit = std::function<void(VaultDocument&)>;
  struct Case {
    std::string name;
    // Extra JSON members of the base body, with a leading comma; or a whole body.
    std::string members;
    Edit edit;
    bool ok;
  };
  auto set_field = [](std::function<void(SecretField&)> f) {
    return [f](VaultDocument& d) { f(first_field(d)); };
  };
  const std::string korean_33 = repeat("가", 33);  // 99 bytes
  const Case cases[] = {
      // The reader: a string where a number belongs, numbers out of range or of another kind.
      {"auto-lock as string", R"(,"settings":{"auto_lock_seconds":"300"})", nullptr, false},
      {"epoch as string", R"(,"epoch":"1")", nullptr, false},
      {"auto-lock negative", R"(,"settings":{"auto_lock_seconds":-30})", nullptr, false},
      {"auto-lock fraction", R"(,"settings":{"auto_lock_seconds":30.0})", nullptr, false},
      {"auto-lock exponent", R"(,"settings":{"auto_lock_seconds":3e1})", nullptr, false},
      {"created above u64", R"(,"created_at_ms":18446744073709551616)", nullptr, false},
      {"created at u64 max", R"(,"created_at_ms":18446744073709551615)", nullptr, true},
      // Auto-lock: 0, or 30 to 28,800.
      {"auto-lock 0", R"(,"settings":{"auto_lock_seconds":0})", nullptr, true},
      {"auto-lock 1", R"(,"settings":{"auto_lock_seconds":1})", nullptr, false},
      {"auto-lock 29", R"(,"settings":{"auto_lock_seconds":29})", nullptr, false},
      {"auto-lock 30", R"(,"settings":{"auto_lock_seconds":30})", nullptr, true},
      {"auto-lock 31", R"(,"settings":{"auto_lock_seconds":31})", nullptr, true},
      {"auto-lock 28799", R"(,"settings":{"auto_lock_seconds":28799})", nullptr, true},
      {"auto-lock 28800", R"(,"settings":{"auto_lock_seconds":28800})", nullptr, true},
      {"auto-lock 28801", R"(,"settings":{"auto_lock_seconds":28801})", nullptr, false},
      // Folders.
      {"99 folders", "", [](VaultDocument& d) { add_folders(d, 99); }, true},
      {"100 folders", "", [](VaultDocument& d) { add_folders(d, 100); }, true},
      {"101 folders", "", [](VaultDocument& d) { add_folders(d, 101); }, false},
      {"folder name 99", "", [](VaultDocument& d) { d.folders[0].name = std::string(99, 'n'); },
       true},
      {"folder name 100", "", [](VaultDocument& d) { d.folders[0].name = std::string(100, 'n'); },
       true},
      {"folder name 101", "", [](VaultDocument& d) { d.folders[0].name = std::string(101, 'n'); },
       false},
      {"folder name 100 Korean", "", [&](VaultDocument& d) { d.folders[0].name = korean_33 + "a"; },
       true},
      {"folder name 102 Korean", "",
       [&](VaultDocument& d) { d.folders[0].name = korean_33 + "가"; }, false},
      {"folder name blank", "", [](VaultDocument& d) { d.folders[0].name = "   "; }, false},
      {"folder name wide blank", "", [](VaultDocument& d) { d.folders[0].name = "\u3000\t"; },
       false},
      {"folder name empty", "", [](VaultDocument& d) { d.folders[0].name = ""; }, false},
      {"folder name padded", "", [](VaultDocument& d) { d.folders[0].name = " a "; }, true},
      {"folder id repeated", "",
       [](VaultDocument& d) {
         d.folders.push_back(VaultFolder{d.folders[0].id, "again"});
       },
       false},
      // Records.
      {"record label 199", "", [](VaultDocument& d) { d.records[0].label = std::string(199, 'r'); },
       true},
      {"record label 200", "", [](VaultDocument& d) { d.records[0].label = std::string(200, 'r'); },
       true},
      {"record label 201", "", [](VaultDocument& d) { d.records[0].label = std::string(201, 'r'); },
       false},
      {"record label blank", "", [](VaultDocument& d) { d.records[0].label = "\n"; }, false},
      {"record id repeated", "",
       [](VaultDocument& d) {
         VaultRecord copy = d.records[0];
         copy.fields = {text_field(2)};
         d.records.push_back(std::move(copy));
       },
       false},
      {"record in missing folder", "",
       [](VaultDocument& d) { d.records[0].folder_id = numbered_uuid(0xd9, 9); }, false},
      {"record without folder", "", [](VaultDocument& d) { d.records[0].folder_id.reset(); }, true},
      {"119 fields", "", [](VaultDocument& d) { add_fields(d, 119); }, true},
      {"120 fields", "", [](VaultDocument& d) { add_fields(d, 120); }, true},
      {"121 fields", "", [](VaultDocument& d) { add_fields(d, 121); }, false},
      {"standalone of one", "", [](VaultDocument& d) { d.records[0].standalone = true; }, true},
      {"standalone of two", "",
       [](VaultDocument& d) {
         d.records[0].standalone = true;
         add_fields(d, 2);
       },
       false},
      {"standalone of none", "",
       [](VaultDocument& d) {
         d.records[0].standalone = true;
         d.records[0].fields.clear();
       },
       false},
      {"record without fields", "", [](VaultDocument& d) { d.records[0].fields.clear(); }, true},
      // Handles and slots over the whole document.
      {"handle repeated in another record", "",
       [](VaultDocument& d) {
         VaultRecord other;
         other.id = numbered_uuid(0xaa, 2);
         other.label = "other";
         other.fields = {text_field(2)};
         other.fields[0].handle = first_field(d).handle;
         d.records.push_back(std::move(other));
       },
       false},
      {"slot repeated in another record", "",
       [](VaultDocument& d) {
         VaultRecord other;
         other.id = numbered_uuid(0xaa, 2);
         other.label = "other";
         other.fields = {text_field(2)};
         other.fields[0].management_slot = 1;
         d.records.push_back(std::move(other));
       },
       false},
      {"slot 0", "", set_field([](SecretField& f) { f.management_slot = 0; }), false},
      {"slot as string", slot_body("\"1\""), nullptr, false},
      {"slot above u64", slot_body("18446744073709551616"), nullptr, false},
      {"slot negative", slot_body("-1"), nullptr, false},
      {"slot at u64 max", slot_body("18446744073709551615"), nullptr, true},
      // Field texts.
      {"field label 199", "", set_field([](SecretField& f) { f.label = std::string(199, 'l'); }),
       true},
      {"field label 200", "", set_field([](SecretField& f) { f.label = std::string(200, 'l'); }),
       true},
      {"field label 201", "", set_field([](SecretField& f) { f.label = std::string(201, 'l'); }),
       false},
      {"field label blank", "", set_field([](SecretField& f) { f.label = " "; }), false},
      {"description 499", "",
       set_field([](SecretField& f) { f.description = std::string(499, 'd'); }), true},
      {"description 500", "",
       set_field([](SecretField& f) { f.description = std::string(500, 'd'); }), true},
      {"description 501", "",
       set_field([](SecretField& f) { f.description = std::string(501, 'd'); }), false},
      {"description blank", "", set_field([](SecretField& f) { f.description = "  "; }), true},
      // Values.
      {"text 65535", "", set_field([](SecretField& f) { f.value = sized(65'535); }), true},
      {"text 65536", "", set_field([](SecretField& f) { f.value = sized(65'536); }), true},
      {"text 65537", "", set_field([](SecretField& f) { f.value = sized(65'537); }), false},
      {"image 0", "",
       set_field([](SecretField& f) { f = media_field(FieldKind::Image, "image/png", {}); }),
       false},
      {"image 1", "",
       set_field([](SecretField& f) { f = media_field(FieldKind::Image, "image/png", sized(1)); }),
       true},
      {"image 2", "",
       set_field([](SecretField& f) { f = media_field(FieldKind::Image, "image/png", sized(2)); }),
       true},
      {"image 10485759", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::Image, "image/png", sized(10'485'759));
       }),
       true},
      {"image 10485760", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::Image, "image/png", sized(10'485'760));
       }),
       true},
      {"image 10485761", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::Image, "image/png", sized(10'485'761));
       }),
       false},
      {"file 0", "",
       set_field([](SecretField& f) { f = media_field(FieldKind::File, "audio/mpeg", {}); }),
       false},
      {"file 3", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::File, "audio/mpeg", sized(3, "ID3"));
       }),
       true},
      {"file 26214399", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::File, "audio/mpeg", sized(26'214'399, "ID3"));
       }),
       true},
      {"file 26214400", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::File, "audio/mpeg", sized(26'214'400, "ID3"));
       }),
       true},
      {"file 26214401", "", set_field([](SecretField& f) {
         f = media_field(FieldKind::File, "audio/mpeg", sized(26'214'401, "ID3"));
       }),
       false},
      // Attachments: blob 41 to 26,214,440 bytes, exactly the plaintext plus 40.
      {"blob 40", "",
       set_field([](SecretField& f) { f = attachment_field(FieldKind::File, "video/mp4", 0, 40); }),
       false},
      {"blob 41", "",
       set_field([](SecretField& f) { f = attachment_field(FieldKind::File, "video/mp4", 1, 41); }),
       true},
      {"blob 1039 for 1000", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", 1000, 1039);
       }),
       false},
      {"blob 1040 for 1000", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", 1000, 1040);
       }),
       true},
      {"blob 1041 for 1000", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", 1000, 1041);
       }),
       false},
      {"blob 26214439", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", 26'214'399, 26'214'439);
       }),
       true},
      {"blob 26214440", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", 26'214'400, 26'214'440);
       }),
       true},
      {"blob 26214441", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", 26'214'401, 26'214'441);
       }),
       false},
      {"blob of u64 max", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::File, "video/mp4", UINT64_MAX - 40, UINT64_MAX);
       }),
       false},
      {"image attachment 10485759", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::Image, "image/webp", 10'485'759, 10'485'799);
       }),
       true},
      {"image attachment 10485760", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::Image, "image/webp", 10'485'760, 10'485'800);
       }),
       true},
      {"image attachment 10485761", "", set_field([](SecretField& f) {
         f = attachment_field(FieldKind::Image, "image/webp", 10'485'761, 10'485'801);
       }),
       false},
      // Audit events held after validation: at most 1,024 (folded, not refused).
      {"1023 events", "", [](VaultDocument& d) { add_audit_events(d, 1023); }, true},
      {"1024 events", "", [](VaultDocument& d) { add_audit_events(d, 1024); }, true},
      {"1025 events", "", [](VaultDocument& d) { add_audit_events(d, 1025); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = c.members.starts_with("{") ? c.members : base_body(c.members);
    auto decoded = decode_vault_body(as_bytes(body));
    if (!decoded) {
      EXPECT_FALSE(c.ok) << debug_vault_error(decoded.error());
      EXPECT_EQ(decoded.error().kind(), VaultErrorKind::InvalidFormat);
      continue;
    }
    VaultDocument& document = decoded->document;
    if (c.edit) c.edit(document);
    auto valid = validate_vault_document(document);
    EXPECT_EQ(valid.has_value(), c.ok);
    if (!valid) {
      EXPECT_EQ(valid.error().kind(), VaultErrorKind::InvalidFormat);
    }
    EXPECT_LE(document.audit.size(), 1024u);
  }
}

TEST(ValidateVaultDocument, NormalisesFoldersAndAuditOnlyAfterEveryCheckPassed) {
  ManualWallClock clock(1'234);
  VaultDocument d;
  d.display_name = "v";
  VaultRecord loose;
  loose.id = numbered_uuid(0xaa, 1);
  loose.label = "loose";
  loose.fields = {text_field(1)};
  d.records.push_back(loose);
  add_audit_events(d, 1'500);

  // A failing document is left as it was: no fold, no folder.
  VaultDocument failing = d;
  failing.records[0].fields[0].management_slot = 0;
  ASSERT_FALSE(validate_vault_document(failing, clock).has_value());
  EXPECT_EQ(failing.audit.size(), 1'500u);
  EXPECT_TRUE(failing.folders.empty());

  ASSERT_TRUE(validate_vault_document(d, clock).has_value());
  EXPECT_LE(d.audit.size(), 1'024u);
  EXPECT_EQ(d.audit_checkpoint.sequence + d.audit.size(), 1'500u);
  EXPECT_EQ(d.audit.front().sequence, d.audit_checkpoint.sequence + 1);
  ASSERT_EQ(d.folders.size(), 1u);
  EXPECT_EQ(d.folders[0].name, "나의 폴더");
  EXPECT_EQ(d.folders[0].updated_at_ms, 1'234u);
  EXPECT_EQ(d.folders[0].id.version(), 4u);
  EXPECT_EQ(d.records[0].folder_id, d.folders[0].id);
}

TEST(EnsureDefaultFolder, MovesRecordsWithoutAKnownFolderIntoTheFirst) {
  ManualWallClock clock(5);
  VaultDocument d;
  d.folders = {VaultFolder{numbered_uuid(0xd1, 1), "first"},
               VaultFolder{numbered_uuid(0xd1, 2), "second"}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    VaultRecord r;
    r.id = numbered_uuid(0xaa, i);
    r.label = "r";
    d.records.push_back(r);
  }
  d.records[0].folder_id = numbered_uuid(0xd1, 2);  // valid: kept
  d.records[1].folder_id = numbered_uuid(0xd1, 9);  // names no folder
  ensure_default_folder(d, clock);
  EXPECT_EQ(d.folders.size(), 2u);
  EXPECT_EQ(d.records[0].folder_id, numbered_uuid(0xd1, 2));
  EXPECT_EQ(d.records[1].folder_id, numbered_uuid(0xd1, 1));
  EXPECT_EQ(d.records[2].folder_id, numbered_uuid(0xd1, 1));
}

TEST(ValidateVaultDocument, RefusesAnyFormatVersionButTheCurrent) {
  for (std::uint32_t v : {0u, 13u, 15u}) {
    VaultDocument d;
    d.format_version = v;
    auto r = validate_vault_document(d);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VaultErrorKind::InvalidFormat);
  }
}

TEST(ValidateVaultDocument, TenThousandFieldsWithUniqueHandlesAndSlotsPass) {
  VaultDocument d;
  std::uint32_t n = 1;
  for (std::uint32_t r = 0; r < 84; ++r) {
    VaultRecord record;
    record.id = numbered_uuid(0xaa, r);
    record.label = "r";
    for (std::uint32_t i = 0; i < 120; ++i) record.fields.push_back(text_field(n++));
    d.records.push_back(std::move(record));
  }
  ASSERT_TRUE(validate_vault_document(d).has_value());
  // In parts on up to four threads (each a share of the records) the answers are the same:
  // faults in any part, and repeats across parts.
  const std::function<void(VaultDocument&)> faults[] = {
      [](VaultDocument& v) {
        v.records.back().fields.back().handle = v.records.front().fields.front().handle;
      },
      [](VaultDocument& v) { v.records.back().id = v.records.front().id; },
      [](VaultDocument& v) {
        v.records.back().fields.back().management_slot = v.records[3].fields[5].management_slot;
      },
      [](VaultDocument& v) { v.records.back().fields.back().management_slot = 0; },
      [](VaultDocument& v) { v.records.front().label = " "; },
      [](VaultDocument& v) { v.records[60].fields[7].label.clear(); },
      [](VaultDocument& v) { v.records[30].fields[2].management_slot = 0; },
      [](VaultDocument& v) { v.records[50].fields[9].handle = v.records[25].fields[1].handle; },
      [](VaultDocument& v) { v.records[70].id = v.records[40].id; },
  };
  for (const std::size_t threads : {1, 2, 3, 4}) {
    VaultDocument ok = d;
    EXPECT_TRUE(validate_vault_document(ok, system_wall_clock(), threads).has_value());
    for (const auto& fault : faults) {
      VaultDocument bad = d;
      fault(bad);
      const auto checked = check_vault_document(bad, threads);
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind(), VaultErrorKind::InvalidFormat);
    }
  }
}

TEST(InsertSeenSlot, TellsWhetherTheSlotWasAlreadySeen) {
  std::unordered_set<std::uint64_t> seen;
  EXPECT_FALSE(insert_seen_slot(seen, 7));
  EXPECT_TRUE(insert_seen_slot(seen, 7));
  EXPECT_FALSE(insert_seen_slot(seen, 8));
}

std::string field_error(const SecretField& f) {
  auto r = validate_secret_field(f);
  if (r) return "ok";
  if (r.error().kind() == VaultErrorKind::InvalidFormat) return "invalid-format";
  if (r.error().kind() != VaultErrorKind::InvalidInput) return debug_vault_error(r.error());
  return r.error().detail();
}

TEST(ValidateSecretField, ReportsTheFieldMessages) {
  using namespace std::string_view_literals;
  auto text = [](InputKind kind, std::string_view value) {
    SecretField f = text_field(1, value);
    f.input_kind = kind;
    return f;
  };
  auto with = [](SecretField f, std::function<void(SecretField&)> edit) {
    edit(f);
    return f;
  };
  const std::string label(kFieldLabelMessage), size(kFieldValueSizeMessage),
      number(kFieldNumberMessage), date(kFieldDateMessage), image(kFieldImageMessage),
      file(kFieldFileMessage);
  struct Case {
    SecretField field;
    std::string expected;
  };
  const Case cases[] = {
      {with(text_field(1), [](SecretField& f) { f.label = "\u2003"; }), label},
      {with(text_field(1), [](SecretField& f) { f.description = std::string(501, 'd'); }), label},
      {with(text_field(1), [](SecretField& f) { f.media_type = "image/png"; }), size},
      {text(InputKind::Number, "007"), "ok"},
      {text(InputKind::Number, "1,5"), number},
      {text(InputKind::Number, "\xff"), number},
      {text(InputKind::Date, "2024-02-31 x"), date},
      {text(InputKind::Date, " 2024-02-31\n"), "ok"},
      {text(InputKind::Password, "\xc3\x28"), size},  // not UTF-8
      {text(InputKind::ApiKey, "anything goes"), "ok"},
      {media_field(FieldKind::Image, "image/svg+xml", sized(4)), image},
      {media_field(FieldKind::Image, "IMAGE/PNG", sized(4)), image},
      {media_field(FieldKind::Image, "image/png", {}), image},
      {with(media_field(FieldKind::Image, "image/png", sized(4)),
            [](SecretField& f) { f.media_type.reset(); }),
       image},
      {media_field(FieldKind::Image, "image/vnd.radiance", sized(4)), "ok"},
      {media_field(FieldKind::File, "audio/mpeg", bytes_of("\xff\xfb\x90")), "ok"},
      {media_field(FieldKind::File, "audio/mpeg", bytes_of("RIFF")), file},
      {media_field(FieldKind::File, "image/png", bytes_of("\x89PNG")), file},
      {media_field(FieldKind::File, "audio/wav", bytes_of("RIFF\0\0\0\0WAVE"sv)), "ok"},
      // Inconsistent attachment descriptors are format faults, not input faults.
      {attachment_field(FieldKind::Text, "video/mp4", 1000, 1040), "invalid-format"},
      {attachment_field(FieldKind::File, "audio/mp3", 1000, 1040), "invalid-format"},
      {attachment_field(FieldKind::File, "image/png", 1000, 1040), "invalid-format"},
      {attachment_field(FieldKind::Image, "video/mp4", 1000, 1040), "invalid-format"},
      {with(attachment_field(FieldKind::File, "video/mp4", 1000, 1040),
            [](SecretField& f) { f.media_type.reset(); }),
       "invalid-format"},
      {with(attachment_field(FieldKind::File, "video/mp4", 1000, 1040),
            [](SecretField& f) { f.value = sized(1); }),
       "invalid-format"},
      {with(attachment_field(FieldKind::File, "video/mp4", 1000, 1040),
            [](SecretField& f) { f.attachment->blob.id = Uuid{}; }),
       "invalid-format"},
      {attachment_field(FieldKind::Image, "image/gif", 1000, 1040), "ok"},
      // The label is checked first, also for attachments.
      {with(attachment_field(FieldKind::Text, "video/mp4", 1000, 1040),
            [](SecretField& f) { f.label.clear(); }),
       label},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(field_error(cases[i].field), cases[i].expected) << "case " << i;
  }
}

TEST(CheckTypedTextValue, NumbersAndDates) {
  struct Case {
    InputKind kind;
    std::string_view value;
    bool ok;
  };
  const Case cases[] = {
      {InputKind::Number, "", true},
      {InputKind::Number, "0", true},
      {InputKind::Number, "000123", true},
      {InputKind::Number, "-1.50", true},
      {InputKind::Number, "---7", true},
      {InputKind::Number, "\u00a0 42 \u3000", true},
      {InputKind::Number, " ", false},
      {InputKind::Number, "-", false},
      {InputKind::Number, "-.5", false},
      {InputKind::Number, ".5", false},
      {InputKind::Number, "5.", false},
      {InputKind::Number, "1.2.3", false},
      {InputKind::Number, "+1", false},
      {InputKind::Number, "1e3", false},
      {InputKind::Number, "1-2", false},
      {InputKind::Number, "- 1", false},
      {InputKind::Number, "\u0661\u0662", false},  // Arabic-Indic digits
      {InputKind::Number, "\uff11", false},        // full-width digit
      {InputKind::Date, "", true},
      {InputKind::Date, "2024-12-31", true},
      {InputKind::Date, "0000-02-31", true},
      {InputKind::Date, "\t2024-01-01 ", true},
      {InputKind::Date, "2024-1-01", false},
      {InputKind::Date, "2024-13-01", false},
      {InputKind::Date, "2024-00-01", false},
      {InputKind::Date, "2024-01-00", false},
      {InputKind::Date, "2024-01-32", false},
      {InputKind::Date, "2024/01/01", false},
      {InputKind::Date, "2024-01-011", false},
      {InputKind::Date, "+024-01-01", false},
      {InputKind::Date, "2024-0a-01", false},
      {InputKind::Text, "\xff", false},
      {InputKind::Text, "\xed\xa0\x80", false},  // surrogate
      {InputKind::Password, "p\u00e4ss", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_typed_text_value(c.kind, text_bytes(c.value)), c.ok)
        << static_cast<int>(c.kind) << " [" << c.value << "]";
  }
}

TEST(MediaSignatures, EachTypeAtItsShortestLength) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view type;
    std::string_view bytes;
    bool ok;
  };
  const Case cases[] = {
      {"audio/wav", "RIFF\0\0\0\0WAVE"sv, true},
      {"audio/wav", "RIFF\0\0\0\0WAV"sv, false},
      {"audio/wav", "RIFX\0\0\0\0WAVE"sv, false},
      {"audio/ogg", "OggS"sv, true},
      {"audio/ogg", "Ogg"sv, false},
      {"audio/flac", "fLaC"sv, true},
      {"audio/flac", "flac"sv, false},
      {"video/webm", "\x1a\x45\xdf\xa3"sv, true},
      {"video/webm", "\x1a\x45\xdf"sv, false},
      {"audio/mp4",
       "\0\0\0\x20"
       "ftyp"sv,
       true},
      {"video/mp4",
       "\0\0\0\x20"
       "ftyp"sv,
       true},
      {"video/quicktime",
       "\0\0\0\x14"
       "ftyp"sv,
       true},
      {"video/mp4",
       "\0\0\0\x20"
       "fty"sv,
       false},
      {"video/mp4", "ftyp\0\0\0\0"sv, false},
      {"audio/mpeg", "ID3"sv, true},
      {"audio/mpeg", "ID"sv, false},
      {"audio/mpeg", "\xff\xe0"sv, true},
      {"audio/mpeg", "\xff\xdf"sv, false},
      {"audio/mpeg", "\xff"sv, false},
      {"audio/mpeg", ""sv, false},
      {"image/png", "\x89PNG\r\n\x1a\n"sv, false},
      {"audio/MPEG", "ID3"sv, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_bytes_match_type(c.type, text_bytes(c.bytes)), c.ok) << c.type;
  }
  EXPECT_TRUE(is_allowed_media_type("video/quicktime"));
  EXPECT_FALSE(is_allowed_media_type("image/png"));
  EXPECT_FALSE(is_allowed_media_type("Audio/mpeg"));
  EXPECT_TRUE(is_allowed_image_media_type("image/x-portable-anymap"));
  EXPECT_FALSE(is_allowed_image_media_type("audio/mpeg"));
}

Blob blob(std::uint32_t n, std::uint64_t bytes = 1040, std::uint8_t digest = 7) {
  Blob b;
  b.id = numbered_uuid(0xb1, n);
  b.bytes = bytes;
  b.digest.fill(digest);
  b.location = std::make_shared<const std::filesystem::path>("attachments/" + std::to_string(n));
  return b;
}

// Records whose fields name the blobs `names` (one field each).
std::vector<VaultRecord> records_naming(std::vector<Blob> names) {
  VaultRecord r;
  r.id = numbered_uuid(0xaa, 1);
  r.label = "r";
  std::uint32_t n = 1;
  for (auto& b : names) {
    SecretField f = attachment_field(FieldKind::File, "video/mp4", b.bytes - 40, b.bytes);
    f.handle = numbered_uuid(0xf1, n++);
    f.attachment->blob = b;
    f.attachment->blob.location.reset();  // what reading a body gives
    r.fields.push_back(std::move(f));
  }
  r.fields.push_back(text_field(99));
  return {r};
}

std::string attachment_set_result(std::vector<VaultRecord> records, std::vector<Blob> blobs) {
  auto r = check_attachment_set(records, blobs);
  if (r) return "ok";
  switch (r.error().kind()) {
    case VaultErrorKind::InvalidFormat:
      return "invalid-format";
    case VaultErrorKind::AuthenticationFailed:
      return "tampered";
    default:
      return debug_vault_error(r.error());
  }
}

TEST(CheckAttachmentSet, TiesAttachmentsToTheListedBlobs) {
  const std::string ok = "ok", format = "invalid-format", tampered = "tampered";
  EXPECT_EQ(attachment_set_result(records_naming({}), {}), ok);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1), blob(2)}), {blob(2), blob(1)}), ok);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1), blob(1)}), {blob(1)}), ok);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1)}), {blob(1), blob(1)}), format);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1)}), {}), format);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1)}), {blob(2)}), format);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1)}), {blob(1, 1040, 8)}), tampered);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1)}), {blob(1, 1041)}), tampered);
  EXPECT_EQ(attachment_set_result(records_naming({blob(1)}), {blob(1), blob(2)}), tampered);
  EXPECT_EQ(attachment_set_result(records_naming({}), {blob(2)}), tampered);

  auto records = records_naming({blob(1), blob(2)});
  const std::vector<Blob> listed = {blob(1), blob(2)};
  ASSERT_TRUE(check_attachment_set(records, listed).has_value());
  EXPECT_EQ(records[0].fields[0].attachment->blob.location, listed[0].location);
  EXPECT_EQ(records[0].fields[1].attachment->blob.location, listed[1].location);
}

}  // namespace
}  // namespace tamberlyn::vault
