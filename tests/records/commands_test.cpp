// The record commands and the AI switches on a real vault: encrypted file, attachments and
// rollback anchor on disk, locked and unlocked again where values must survive. Errors are
// checked as the page receives them (the plain text of the inputs, or the vault error's JSON).
#include "records/record_commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "image_check/check.h"
#include "records/ai_switches.h"
#include "records/media_fixtures.h"
#include "records/rules.h"
#include "vault/file/attachment.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {
namespace {

using test::read_file;
using test::text_field;
using vault::AiGrant;
using vault::AuditAction;
using vault::FieldKind;
using vault::VaultManager;

const std::filesystem::path kImages = std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "images";

std::vector<std::uint8_t> fixture(const std::string& file) {
  std::ifstream in(kImages / file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test::fixture_base64;

// An ImageInput object for the command's `images`.
std::string image_json(const std::string& label, const std::string& file = "formats/rgba.png",
                       const std::string& type = "image/png") {
  return R"({"label":")" + label + R"(","mediaType":")" + type + R"(","bytesBase64":")" +
         fixture_base64(file) + R"("})";
}

std::string invalid_json(std::string_view detail) {
  return vault::format_vault_error_json(VaultError::invalid_input(detail));
}

VaultDocument commands_document() {
  VaultDocument document = test::sample_document();  // "Build server": user, token
  vault::VaultFolder second;
  second.id = Uuid::v4();
  second.name = "work";
  document.folders.push_back(second);
  VaultRecord standalone;
  standalone.id = Uuid::v4();
  standalone.label = "API key";
  standalone.standalone = true;
  standalone.folder_id = document.folders[0].id;
  standalone.fields.push_back(text_field("API key", "sk-standalone"));
  document.records.push_back(std::move(standalone));
  test::number_slots(document);
  return document;
}

class RecordCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open(commands_document());
    ASSERT_FALSE(HasFatalFailure());
    manager().wall_clock = &wall_;
  }

  VaultManager& manager() { return vault_.manager(); }
  VaultDocument& document() { return manager().session->document; }
  VaultRecord& record(std::size_t i) { return document().records[i]; }
  const vault::AuditEvent& last_audit() { return document().audit.back(); }
  std::vector<std::uint8_t> vault_bytes() { return read_file(vault_.vault_file()); }

  // The command as the dispatcher runs it: arguments, the half before the frame, then the
  // vault half; a failure as the page receives it.
  std::expected<Uuid, std::string> add(const std::string& args_json) {
    auto args = read_add_record_args(*json::parse(args_json));
    if (!args)
      return std::unexpected("argument " + args.error().key + ": " + args.error().error.message);
    auto prepared = prepare_add_record(std::move(*args));
    if (!prepared) return std::unexpected(prepared.error().text());
    auto id = add_record(manager(), std::move(*prepared));
    if (!id) return std::unexpected(vault::format_vault_error_json(id.error()));
    return *id;
  }

  std::expected<void, std::string> update(const std::string& args_json) {
    auto parsed = json::parse(args_json);
    if (!parsed) return std::unexpected("unparsable arguments");
    auto args = read_update_record_args(*parsed);
    if (!args)
      return std::unexpected("argument " + args.error().key + ": " + args.error().error.message);
    auto prepared = prepare_update_record(std::move(*args));
    if (!prepared) return std::unexpected(prepared.error().text());
    auto done = update_record(manager(), std::move(*prepared));
    if (!done) return std::unexpected(vault::format_vault_error_json(done.error()));
    return {};
  }

  std::string update_args(const VaultRecord& r, const std::string& label, const std::string& fields,
                          const std::string& images = "null") {
    return R"({"recordId":")" + r.id.to_string() + R"(","label":")" + label + R"(","fields":)" +
           fields + R"(,"images":)" + images + "}";
  }

  // Locks the vault and opens it again from the files on disk.
  void lock_and_unlock() {
    ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
    ASSERT_FALSE(manager().session);
    auto opened = test::open_with_password(manager());
    ASSERT_TRUE(opened) << debug_vault_error(opened.error());
    manager().wall_clock = &wall_;
  }

  VaultRecord* find(const Uuid& id) { return find_record(document(), id); }

  test::VaultFixture vault_;
  ManualWallClock wall_{1'700'000'000'000};
};

// ---- add_record ---------------------------------------------------------------------------

TEST_F(RecordCommands, AddedRecordSurvivesLockAndUnlockByteForByte) {
  const std::string password = "pässwörd-🔑-\"quoted\"";
  auto id = add(R"({"label":"Mail","fields":[{"label":"user","value":"me@example.org"},)"
                R"({"label":"password","value":"pässwörd-🔑-\"quoted\"","inputKind":"password",)"
                R"("aiEnabled":true}],"images":[)" +
                image_json("scan") + "]}");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->version(), 4u);
  EXPECT_EQ(document().records.back().id, *id);
  EXPECT_EQ(last_audit().action, AuditAction::Create);
  EXPECT_EQ(last_audit().target_handle, id->to_string());
  EXPECT_EQ(last_audit().result, "ok");

  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  VaultRecord* r = find(*id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->label, "Mail");
  EXPECT_EQ(r->folder_id, document().folders[0].id);
  ASSERT_EQ(r->fields.size(), 3u);
  EXPECT_EQ(as_text(r->fields[0].value), "me@example.org");
  EXPECT_EQ(as_text(r->fields[1].value), password);
  EXPECT_EQ(r->fields[1].input_kind, vault::InputKind::Password);
  EXPECT_TRUE(r->fields[1].ai_enabled);
  EXPECT_FALSE(r->fields[0].ai_enabled);
  const SecretField& scan = r->fields[2];
  EXPECT_EQ(scan.kind, FieldKind::Image);
  EXPECT_EQ(scan.media_type, "image/png");
  ASSERT_TRUE(scan.attachment);  // saved as an encrypted file of its own
  auto plain = vault::read_attachment_plaintext(scan);
  ASSERT_TRUE(plain) << debug_vault_error(plain.error());
  EXPECT_EQ(std::vector<std::uint8_t>(plain->span().begin(), plain->span().end()),
            fixture("formats/rgba.png"));
  std::vector<std::uint64_t> slots;
  for (const VaultRecord& each : document().records) {
    for (const SecretField& f : each.fields) slots.push_back(f.management_slot);
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
  EXPECT_NE(slots.front(), 0u);
}

TEST_F(RecordCommands, AddNumbersClashingLabelsAndKeepsInputOrder) {
  auto id = add(R"({"label":"build SERVER","fields":[{"label":"Token","value":"a"},)"
                R"({"label":"token ","value":"b"}],"images":[)" +
                image_json("z") + "," + image_json("a") + "]}");
  ASSERT_TRUE(id) << id.error();
  VaultRecord* r = find(*id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->label, "build SERVER (2)");
  ASSERT_EQ(r->fields.size(), 4u);
  EXPECT_EQ(r->fields[0].label, "Token");
  EXPECT_EQ(r->fields[1].label, "token (2)");
  EXPECT_EQ(r->fields[2].label, "z");
  EXPECT_EQ(r->fields[3].label, "a");
  // In the second folder the same label is free; no fields at all is a record too.
  auto other = add(R"({"label":"Build server","fields":[],"folderId":")" +
                   document().folders[1].id.to_string() + R"("})");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(find(*other)->label, "Build server");
  EXPECT_TRUE(find(*other)->fields.empty());
}

TEST_F(RecordCommands, RefusedCreationIsAuditedAndChangesNoRecord) {
  const std::size_t records = document().records.size();
  const std::size_t audit = document().audit.size();
  auto refused =
      add(R"({"label":"Pin","fields":[{"label":"pin","value":"12a","inputKind":"number"}]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), invalid_json(vault::kFieldNumberMessage));
  EXPECT_EQ(document().records.size(), records);
  ASSERT_EQ(document().audit.size(), audit + 1);
  EXPECT_EQ(last_audit().action, AuditAction::Denied);
  EXPECT_EQ(last_audit().target_handle, "record");
  EXPECT_EQ(last_audit().result, "failed");

  auto no_folder =
      add(R"({"label":"x","fields":[],"folderId":")" + Uuid::v4().to_string() + R"("})");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), invalid_json(kFolderNotFoundMessage));
  EXPECT_EQ(last_audit().action, AuditAction::Denied);

  // The denied entries were saved: they are there after an unlock.
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(document().records.size(), records);
  EXPECT_EQ(document().audit[document().audit.size() - 2].action, AuditAction::Denied);
}

TEST_F(RecordCommands, RefusedImageLeavesTheVaultAlone) {
  const auto before = vault_bytes();
  const std::size_t audit = document().audit.size();
  auto refused = add(R"({"label":"Scan","fields":[{"label":"a","value":"b"}],"images":[)" +
                     image_json("scan", "formats/rgba.png", "image/jpeg") + "]}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), image_check::kImageTypeMismatchMessage);
  EXPECT_EQ(document().audit.size(), audit);
  EXPECT_EQ(vault_bytes(), before);
}

TEST_F(RecordCommands, ArgumentsAreReadStrictly) {
  EXPECT_EQ(add(R"({"fields":[]})").error(), "argument label: missing field `label`");
  EXPECT_EQ(add(R"({"label":"x","fields":[{"label":"a","value":"b","handle":null}]})").error(),
            "argument fields: unknown field `handle`, expected one of `label`, `description`, "
            "`value`, `aiEnabled`, `inputKind`");
  EXPECT_EQ(add(R"({"label":"x","fields":[],"folderId":"nope"})").error(),
            "argument folderId: invalid value: string \"nope\", expected a formatted UUID string");
  // Null means none for the optional ones; other keys are ignored.
  EXPECT_TRUE(add(R"({"label":"x","fields":[],"images":null,"folderId":null,"fromTemplate":1})"));
}

TEST_F(RecordCommands, AddOnALockedVaultIsRefused) {
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  auto refused = add(R"({"label":"x","fields":[]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            vault::format_vault_error_json(VaultError(vault::VaultErrorKind::Locked)));
}

// A change that the model's document checks refuse is not saved: vault.tmbl stays as it was.
TEST_F(RecordCommands, ChangeBreakingTheDocumentIsRefusedBeforeTheSave) {
  const auto before = vault_bytes();
  const std::string label = record(0).label;
  // A state no command should produce; the save would store it and the next unlock refuse it.
  record(0).fields[1].management_slot = record(0).fields[0].management_slot;
  const Uuid handle = record(0).fields[0].handle;
  auto refused = set_field_ai_access(manager(), handle, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), vault::VaultErrorKind::InvalidFormat);
  EXPECT_FALSE(record(0).fields[0].ai_enabled);
  auto added = add(R"({"label":"x","fields":[]})");
  ASSERT_FALSE(added);
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_EQ(record(0).label, label);
}

// ---- AI switches --------------------------------------------------------------------------

AiGrant grant_for(const SecretField& field, std::vector<Uuid> bound = {}) {
  AiGrant grant;
  grant.id = Uuid::v4();
  grant.field_id = field.handle;
  grant.field_revision = field.revision;
  grant.operation_version = 1;
  vault::ToolSpec tool;
  tool.program = "/usr/bin/env";
  tool.cwd = "/";
  tool.env_name = "TOKEN";
  for (const Uuid& id : bound) {
    vault::ToolBinding binding;
    binding.field_id = id;
    binding.env_name = "EXTRA";
    tool.bindings.push_back(binding);
  }
  grant.scope = vault::OperationScope::run(std::move(tool));
  return grant;
}

TEST_F(RecordCommands, AiAccessSwitchMovesStandingGrantsAndUsesUpOneShots) {
  SecretField& token = record(0).fields[1];
  const Uuid handle = token.handle;
  const Uuid first = token.revision;
  AiGrant standing = grant_for(token);
  AiGrant one_shot = grant_for(token);
  one_shot.one_shot_args_mac = Digest32{1};
  AiGrant binds_it = grant_for(record(0).fields[0], {handle});  // another field's run
  const Uuid other_revision = binds_it.field_revision;
  document().ai.approvals = {standing, one_shot, binds_it};

  // Already off: same revision, grants alone, still audited and saved.
  const auto before = vault_bytes();
  auto same = set_field_ai_access(manager(), handle, false);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, first);
  EXPECT_EQ(last_audit().result, "ai-off");
  EXPECT_EQ(last_audit().target_handle, handle.to_string());
  EXPECT_FALSE(document().ai.approvals[1].consumed);
  EXPECT_NE(vault_bytes(), before);

  auto on = set_field_ai_access(manager(), handle, true);
  ASSERT_TRUE(on);
  EXPECT_NE(*on, first);
  EXPECT_EQ(*set_field_ai_access(manager(), handle, true), *on);
  auto off = set_field_ai_access(manager(), handle, false);
  ASSERT_TRUE(off);
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  const auto& grants = document().ai.approvals;
  EXPECT_EQ(grants[0].field_revision, *off);
  EXPECT_EQ(record(0).fields[1].revision, *off);
  EXPECT_TRUE(grants[1].consumed);
  EXPECT_EQ(grants[1].field_revision, first);
  EXPECT_EQ(grants[2].field_revision, other_revision);
  EXPECT_FALSE(grants[2].consumed);
  EXPECT_EQ(record(0).fields[1].updated_at_ms, 0u);  // a switch is not an edit

  auto missing = set_field_ai_access(manager(), Uuid::v4(), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail(), kFieldNotFoundMessage);
}

TEST_F(RecordCommands, AllFieldsSwitchCountsWhatChanged) {
  record(0).fields[0].ai_enabled = true;
  auto changed = set_all_fields_ai_access(manager(), true);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2u);  // token and the standalone key
  EXPECT_EQ(last_audit().target_handle, kAllFieldsAuditTarget);
  EXPECT_EQ(last_audit().result, "ai-on-all");
  const std::size_t audit = document().audit.size();
  const Uuid kept = record(0).fields[0].revision;
  auto none = set_all_fields_ai_access(manager(), true);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(document().audit.size(), audit + 1);
  EXPECT_EQ(record(0).fields[0].revision, kept);
  EXPECT_EQ(*set_all_fields_ai_access(manager(), false), 3u);
  EXPECT_EQ(last_audit().result, "ai-off-all");
}

TEST_F(RecordCommands, SharingNeedsTheShownRevision) {
  SecretField& token = record(0).fields[1];
  const Uuid handle = token.handle;
  const Uuid shown = token.revision;
  document().ai.approvals = {grant_for(token)};
  const auto before = vault_bytes();
  for (const std::optional<Uuid>& expected : {std::optional<Uuid>{}, std::optional(Uuid::v4())}) {
    auto refused = set_field_ai_value_shared(manager(), handle, true, expected);
    ASSERT_FALSE(refused);
    EXPECT_EQ(vault::format_vault_error_json(refused.error()),
              invalid_json(kRevisionChangedMessage));
  }
  EXPECT_EQ(vault_bytes(), before);
  // AI access is off: sharing does not care.
  auto shared = set_field_ai_value_shared(manager(), handle, true, shown);
  ASSERT_TRUE(shared);
  EXPECT_NE(*shared, shown);
  EXPECT_TRUE(record(0).fields[1].ai_value_shared);
  EXPECT_EQ(last_audit().result, "ai-value-share-on");
  // The grant keeps naming the revision it was given for.
  EXPECT_EQ(document().ai.approvals[0].field_revision, shown);
  // Turning it off needs no revision at all.
  auto unshared = set_field_ai_value_shared(manager(), handle, false, Uuid::v4());
  ASSERT_TRUE(unshared);
  EXPECT_FALSE(record(0).fields[1].ai_value_shared);
  EXPECT_EQ(last_audit().result, "ai-value-share-off");
  auto stale = set_field_ai_value_shared(manager(), handle, true, *shared);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().detail(), kRevisionChangedMessage);
}

// ---- update_record ------------------------------------------------------------------------

std::string field_json(const SecretField& f, const std::string& rest) {
  return R"({"handle":")" + f.handle.to_string() + R"(","label":")" + f.label + "\"" + rest + "}";
}

TEST_F(RecordCommands, UpdateKeepsChangesAndAddsTextFields) {
  // A password field with AI access, a value shared with AI, and an image to carry over.
  auto id = add(R"({"label":"Box","fields":[{"label":"pw","value":"old","inputKind":"password",)"
                R"("aiEnabled":true},{"label":"note","value":"n"},{"label":"gone","value":"x"}],)"
                R"("images":[)" +
                image_json("pic") + "]}");
  ASSERT_TRUE(id) << id.error();
  VaultRecord* r = find(*id);
  const SecretField pw = r->fields[0];
  SecretField& note = r->fields[1];
  note.ai_value_shared = true;
  const SecretField note_before = note;
  const Uuid pic = r->fields[3].handle;
  wall_.set_ms(1'800'000'000'000);

  // pw: value unchanged, no inputKind (back to text), no aiEnabled (off); note: re-sent as is;
  // one new field; "gone" not named.
  ASSERT_TRUE(update(update_args(*r, "Box",
                                 "[" + field_json(pw, R"(,"value":"old")") + "," +
                                     field_json(note_before, R"(,"value":null)") +
                                     R"(,{"label":"new","value":"v"}])")));
  r = find(*id);
  ASSERT_EQ(r->fields.size(), 4u);
  const SecretField& pw_after = r->fields[0];
  EXPECT_EQ(pw_after.input_kind, vault::InputKind::Text);
  EXPECT_FALSE(pw_after.ai_enabled);
  EXPECT_NE(pw_after.revision, pw.revision);              // the switch changed
  EXPECT_EQ(pw_after.updated_at_ms, 1'800'000'000'000u);  // the input kind changed
  const SecretField& note_after = r->fields[1];
  EXPECT_EQ(note_after.revision, note_before.revision);
  EXPECT_EQ(note_after.updated_at_ms, note_before.updated_at_ms);
  EXPECT_TRUE(note_after.ai_value_shared);
  EXPECT_EQ(as_text(note_after.value), "n");
  EXPECT_EQ(r->fields[2].label, "new");
  EXPECT_EQ(r->fields[3].handle, pic);
  EXPECT_EQ(r->updated_at_ms, 1'800'000'000'000u);
  EXPECT_EQ(last_audit().action, AuditAction::Update);
  EXPECT_EQ(last_audit().target_handle, id->to_string());
  std::vector<std::uint64_t> slots;
  for (const VaultRecord& each : document().records) {
    for (const SecretField& f : each.fields) slots.push_back(f.management_slot);
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
  EXPECT_NE(slots.front(), 0u);

  // An empty value is a change; an empty list drops every text field and keeps the image.
  ASSERT_TRUE(
      update(update_args(*r, "Box", "[" + field_json(r->fields[1], R"(,"value":"")") + "]")));
  r = find(*id);
  EXPECT_TRUE(r->fields[0].value.empty());
  EXPECT_FALSE(r->fields[0].ai_value_shared);
  EXPECT_NE(r->fields[0].revision, note_before.revision);
  ASSERT_TRUE(update(update_args(*r, "Box", "[]")));
  r = find(*id);
  ASSERT_EQ(r->fields.size(), 1u);
  EXPECT_EQ(r->fields[0].handle, pic);
}

TEST_F(RecordCommands, SwitchOnlyEditMovesGrantsAndValueEditDoesNot) {
  SecretField token = record(0).fields[1];
  document().ai.approvals = {grant_for(token)};
  const std::string user = field_json(record(0).fields[0], "");
  ASSERT_TRUE(
      update(update_args(record(0), "Build server",
                         "[" + user + "," + field_json(token, R"(,"aiEnabled":true)") + "]")));
  const SecretField& switched = record(0).fields[1];
  EXPECT_NE(switched.revision, token.revision);
  EXPECT_EQ(switched.updated_at_ms, token.updated_at_ms);
  EXPECT_EQ(document().ai.approvals[0].field_revision, switched.revision);

  const Uuid granted = switched.revision;
  ASSERT_TRUE(update(update_args(
      record(0), "Build server",
      "[" + user + "," + field_json(switched, R"(,"aiEnabled":true,"value":"rotated")") + "]")));
  EXPECT_NE(record(0).fields[1].revision, granted);
  EXPECT_EQ(document().ai.approvals[0].field_revision, granted);
}

TEST_F(RecordCommands, UpdateRefusalsAreAuditedAndLeaveTheRecord) {
  auto id = add(R"({"label":"Box","fields":[{"label":"a","value":"1"}],"images":[)" +
                image_json("pic") + "]}");
  ASSERT_TRUE(id) << id.error();
  const VaultRecord box = *find(*id);
  const std::string a = field_json(box.fields[0], "");
  const std::string pic = field_json(box.fields[1], "");
  const std::string foreign = field_json(record(0).fields[0], "");
  const std::string label190 = std::string(190, 'L');
  const std::string label200 = std::string(200, 'L');
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {update_args(box, "   ", "[]"), invalid_json(kRecordLabelMessage)},
      {update_args(box, "Box", R"([{"label":"","value":"v"}])"),
       invalid_json(kUpdateInputSizeMessage)},
      {update_args(box, "Box", "[" + a + "," + a + "]"), invalid_json(kDuplicateFieldMessage)},
      {update_args(box, "Box", "[" + pic + "]"), invalid_json(kUpdateHandleMessage)},
      {update_args(box, "Box", "[" + foreign + "]"), invalid_json(kUpdateHandleMessage)},
      {update_args(box, "Box", R"([{"label":"n","value":"1.","inputKind":"number"}])"),
       invalid_json(vault::kFieldNumberMessage)},
      {update_args(box, "Box",
                   R"([{"label":")" + label200 + R"(","value":"1"},{"label":")" + label200 +
                       R"(","value":"2"}])"),
       invalid_json(vault::kFieldLabelMessage)},
      {R"({"recordId":")" + Uuid::v4().to_string() + R"(","label":"x","fields":[]})",
       invalid_json(kRecordNotFoundMessage)},
  };
  for (const auto& c : cases) {
    const std::size_t audit = document().audit.size();
    auto result = update(c.args);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(document().audit.size(), audit + 1) << c.error;
    EXPECT_EQ(last_audit().action, AuditAction::Denied);
    EXPECT_EQ(last_audit().result, "failed");
  }
  const VaultRecord* after = find(*id);
  EXPECT_EQ(after->fields.size(), box.fields.size());
  EXPECT_EQ(after->fields[0].revision, box.fields[0].revision);
  // Labels of 190 bytes leave room for the number.
  ASSERT_TRUE(update(update_args(box, "Box",
                                 R"([{"label":")" + label190 + R"(","value":"1"},{"label":")" +
                                     label190 + R"(","value":"2"}])")));
  EXPECT_EQ(find(*id)->fields[1].label, label190 + " (2)");
}

TEST_F(RecordCommands, StandaloneRecordTakesItsFieldLabel) {
  VaultRecord& standalone = record(1);
  const SecretField key = standalone.fields[0];
  const VaultRecord copy = standalone;
  auto two =
      update(update_args(copy, "x", "[" + field_json(key, "") + R"(,{"label":"b","value":"c"}])"));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), invalid_json(kStandaloneSingleMessage));
  auto image =
      update(update_args(copy, "x", "[" + field_json(key, "") + "]", "[" + image_json("p") + "]"));
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), invalid_json(kStandaloneNoAddMessage));
  EXPECT_EQ(record(1).fields.size(), 1u);
  EXPECT_EQ(last_audit().action, AuditAction::Denied);
  EXPECT_EQ(last_audit().target_handle, copy.id.to_string());

  // The label argument is not used; a clash with the grouped "Build server" does not count.
  auto renamed = update(
      update_args(copy, "ignored",
                  R"([{"handle":")" + key.handle.to_string() + R"(","label":"Build server"}])"));
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(record(1).label, "Build server");
  EXPECT_EQ(record(1).fields[0].label, "Build server");
  EXPECT_EQ(as_text(record(1).fields[0].value), "sk-standalone");
}

TEST_F(RecordCommands, ImageCountsOfAnUpdate) {
  std::string twenty = "[";
  for (int i = 0; i < 20; ++i) twenty += (i ? "," : "") + image_json("p" + std::to_string(i));
  twenty += "]";
  auto id = add(R"({"label":"Gallery","fields":[],"images":)" + twenty + "}");
  ASSERT_TRUE(id) << id.error();
  const VaultRecord gallery = *find(*id);

  auto inputs = [](int n) {
    std::string list = "[";
    for (int i = 0; i < n; ++i)
      list += (i ? "," : "") + std::string(R"({"label":"t","value":"v"})");
    return list + "]";
  };
  auto full = update(update_args(gallery, "Gallery", inputs(101)));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), invalid_json(kFieldCountMessage));
  auto more = update(update_args(gallery, "Gallery", "[]", "[" + image_json("one more") + "]"));
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), invalid_json(kMediaCountMessage));
  ASSERT_TRUE(update(update_args(gallery, "Gallery", inputs(100))));
  EXPECT_EQ(find(*id)->fields.size(), 120u);

  // N new images: one update entry for the record, then one per image.
  auto small = add(R"({"label":"Two","fields":[]})");
  ASSERT_TRUE(small);
  const std::size_t audit = document().audit.size();
  ASSERT_TRUE(update(update_args(*find(*small), "Two", "[]",
                                 "[" + image_json("x") + "," + image_json("y") + "]")));
  ASSERT_EQ(document().audit.size(), audit + 3);
  for (std::size_t i = audit; i < audit + 3; ++i) {
    EXPECT_EQ(document().audit[i].action, AuditAction::Update);
    EXPECT_EQ(document().audit[i].target_handle, small->to_string());
  }
  ASSERT_EQ(find(*small)->fields.size(), 2u);
  EXPECT_EQ(find(*small)->fields[1].label, "y");
}

TEST_F(RecordCommands, NewFieldsTakeTheLowestFreeSlots) {
  // Slots 1..3 are in use; free 2 by removing the token from the record.
  const std::string user = field_json(record(0).fields[0], "");
  ASSERT_TRUE(update(update_args(record(0), "Build server", "[" + user + "]")));
  ASSERT_TRUE(
      update(update_args(record(0), "Build server",
                         "[" + user + R"(,{"label":"x","value":"1"},{"label":"y","value":"2"}])")));
  EXPECT_EQ(record(0).fields[0].management_slot, 1u);
  EXPECT_EQ(record(0).fields[1].management_slot, 2u);
  EXPECT_EQ(record(0).fields[2].management_slot, 4u);
}

TEST_F(RecordCommands, PreparedInputsAreWipedWhenDropped) {
  constexpr std::string_view kNeedle = "probe-needle-5d1c";
  const std::string args = R"({"label":"x","fields":[{"label":"a","value":")" +
                           std::string(kNeedle) + R"("}],"images":[)" + image_json("p") + "]}";
  test::FreeProbe probe(kNeedle);
  {
    auto parsed = json::parse(args);
    ASSERT_TRUE(parsed);
    auto read = read_add_record_args(*parsed);
    ASSERT_TRUE(read);
    auto prepared = prepare_add_record(std::move(*read));
    ASSERT_TRUE(prepared);
    ASSERT_EQ(as_text(prepared->fields[0].value), kNeedle);
  }
  EXPECT_EQ(probe.hits(), 0);
}

}  // namespace
}  // namespace tamberlyn::records
