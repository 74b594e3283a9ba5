// The image update, media upload and record icon commands on a real vault: encrypted file,
// attachment files and rollback anchor on disk, locked and opened again where content must
// survive. Answers are checked as the page receives them (the plain text of the upload checks,
// or the vault error's JSON), and every refusal inside the vault is checked for its denied entry.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "image_check/check.h"
#include "records/add_media.h"
#include "records/image_update.h"
#include "records/media.h"
#include "records/media_fixtures.h"
#include "records/record_commands.h"
#include "records/record_icon.h"
#include "records/rules.h"
#include "vault/file/attachment.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {
namespace {

using test::media_fixture;
using test::media_text_bytes;
using test::MediaBytes;
using test::png_of_size;
using vault::AiGrant;
using vault::AuditAction;
using vault::FieldKind;
using vault::VaultManager;

std::string b64(const MediaBytes& bytes) { return base64_encode(bytes, Base64Variant::Standard); }

std::string vault_refusal(std::string_view detail) {
  return vault::format_vault_error_json(VaultError::invalid_input(detail));
}

vault::SecretField media_field(std::string_view label, FieldKind kind, std::string_view type,
                               const MediaBytes& bytes) {
  vault::SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.label = std::string(label);
  field.kind = kind;
  field.media_type = std::string(type);
  field.value.assign(bytes.begin(), bytes.end());
  return field;
}

VaultRecord media_record(std::string_view label, const Uuid& folder, bool standalone) {
  VaultRecord record;
  record.id = Uuid::v4();
  record.label = std::string(label);
  record.folder_id = folder;
  record.standalone = standalone;
  return record;
}

// 0 "Gallery" (grouped: note, photo, voice); 1 "scan.png" and 2 "shot.png" (standalone images);
// 3 "scan.png" (grouped, empty); 4 "Key" (standalone text). All in the first of two folders.
VaultDocument media_document() {
  VaultDocument document = test::sample_document();
  document.records.clear();
  vault::VaultFolder second;
  second.id = Uuid::v4();
  second.name = "work";
  document.folders.push_back(second);
  const Uuid folder = document.folders[0].id;
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  VaultRecord gallery = media_record("Gallery", folder, false);
  gallery.fields.push_back(test::text_field("note", "n"));
  gallery.fields.push_back(media_field("photo", FieldKind::Image, "image/png", png));
  gallery.fields.push_back(
      media_field("voice", FieldKind::File, "audio/wav", media_fixture("media/tone.wav")));
  document.records.push_back(std::move(gallery));
  for (std::string_view label : {"scan.png", "shot.png"}) {
    VaultRecord single = media_record(label, folder, true);
    single.fields.push_back(media_field(label, FieldKind::Image, "image/png", png));
    document.records.push_back(std::move(single));
  }
  document.records.push_back(media_record("scan.png", folder, false));
  VaultRecord key = media_record("Key", folder, true);
  key.fields.push_back(test::text_field("Key", "sk-1"));
  document.records.push_back(std::move(key));
  test::number_slots(document);
  return document;
}

class MediaCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open(media_document());
    ASSERT_FALSE(HasFatalFailure());
    manager().wall_clock = &wall_;
  }

  VaultManager& manager() { return vault_.manager(); }
  VaultDocument& document() { return manager().session->document; }
  VaultRecord& record(std::size_t i) { return document().records[i]; }
  const vault::AuditEvent& last_audit() { return document().audit.back(); }
  std::vector<std::uint8_t> vault_bytes() { return test::read_file(vault_.vault_file()); }
  std::vector<std::string> attachment_files() { return test::list_dir(vault_.attachments_dir()); }

  // The file names that the session's fields reference, sorted.
  std::vector<std::string> referenced_files() {
    std::vector<std::string> names;
    for (const VaultRecord& r : document().records) {
      for (const vault::SecretField& f : r.fields) {
        if (f.attachment) {
          names.push_back(vault::format_attachment_entry_name(f.attachment->blob).substr(12));
        }
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

  MediaBytes plaintext(const vault::SecretField& field) {
    auto plain = vault::read_attachment_plaintext(field);
    EXPECT_TRUE(plain) << debug_vault_error(plain.error());
    return plain ? MediaBytes(plain->span().begin(), plain->span().end()) : MediaBytes{};
  }

  void lock_and_unlock() {
    ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
    auto opened = test::open_with_password(manager());
    ASSERT_TRUE(opened) << debug_vault_error(opened.error());
    manager().wall_clock = &wall_;
  }

  // The commands as the dispatcher runs them, a failure as the page receives it.
  std::expected<void, std::string> update(const std::string& command_json) {
    auto parsed = json::parse(command_json);
    if (!parsed) return std::unexpected("unparsable");
    auto command = read_image_update_command(*parsed);
    if (!command) return std::unexpected("argument: " + command.error().message);
    auto prepared = prepare_image_update(std::move(*command), wall_);
    if (!prepared) return std::unexpected(prepared.error().text());
    auto done = update_image(manager(), std::move(*prepared));
    if (!done) return std::unexpected(vault::format_vault_error_json(done.error()));
    return {};
  }

  std::string update_json(const VaultRecord& r, const vault::SecretField& f,
                          const std::string& label, const std::string& rest = "") {
    return R"({"recordId":")" + r.id.to_string() + R"(","handle":")" + f.handle.to_string() +
           R"(","label":")" + label + "\"" + rest + "}";
  }

  std::expected<Uuid, std::string> add(std::string_view kind, std::string label,
                                       std::string media_type, std::string base64,
                                       const std::string& target_json = "{}",
                                       std::string description = "", bool ai_enabled = false) {
    auto parsed = json::parse(target_json);
    if (!parsed) return std::unexpected("unparsable");
    auto target = read_media_target(*parsed);
    if (!target) return std::unexpected("argument: " + target.error().message);
    AddMediaArgs args;
    args.kind = std::string(kind);
    args.label = std::move(label);
    args.description = std::move(description);
    args.media_type = std::move(media_type);
    args.bytes_base64 = SecretBytes(as_bytes(base64));
    args.target = *target;
    args.ai_enabled = ai_enabled;
    auto field = prepare_media_field(args, wall_);
    if (!field) return std::unexpected(field.error().text());
    auto id = add_media_field(manager(), std::move(*field), args.target);
    if (!id) return std::unexpected(vault::format_vault_error_json(id.error()));
    return *id;
  }

  std::expected<void, std::string> icon(const Uuid& record_id, std::string_view type,
                                        std::string_view base64) {
    auto prepared = prepare_record_icon(record_id, type, base64);
    if (!prepared) return std::unexpected(prepared.error().text());
    auto done = set_record_icon(manager(), std::move(*prepared));
    if (!done) return std::unexpected(vault::format_vault_error_json(done.error()));
    return {};
  }

  VaultRecord* find(const Uuid& id) { return find_record(document(), id); }

  test::VaultFixture vault_;
  ManualWallClock wall_{1'700'000'000'000};
};

// ---- update_image -------------------------------------------------------------------------

TEST_F(MediaCommands, ImageUpdateWithoutContentKeepsThePicture) {
  vault::SecretField& photo = record(0).fields[1];
  photo.ai_value_shared = true;
  const vault::SecretField before = photo;
  ASSERT_TRUE(before.attachment);
  const auto files = attachment_files();
  wall_.set_ms(1'800'000'000'000);

  // Only one of mediaType and bytesBase64: no content, no error.
  ASSERT_TRUE(update(update_json(record(0), before, "Photo",
                                 R"(,"description":"front","aiEnabled":true,"mediaType":null,)"
                                 R"("bytesBase64":")" +
                                     b64(media_fixture("images/formats/baseline.jpg")) + "\"")));
  const vault::SecretField& after = record(0).fields[1];
  EXPECT_EQ(after.label, "Photo");
  EXPECT_EQ(after.description, "front");
  EXPECT_TRUE(after.ai_enabled);
  EXPECT_TRUE(after.ai_value_shared);
  EXPECT_EQ(after.media_type, "image/png");
  ASSERT_TRUE(after.attachment);
  EXPECT_EQ(after.attachment->blob.id, before.attachment->blob.id);
  EXPECT_EQ(attachment_files(), files);
  EXPECT_NE(after.revision, before.revision);  // the switch changed
  EXPECT_EQ(after.updated_at_ms, 1'800'000'000'000u);
  EXPECT_EQ(after.handle, before.handle);
  EXPECT_EQ(after.management_slot, before.management_slot);
  // A grouped record keeps its label and time.
  EXPECT_EQ(record(0).label, "Gallery");
  EXPECT_EQ(record(0).updated_at_ms, 0u);
  EXPECT_EQ(last_audit().action, AuditAction::Update);
  EXPECT_EQ(last_audit().target_handle, before.handle.to_string());
  EXPECT_EQ(last_audit().result, "ok");

  // The switch alone: a new revision, the same time, and grants stay on the old revision.
  AiGrant grant;
  grant.id = Uuid::v4();
  grant.field_id = after.handle;
  grant.field_revision = after.revision;
  grant.operation_version = 1;
  vault::ToolSpec tool;
  tool.program = "/usr/bin/env";
  tool.cwd = "/";
  tool.env_name = "PHOTO";
  grant.scope = vault::OperationScope::run(std::move(tool));
  document().ai.approvals = {grant};
  const Uuid granted = after.revision;
  wall_.set_ms(1'900'000'000'000);
  ASSERT_TRUE(update(update_json(record(0), after, "Photo", R"(,"description":"front")")));
  EXPECT_FALSE(record(0).fields[1].ai_enabled);
  EXPECT_NE(record(0).fields[1].revision, granted);
  EXPECT_EQ(record(0).fields[1].updated_at_ms, 1'800'000'000'000u);
  EXPECT_EQ(document().ai.approvals[0].field_revision, granted);
}

TEST_F(MediaCommands, ResentPictureIsStampedButKeepsItsRevision) {
  vault::SecretField& photo = record(0).fields[1];
  photo.ai_value_shared = true;
  const vault::SecretField before = photo;
  const std::string old_file =
      vault::format_attachment_entry_name(before.attachment->blob).substr(12);
  wall_.set_ms(1'800'000'000'000);
  ASSERT_TRUE(update(update_json(record(0), before, "photo",
                                 R"(,"mediaType":"image/png","bytesBase64":")" +
                                     b64(media_fixture("images/formats/rgba.png")) + "\"")));
  const vault::SecretField& after = record(0).fields[1];
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_TRUE(after.ai_value_shared);
  EXPECT_EQ(after.updated_at_ms, 1'800'000'000'000u);
  // Held inline by the change, then written to a file of its own by the save; the old file went.
  ASSERT_TRUE(after.attachment);
  EXPECT_NE(after.attachment->blob.id, before.attachment->blob.id);
  const auto files = attachment_files();
  EXPECT_EQ(files, referenced_files());
  EXPECT_EQ(std::count(files.begin(), files.end(), old_file), 0);
  EXPECT_EQ(plaintext(after), media_fixture("images/formats/rgba.png"));
}

TEST_F(MediaCommands, NewPictureReplacesTheContentAndSurvivesAnUnlock) {
  vault::SecretField& photo = record(0).fields[1];
  photo.ai_value_shared = true;
  const vault::SecretField before = photo;
  const MediaBytes gif = media_fixture("images/formats/interlaced.gif");
  ASSERT_TRUE(update(update_json(record(0), before, "photo",
                                 R"(,"mediaType":"image/gif","bytesBase64":")" + b64(gif) +
                                     "\"")));
  EXPECT_NE(record(0).fields[1].revision, before.revision);
  EXPECT_FALSE(record(0).fields[1].ai_value_shared);
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  const vault::SecretField& after = record(0).fields[1];
  EXPECT_EQ(after.handle, before.handle);
  EXPECT_EQ(after.kind, FieldKind::Image);
  EXPECT_EQ(after.media_type, "image/gif");
  EXPECT_EQ(plaintext(after), gif);
  EXPECT_EQ(attachment_files(), referenced_files());
}

TEST_F(MediaCommands, StandaloneImageTakesAFreeLabelForFieldAndRecord) {
  const VaultRecord shot = record(2);
  wall_.set_ms(1'800'000'000'000);
  // "Scan.png" clashes with the standalone "scan.png"; the grouped one does not count.
  ASSERT_TRUE(update(update_json(shot, shot.fields[0], "Scan.png")));
  EXPECT_EQ(record(2).label, "Scan.png (2)");
  EXPECT_EQ(record(2).fields[0].label, "Scan.png (2)");
  EXPECT_EQ(record(2).updated_at_ms, 1'800'000'000'000u);
  // In a grouped record a label may repeat another field's.
  ASSERT_TRUE(update(update_json(record(0), record(0).fields[1], "note")));
  EXPECT_EQ(record(0).fields[1].label, "note");
  EXPECT_EQ(record(0).fields[0].label, "note");
}

TEST_F(MediaCommands, ImageUpdateRefusalsAreAuditedAndChangeNothing) {
  const VaultRecord gallery = record(0);
  const vault::SecretField& photo = gallery.fields[1];
  const std::string label201(201, 'x');
  const std::string description501(501, 'd');
  const struct {
    std::string command;
    std::string target;
    std::string error;
  } cases[] = {
      {update_json(gallery, gallery.fields[0], "note"), gallery.fields[0].handle.to_string(),
       vault_refusal(kImageNotFoundMessage)},
      {update_json(gallery, gallery.fields[2], "voice"), gallery.fields[2].handle.to_string(),
       vault_refusal(kImageNotFoundMessage)},
      {update_json(record(1), photo, "photo"), photo.handle.to_string(),
       vault_refusal(kImageNotFoundMessage)},
      {R"({"recordId":")" + Uuid::v4().to_string() + R"(","handle":")" +
           photo.handle.to_string() + R"(","label":"x"})",
       photo.handle.to_string(), vault_refusal(kImageNotFoundMessage)},
      {update_json(gallery, photo, label201), photo.handle.to_string(),
       vault_refusal(kImageLabelMessage)},
      {update_json(gallery, photo, " \u3000 "), photo.handle.to_string(),
       vault_refusal(kImageLabelMessage)},
      {update_json(gallery, photo, "photo", R"(,"description":")" + description501 + "\""),
       photo.handle.to_string(), vault_refusal(kImageLabelMessage)},
  };
  for (const auto& c : cases) {
    const std::size_t audit = document().audit.size();
    auto refused = update(c.command);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
    ASSERT_EQ(document().audit.size(), audit + 1) << c.error;
    EXPECT_EQ(last_audit().action, AuditAction::Denied);
    EXPECT_EQ(last_audit().target_handle, c.target);
    EXPECT_EQ(last_audit().result, "failed");
  }
  EXPECT_EQ(record(0).fields[1].label, "photo");
  EXPECT_EQ(record(0).fields[1].revision, photo.revision);
}

TEST_F(MediaCommands, ImageUpdateUploadRefusalsComeBeforeTheVault) {
  const VaultRecord gallery = record(0);
  const auto before = vault_bytes();
  const auto files = attachment_files();
  const std::size_t audit = document().audit.size();
  const struct {
    std::string rest;
    std::string error;
  } cases[] = {
      {R"(,"mediaType":"image/png","bytesBase64":"iVBORw0KGgo")", std::string(kMediaBase64Message)},
      {R"(,"mediaType":"image/png","bytesBase64":"iVBO\nRw0K")", std::string(kMediaBase64Message)},
      {R"(,"mediaType":"image/jpeg","bytesBase64":")" +
           b64(media_fixture("images/formats/rgba.png")) + "\"",
       std::string(image_check::kImageTypeMismatchMessage)},
      {R"(,"mediaType":"audio/wav","bytesBase64":")" + b64(media_fixture("media/tone.wav")) + "\"",
       std::string(image_check::kImageUnknownFormatMessage)},
  };
  for (const auto& c : cases) {
    auto refused = update(update_json(gallery, gallery.fields[1], "photo", c.rest));
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(document().audit.size(), audit);
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_EQ(attachment_files(), files);
  // Even a locked vault answers with the upload's own refusal.
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  auto locked = update(update_json(gallery, gallery.fields[1], "photo",
                                   R"(,"mediaType":"image/png","bytesBase64":"====")"));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), kMediaBase64Message);
}

TEST_F(MediaCommands, ImageUpdateCommandIsReadStrictly) {
  const VaultRecord gallery = record(0);
  const std::string ids =
      "\"" + gallery.id.to_string() + "\",\"" + gallery.fields[1].handle.to_string() + "\"";
  // The array form: three to seven values in order.
  ASSERT_TRUE(update("[" + ids + ",\"Photo\"]"));
  EXPECT_EQ(record(0).fields[1].label, "Photo");
  ASSERT_TRUE(update("[" + ids + ",\"Photo\",\"d\",true,null,null]"));
  EXPECT_TRUE(record(0).fields[1].ai_enabled);
  const std::pair<std::string, std::string> refused[] = {
      {"[" + ids + "]", "argument: invalid length 2, expected struct ImageUpdateCommand"},
      {R"({"recordId":")" + gallery.id.to_string() + R"(","handle":")" +
           gallery.fields[1].handle.to_string() + R"(","label":"p","kind":"image"})",
       "argument: unknown field `kind`"},
      {R"({"recordId":")" + gallery.id.to_string() + R"(","label":"p"})",
       "argument: missing field `handle`"},
      {R"({"recordId":")" + gallery.id.to_string() + R"(","handle":")" +
           gallery.fields[1].handle.to_string() + R"(","label":"p","description":null})",
       "argument: invalid type: unit value, expected a string"},
  };
  for (const auto& [command, error] : refused) {
    auto answer = update(command);
    ASSERT_FALSE(answer) << command;
    EXPECT_TRUE(answer.error().starts_with(error)) << answer.error();
  }
}

// ---- add_media_from_bytes -----------------------------------------------------------------

TEST_F(MediaCommands, MediaGoesIntoAGroupedRecordAsAnEncryptedFile) {
  const Uuid gallery = record(0).id;
  const MediaBytes wav = media_fixture("media/tone.wav");
  // A folder beside the record is not looked at.
  auto id = add("file", "tone", "audio/wav", b64(wav),
                R"({"recordId":")" + gallery.to_string() + R"(","folderId":")" +
                    Uuid::v4().to_string() + "\"}",
                "a tone", true);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, gallery);
  EXPECT_EQ(last_audit().action, AuditAction::Update);
  EXPECT_EQ(last_audit().target_handle, gallery.to_string());
  EXPECT_EQ(attachment_files(), referenced_files());
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  const vault::SecretField& tone = find(gallery)->fields.back();
  EXPECT_EQ(tone.label, "tone");
  EXPECT_EQ(tone.description, "a tone");
  EXPECT_EQ(tone.kind, FieldKind::File);
  EXPECT_EQ(tone.media_type, "audio/wav");
  EXPECT_TRUE(tone.ai_enabled);
  EXPECT_NE(tone.management_slot, 0u);
  EXPECT_EQ(plaintext(tone), wav);
}

TEST_F(MediaCommands, MediaWithoutARecordBecomesAStandaloneRecord) {
  document().settings.new_fields_ai_enabled = true;
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  for (const std::string target : {"{}", R"({"recordId":null,"folderId":null})", "[]"}) {
    const std::size_t records = document().records.size();
    auto id = add("image", "scan.png", "image/png", b64(png), target);
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(document().records.size(), records + 1);
    const VaultRecord& made = document().records.back();
    EXPECT_EQ(made.id, *id);
    EXPECT_TRUE(made.standalone);
    EXPECT_EQ(made.folder_id, document().folders[0].id);
    EXPECT_EQ(made.updated_at_ms, 1'700'000'000'000u);
    ASSERT_EQ(made.fields.size(), 1u);
    EXPECT_FALSE(made.fields[0].ai_enabled);  // off unless asked, whatever the vault's default
    EXPECT_EQ(last_audit().action, AuditAction::Create);
    EXPECT_EQ(last_audit().target_handle, id->to_string());
  }
  // The standalone "scan.png" counts, the grouped one does not.
  EXPECT_EQ(document().records[document().records.size() - 3].label, "scan.png (2)");
  EXPECT_EQ(document().records[document().records.size() - 3].fields[0].label, "scan.png (2)");
  EXPECT_EQ(document().records.back().label, "scan.png (4)");
  // In the second folder the label is free.
  auto other = add("image", "scan.png", "image/png", b64(png),
                   R"({"folderId":")" + document().folders[1].id.to_string() + "\"}");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(find(*other)->label, "scan.png");
  EXPECT_EQ(attachment_files(), referenced_files());
}

TEST_F(MediaCommands, RefusedStoresAreAuditedAndLeaveNoFile) {
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  const std::size_t records = document().records.size();
  const auto files = attachment_files();
  const Uuid standalone = record(1).id;
  const Uuid missing = Uuid::v4();
  const struct {
    std::string target;
    std::string description;
    std::string audit_target;
    std::string error;
  } cases[] = {
      {R"({"folderId":")" + missing.to_string() + "\"}", "", "record",
       vault_refusal(kFolderNotFoundMessage)},
      {R"({"recordId":")" + standalone.to_string() + "\"}", "", standalone.to_string(),
       vault_refusal(kStandaloneNoAddMessage)},
      {R"({"recordId":")" + missing.to_string() + "\"}", "", missing.to_string(),
       vault_refusal(kRecordNotFoundMessage)},
      {"{}", std::string(501, 'd'), "record", vault_refusal(vault::kFieldLabelMessage)},
  };
  for (const auto& c : cases) {
    const std::size_t audit = document().audit.size();
    auto refused = add("image", "pic", "image/png", b64(png), c.target, c.description);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
    ASSERT_EQ(document().audit.size(), audit + 1);
    EXPECT_EQ(last_audit().action, AuditAction::Denied);
    EXPECT_EQ(last_audit().target_handle, c.audit_target);
    EXPECT_EQ(last_audit().result, "failed");
  }
  EXPECT_EQ(document().records.size(), records);
  EXPECT_EQ(record(1).fields.size(), 1u);
  EXPECT_EQ(attachment_files(), files);

  // Upload refusals touch nothing at all.
  const auto before = vault_bytes();
  const std::size_t audit = document().audit.size();
  EXPECT_EQ(add("file", "clip", "audio/mpeg", b64({0x49})).error(),
            vault_refusal(kMediaFileContentMessage));
  EXPECT_EQ(add("video", "clip", "video/mp4", b64(png)).error(), kMediaKindMessage);
  EXPECT_EQ(add("file", "clip", "audio/mpeg", "SUQz\n").error(), kMediaBase64Message);
  EXPECT_EQ(add("image", "", "image/png", b64(png)).error(), vault_refusal(kImageLabelMessage));
  EXPECT_EQ(add("image", "p", "image/png", b64(png), R"({"record":null})").error(),
            "argument: unknown field `record`, expected `recordId` or `folderId`");
  EXPECT_EQ(document().audit.size(), audit);
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_EQ(attachment_files(), files);

  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  EXPECT_EQ(add("image", "p", "image/png", b64(png)).error(),
            vault::format_vault_error_json(VaultError(vault::VaultErrorKind::Locked)));
}

TEST_F(MediaCommands, ARecordTakesTwentyImageAndFileFields) {
  const Uuid gallery = record(0).id;  // holds one image and one file
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  for (int i = 2; i < 20; ++i) {
    auto id = add(i % 2 ? "image" : "file", "m" + std::to_string(i),
                  i % 2 ? "image/png" : "audio/mpeg",
                  i % 2 ? b64(png) : b64(media_text_bytes("ID3\x04")),
                  R"({"recordId":")" + gallery.to_string() + "\"}");
    ASSERT_TRUE(id) << i << ": " << id.error();
  }
  EXPECT_EQ(find(gallery)->fields.size(), 21u);
  auto full = add("image", "one more", "image/png", b64(png),
                  R"({"recordId":")" + gallery.to_string() + "\"}");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), vault_refusal(kMediaCountMessage));
  EXPECT_EQ(attachment_files(), referenced_files());
  EXPECT_EQ(attachment_files().size(), 22u);  // 20 here, 2 standalone images
}

// ---- set_record_icon_from_bytes -----------------------------------------------------------

TEST_F(MediaCommands, IconIsStoredReplacedWholeAndSurvivesAnUnlock) {
  const Uuid key = record(4).id;
  const MediaBytes first = media_fixture("images/formats/rgba.png");
  wall_.set_ms(1'800'000'000'000);
  ASSERT_TRUE(icon(key, "image/png", b64(first)));
  ASSERT_TRUE(find(key)->icon);
  EXPECT_EQ(find(key)->icon->media_type, "image/png");
  EXPECT_EQ(MediaBytes(find(key)->icon->bytes.begin(), find(key)->icon->bytes.end()), first);
  EXPECT_EQ(find(key)->updated_at_ms, 1'800'000'000'000u);
  EXPECT_EQ(last_audit().action, AuditAction::Update);
  EXPECT_EQ(last_audit().target_handle, key.to_string());
  EXPECT_EQ(last_audit().result, "icon");

  const MediaBytes second = media_fixture("images/formats/interlaced.gif");
  wall_.set_ms(1'900'000'000'000);
  ASSERT_TRUE(icon(key, "image/gif", b64(second)));
  // The same picture again is still a change that is audited and saved.
  const auto before = vault_bytes();
  const std::size_t audit = document().audit.size();
  ASSERT_TRUE(icon(key, "image/gif", b64(second)));
  EXPECT_EQ(document().audit.size(), audit + 1);
  EXPECT_NE(vault_bytes(), before);
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(find(key)->icon);
  EXPECT_EQ(find(key)->icon->media_type, "image/gif");
  EXPECT_EQ(MediaBytes(find(key)->icon->bytes.begin(), find(key)->icon->bytes.end()), second);
  EXPECT_EQ(find(key)->updated_at_ms, 1'900'000'000'000u);
  // The icon lives in the record, not in an attachment file.
  EXPECT_EQ(attachment_files(), referenced_files());
}

TEST_F(MediaCommands, IconBoundsAndRefusals) {
  const Uuid key = record(4).id;
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  // Plain refusals before the vault: nothing audited.
  const std::size_t audit = document().audit.size();
  const std::pair<std::string, std::string> plain[] = {
      {std::string(kMaxIconBase64Bytes + 1, 'A'), std::string(kIconSizeMessage)},
      // At the bound the text is decoded (and then is no image).
      {std::string(kMaxIconBase64Bytes, 'A'), std::string(image_check::kImageUnknownFormatMessage)},
      {b64(png).substr(0, 40) + "\n" + b64(png).substr(40), std::string(kIconBase64Message)},
      {"QUI", std::string(kIconBase64Message)},
      {"QUJ=", std::string(kIconBase64Message)},
  };
  for (const auto& [text, error] : plain) {
    auto refused = icon(key, "image/png", text);
    ASSERT_FALSE(refused) << error;
    EXPECT_EQ(refused.error(), error);
  }
  EXPECT_EQ(icon(key, "image/PNG", b64(png)).error(), image_check::kImageTypeMismatchMessage);
  EXPECT_EQ(icon(key, "image/gif", b64(png)).error(), image_check::kImageTypeMismatchMessage);
  EXPECT_EQ(document().audit.size(), audit);
  EXPECT_FALSE(find(key)->icon);

  // 512 KiB exactly is an icon; one byte more is refused inside, with a denied entry.
  ASSERT_TRUE(icon(key, "image/png", b64(png_of_size(kMaxIconBytes, 7))));
  EXPECT_EQ(find(key)->icon->bytes.size(), kMaxIconBytes);
  const std::size_t stored = document().audit.size();
  auto big = icon(key, "image/png", b64(png_of_size(kMaxIconBytes + 1, 8)));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), vault_refusal(kIconSizeMessage));
  ASSERT_EQ(document().audit.size(), stored + 1);
  EXPECT_EQ(last_audit().action, AuditAction::Denied);
  EXPECT_EQ(last_audit().target_handle, key.to_string());
  EXPECT_EQ(find(key)->icon->bytes.size(), kMaxIconBytes);

  const Uuid missing = Uuid::v4();
  const std::size_t records = document().records.size();
  auto none = icon(missing, "image/png", b64(png));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), vault_refusal(kRecordNotFoundMessage));
  EXPECT_EQ(document().records.size(), records);
  EXPECT_EQ(last_audit().action, AuditAction::Denied);
  EXPECT_EQ(last_audit().target_handle, missing.to_string());
  EXPECT_EQ(last_audit().result, "failed");

  // Locked: a bad picture gets its own answer, a good one the locked error.
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  EXPECT_EQ(icon(key, "image/jpeg", b64(png)).error(), image_check::kImageTypeMismatchMessage);
  EXPECT_EQ(icon(key, "image/png", b64(png)).error(),
            vault::format_vault_error_json(VaultError(vault::VaultErrorKind::Locked)));
}

TEST(RecordLookup, FindRecordIndexGivesTheFirstMatch) {
  std::vector<VaultRecord> records(3);
  records[0].id = Uuid::v4();
  records[1].id = Uuid::v4();
  records[2].id = records[1].id;
  EXPECT_EQ(find_record_index(records, records[1].id), 1u);
  auto none = find_record_index(records, Uuid::v4());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().detail(), kRecordNotFoundMessage);
  EXPECT_EQ(none.error().kind(), vault::VaultErrorKind::InvalidInput);
}

}  // namespace
}  // namespace tamberlyn::records
