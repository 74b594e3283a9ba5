// The atomic save on a real vault directory: what the file, the session and the lock epoch are
// after a save that succeeds or fails at each of its steps, the attachment files, the size
// limit of the reader, and the rollback anchor the save keeps.
#include "vault/manager/save.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/manager/unlock.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using test::FaultyFileOps;
using test::VaultFixture;
using Op = FaultyFileOps::Op;

std::string serialized(const VaultEnvelope& envelope) {
  auto text = write_vault_envelope_json(envelope);
  EXPECT_TRUE(text) << debug_vault_error(text.error());
  return text ? *text : std::string();
}

std::vector<std::uint8_t> file_bytes(std::string_view text) { return {text.begin(), text.end()}; }

bool has_temp_files(const std::filesystem::path& dir) {
  for (const std::string& name : test::list_dir(dir)) {
    if (name.starts_with(".vault.tmbl.")) return true;
  }
  return false;
}

VaultDocument document_with_image() {
  VaultDocument document = test::sample_document();
  document.records[0].fields.push_back(test::image_field("logo", 3000, 0x11));
  test::number_slots(document);
  return document;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open(document_with_image());
    ASSERT_FALSE(HasFatalFailure());
    ops_ = std::make_shared<FaultyFileOps>();
    manager().file_ops = ops_;
  }

  VaultManager& manager() { return vault_.manager(); }

  // A change that adds a record holding a new image: every writing step runs.
  std::expected<void, VaultError> add_image_record() {
    return stage_vault_change(manager(),
                              test::add_record_change({test::image_field("photo", 2000, 0x42)}));
  }

  // What a save refused before writing must leave as it was.
  struct Untouched {
    std::vector<std::uint8_t> file;
    std::vector<std::string> attachments;
    std::vector<std::string> dir;
    const VaultDocument* document = nullptr;
    std::size_t records = 0;
    std::size_t audit = 0;
    std::uint64_t epoch = 0;
  };
  Untouched untouched() {
    return Untouched{test::read_file(vault_.vault_file()),
                     test::list_dir(vault_.attachments_dir()),
                     test::list_dir(vault_.dir()),
                     &manager().session->document,
                     manager().session->document.records.size(),
                     manager().session->document.audit.size(),
                     manager().lock_epoch};
  }
  void expect_untouched(const std::expected<void, VaultError>& saved, const Untouched& before) {
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), VaultErrorKind::InvalidFormat);
    EXPECT_EQ(ops_->total_calls(), 0) << "a file operation ran";
    EXPECT_EQ(test::read_file(vault_.vault_file()), before.file);
    EXPECT_EQ(test::list_dir(vault_.attachments_dir()), before.attachments);
    EXPECT_EQ(test::list_dir(vault_.dir()), before.dir);
    ASSERT_TRUE(manager().session);
    EXPECT_EQ(&manager().session->document, before.document);
    EXPECT_EQ(manager().session->document.records.size(), before.records);
    EXPECT_EQ(manager().session->document.audit.size(), before.audit);
    EXPECT_EQ(manager().lock_epoch, before.epoch);
    EXPECT_FALSE(manager().envelope_stale);
  }

  VaultFixture vault_;
  std::shared_ptr<FaultyFileOps> ops_;
};

TEST_F(SaveTest, SuccessInstallsTheSessionRebuildsTheIndexAndMovesTheAnchor) {
  const VaultEnvelope before = *manager().envelope;
  const std::uint64_t epoch = manager().lock_epoch;

  ASSERT_TRUE(add_image_record());

  const VaultDocument& document = manager().session->document;
  ASSERT_EQ(document.records.size(), 2u);
  EXPECT_EQ(manager().lock_epoch, epoch);
  EXPECT_EQ(manager().search_index.size(), test::field_count(document));
  // The new image moved out of the body into its own file.
  const SecretField& photo = document.records[1].fields[0];
  ASSERT_TRUE(photo.attachment);
  EXPECT_TRUE(photo.value.empty());
  const std::filesystem::path photo_file =
      vault_.attachments_dir() / attachment_file_name(photo.attachment->blob.id);
  ASSERT_NE(photo.attachment->blob.location, nullptr);
  EXPECT_EQ(*photo.attachment->blob.location, photo_file);

  struct ::stat st {};
  ASSERT_EQ(::stat(photo_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(vault_.attachments_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(vault_.vault_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A fresh body under the same wrapping.
  const VaultEnvelope& after = *manager().envelope;
  EXPECT_EQ(after.salt, before.salt);
  EXPECT_EQ(after.wrapped_root_key, before.wrapped_root_key);
  EXPECT_NE(after.body_nonce, before.body_nonce);
  EXPECT_EQ(after.attachments.size(), 2u);
  auto on_disk = read_vault_envelope(vault_.dir(), vault_.vault_file());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(serialized(*on_disk), serialized(after));

  auto anchor = manager().anchor_store->load(after.vault_id);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(*anchor, rollback_anchor_state(after.vault_id, document));
  EXPECT_EQ(anchor->audit_sequence, document.audit.back().sequence);
  EXPECT_FALSE(has_temp_files(vault_.dir()));

  // Saves index again only what changed; the index stays that of a full build.
  ASSERT_TRUE(
      stage_vault_change(manager(), [](VaultDocument& d) -> std::expected<StagedAudit, VaultError> {
        d.records[0].label = "메일 계정";
        d.records[1].fields[0].description = "Renamed photo";
        d.records[0].fields.pop_back();
        return StagedAudit{AuditActorKind::User, AuditAction::Update, "r", "ok"};
      }));
  const SearchIndex full = build_search_index(manager().session->document.records);
  ASSERT_EQ(manager().search_index.size(), full.size());
  for (const auto& [handle, want] : full.entries()) {
    const SearchIndexEntry* got = manager().search_index.find(handle);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value_is_plain, want.value_is_plain);
    for (std::size_t i = 0; i < want.texts.size(); ++i) {
      EXPECT_EQ(got->texts[i].normalized.view(), want.texts[i].normalized.view());
      EXPECT_EQ(got->texts[i].initials.view(), want.texts[i].initials.view());
    }
  }
}

TEST_F(SaveTest, ExistingAttachmentFilesAreNotWrittenAgainAndUnlistedOnesGoAfterTheSave) {
  const std::vector<std::string> files = test::list_dir(vault_.attachments_dir());
  ASSERT_EQ(files.size(), 1u);
  const std::filesystem::path logo = vault_.attachments_dir() / files[0];
  struct ::stat before {};
  ASSERT_EQ(::stat(logo.c_str(), &before), 0);

  ASSERT_TRUE(stage_vault_change(manager(), [](VaultDocument& document) {
    document.display_name = "renamed";
    return std::expected<StagedAudit, VaultError>(
        StagedAudit{AuditActorKind::User, AuditAction::Update, "settings", "ok"});
  }));
  struct ::stat after {};
  ASSERT_EQ(::stat(logo.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // Deleting the last image removes its file once the new state is saved; the directory stays.
  ASSERT_TRUE(stage_vault_change(manager(), [](VaultDocument& document) {
    document.records[0].fields.pop_back();
    return std::expected<StagedAudit, VaultError>(
        StagedAudit{AuditActorKind::User, AuditAction::Delete, "field", "ok"});
  }));
  EXPECT_TRUE(test::list_dir(vault_.attachments_dir()).empty());
  EXPECT_TRUE(std::filesystem::is_directory(vault_.attachments_dir()));
  EXPECT_TRUE(manager().envelope->attachments.empty());
}

// vault.tmbl as the save writes it, piece by piece while the body is encrypted, is the
// envelope's serialisation byte for byte: for a small body and for one of many pieces.
TEST_F(SaveTest, TheFileHoldsTheEnvelopesSerialisationForSmallAndLargeBodies) {
  ASSERT_TRUE(record_audit_event_and_save(manager(), AuditActorKind::User, AuditAction::Read,
                                          "vault", "ok"));
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_bytes(serialized(*manager().envelope)));

  std::vector<SecretField> large;
  for (int i = 0; i < 6; ++i) {
    large.push_back(test::text_field("bulk " + std::to_string(i), std::string(50'000 + i, 'v')));
  }
  ASSERT_TRUE(stage_vault_change(manager(), test::add_record_change(large, "Bulk")));
  ASSERT_GT(manager().envelope->body_ciphertext.size(), 1'500'000u);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_bytes(serialized(*manager().envelope)));
  EXPECT_FALSE(has_temp_files(vault_.dir()));

  vault_.reopen();
  ASSERT_TRUE(test::open_with_password(vault_.manager()));
  const VaultRecord& bulk = vault_.manager().session->document.records.back();
  ASSERT_EQ(bulk.fields.size(), 6u);
  EXPECT_EQ(bulk.fields[5].value, test::bytes_of(std::string(50'005, 'v')));
}

// A write that fails part-way through a large body leaves the old file and session.
TEST_F(SaveTest, AFailedWriteInTheMiddleOfALargeBodyKeepsTheOldFile) {
  const std::vector<std::uint8_t> file_before = test::read_file(vault_.vault_file());
  const VaultDocument* document_before = &manager().session->document;
  std::vector<SecretField> large;
  for (int i = 0; i < 6; ++i) {
    large.push_back(test::text_field("bulk " + std::to_string(i), std::string(50'000, 'w')));
  }
  ops_->fail(Op::Write, 5);

  auto saved = stage_vault_change(manager(), test::add_record_change(large, "Bulk"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::Storage);
  EXPECT_EQ(ops_->calls(Op::Write), 5);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);
  EXPECT_FALSE(has_temp_files(vault_.dir()));
  ASSERT_TRUE(manager().session);
  EXPECT_EQ(&manager().session->document, document_before);
  manager().file_ops = std::make_shared<VaultFileOps>();
  EXPECT_TRUE(stage_vault_change(manager(), test::add_record_change(large, "Bulk")));
}

TEST(SaveWithoutAttachments, DoesNotCreateTheAttachmentsDirectory) {
  VaultFixture vault;
  vault.create_and_open();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_TRUE(record_audit_event_and_save(vault.manager(), AuditActorKind::User, AuditAction::Read,
                                          "vault", "ok"));
  EXPECT_FALSE(std::filesystem::exists(vault.attachments_dir()));
}

// One failing step per row: what the file, the session and the epoch are afterwards.
struct FaultRow {
  const char* name;
  Op op;
  int nth;
  bool file_replaced;  // the failure came after vault.tmbl was renamed into place
};

class SaveFaultTest : public SaveTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(SaveFaultTest, FileSessionAndEpochFollowTheStepThatFailed) {
  const FaultRow row = GetParam();
  const std::vector<std::uint8_t> file_before = test::read_file(vault_.vault_file());
  const std::vector<std::string> attachments_before = test::list_dir(vault_.attachments_dir());
  const std::string envelope_before = serialized(*manager().envelope);
  const VaultDocument* document_before = &manager().session->document;
  const std::uint64_t epoch = manager().lock_epoch;
  ops_->fail(row.op, row.nth);

  auto saved = add_image_record();

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::Storage);
  EXPECT_EQ(ops_->calls(row.op), row.nth) << "the step never ran";
  EXPECT_FALSE(has_temp_files(vault_.dir()));
  EXPECT_FALSE(manager().envelope_stale);
  if (!row.file_replaced) {
    EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);
    ASSERT_TRUE(manager().session);
    EXPECT_EQ(&manager().session->document, document_before);
    EXPECT_EQ(manager().session->document.records.size(), 1u);
    EXPECT_EQ(manager().lock_epoch, epoch);
    EXPECT_EQ(serialized(*manager().envelope), envelope_before);
    // The new image's file was swept again.
    EXPECT_EQ(test::list_dir(vault_.attachments_dir()), attachments_before);
    // The kept session still saves.
    manager().file_ops = std::make_shared<VaultFileOps>();
    EXPECT_TRUE(add_image_record());
    return;
  }
  EXPECT_NE(test::read_file(vault_.vault_file()), file_before);
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  EXPECT_EQ(manager().search_index.size(), 0u);
  auto on_disk = read_vault_envelope(vault_.dir(), vault_.vault_file());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(serialized(*manager().envelope), serialized(*on_disk));
  // The new state is complete on disk and opens, its anchor moving forward.
  manager().file_ops = std::make_shared<VaultFileOps>();
  ASSERT_TRUE(test::open_with_password(manager()));
  EXPECT_EQ(manager().session->document.records.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SaveFaultTest,
    ::testing::Values(FaultRow{"AttachmentDirectory", Op::OpenAttachments, 1, false},
                      FaultRow{"FirstAttachmentWrite", Op::StoreAttachment, 1, false},
                      FaultRow{"SecondAttachmentWrite", Op::StoreAttachment, 2, false},
                      FaultRow{"AttachmentDirectorySync", Op::SyncDirectory, 1, false},
                      FaultRow{"TemporaryFile", Op::CreateTemp, 1, false},
                      FaultRow{"VaultWrite", Op::Write, 1, false},
                      FaultRow{"VaultFlush", Op::SyncFile, 1, false},
                      FaultRow{"Rename", Op::Rename, 1, false},
                      FaultRow{"ModeAfterRename", Op::SetMode, 1, true},
                      FaultRow{"DirectorySyncAfterRename", Op::SyncDirectory, 2, true}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

TEST_F(SaveTest, UnreadableFileAfterAFailureLocksAndMarksTheEnvelopeStale) {
  const std::string envelope_before = serialized(*manager().envelope);
  const std::uint64_t epoch = manager().lock_epoch;
  ops_->fail(Op::SetMode, 1);
  ops_->on_failure = [this] {
    const std::string junk = "not a vault";
    test::write_file(vault_.vault_file(), as_bytes(junk));
  };

  auto saved = add_image_record();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::Storage);
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  EXPECT_TRUE(manager().envelope_stale);
  EXPECT_EQ(serialized(*manager().envelope), envelope_before);
}

TEST_F(SaveTest, AnchorStoredOnTheSecondTrySucceeds) {
  vault_.memory_keychain().fail_next_stores(1);
  ASSERT_TRUE(add_image_record());
  ASSERT_TRUE(manager().session);
  auto anchor = manager().anchor_store->load(manager().envelope->vault_id);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(*anchor,
            rollback_anchor_state(manager().envelope->vault_id, manager().session->document));
}

TEST_F(SaveTest, AnchorThatCannotBeStoredLocksWithTheNewStateOnDisk) {
  const Uuid vault_id = manager().envelope->vault_id;
  auto old_anchor = manager().anchor_store->load(vault_id);
  ASSERT_TRUE(old_anchor);
  const std::uint64_t epoch = manager().lock_epoch;
  vault_.memory_keychain().fail_next_stores(2);

  auto saved = add_image_record();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::AnchorUnavailable);
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  auto on_disk = read_vault_envelope(vault_.dir(), vault_.vault_file());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(serialized(*manager().envelope), serialized(*on_disk));
  EXPECT_EQ(*manager().anchor_store->load(vault_id), *old_anchor);

  // With the keychain back, the password opens the saved state and stores its anchor.
  ASSERT_TRUE(test::open_with_password(manager()));
  EXPECT_EQ(manager().session->document.records.size(), 2u);
  EXPECT_EQ(*manager().anchor_store->load(vault_id),
            rollback_anchor_state(vault_id, manager().session->document));
}

TEST_F(SaveTest, SymbolicLinkAsAttachmentsIsRefusedAndKeepsTheSession) {
  const std::vector<std::uint8_t> file_before = test::read_file(vault_.vault_file());
  const std::filesystem::path elsewhere = vault_.dir().parent_path() / "elsewhere";
  std::filesystem::rename(vault_.attachments_dir(), elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, vault_.attachments_dir());

  auto saved = add_image_record();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);
  ASSERT_TRUE(manager().session);
  EXPECT_EQ(manager().session->document.records.size(), 1u);
}

TEST_F(SaveTest, FileTheReaderWouldRefuseIsRefusedBeforeAnythingIsWritten) {
  const Untouched before = untouched();

  // Values are written as arrays of numbers: 200 full text values make a body of about 52 MB,
  // whose base64 in the file passes the reader's 64 MiB. A new image rides along.
  auto saved = stage_vault_change(manager(), [](VaultDocument& document) {
    for (int r = 0; r < 2; ++r) {
      VaultRecord record;
      record.id = Uuid::v4();
      record.label = "bulk " + std::to_string(r);
      record.folder_id = document.folders[0].id;
      for (int f = 0; f < 100; ++f) {
        SecretField field = test::text_field("value " + std::to_string(f), "");
        field.value.assign(65'536, 0xFF);
        record.fields.push_back(std::move(field));
      }
      document.records.push_back(std::move(record));
    }
    document.records[0].fields.push_back(test::image_field("photo", 2000, 0x42));
    test::number_slots(document);
    return std::expected<StagedAudit, VaultError>(
        StagedAudit{AuditActorKind::User, AuditAction::Create, "bulk", "ok"});
  });

  expect_untouched(saved, before);
  if (HasFatalFailure()) return;
  EXPECT_EQ(manager().session->document.records.size(), 1u);
  // Nothing was lost: the vault still opens and saves.
  EXPECT_TRUE(add_image_record());
  vault_.reopen();
  EXPECT_TRUE(test::open_with_password(vault_.manager()));
}

// A change that skips a command's own checks: the save refuses what no open would accept.
struct InvalidDocumentRow {
  const char* name;
  std::function<void(VaultDocument&)> spoil;
};

class SaveInvalidDocumentTest : public SaveTest,
                                public ::testing::WithParamInterface<InvalidDocumentRow> {};

TEST_P(SaveInvalidDocumentTest, IsRefusedBeforeAnythingIsWritten) {
  const Untouched before = untouched();

  auto saved = stage_vault_change(manager(), [&](VaultDocument& document) {
    // A new image rides along, so a late check would have staged its file.
    document.records[0].fields.push_back(test::image_field("photo", 2000, 0x42));
    test::number_slots(document);
    GetParam().spoil(document);
    return std::expected<StagedAudit, VaultError>(
        StagedAudit{AuditActorKind::User, AuditAction::Update, "r", "ok"});
  });

  expect_untouched(saved, before);
  if (HasFatalFailure()) return;
  vault_.reopen();
  EXPECT_TRUE(test::open_with_password(vault_.manager()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveInvalidDocumentTest,
    ::testing::Values(
        InvalidDocumentRow{"NumberFieldWithText",
                           [](VaultDocument& d) {
                             SecretField& f = d.records[0].fields[0];
                             f.input_kind = InputKind::Number;
                             f.value = test::bytes_of("twelve");
                           }},
        InvalidDocumentRow{"DateFieldOutOfRange",
                           [](VaultDocument& d) {
                             SecretField& f = d.records[0].fields[0];
                             f.input_kind = InputKind::Date;
                             f.value = test::bytes_of("2026-13-01");
                           }},
        InvalidDocumentRow{"BlankRecordLabel", [](VaultDocument& d) { d.records[0].label = " "; }},
        InvalidDocumentRow{"RepeatedHandle",
                           [](VaultDocument& d) {
                             d.records[0].fields[1].handle = d.records[0].fields[0].handle;
                           }},
        InvalidDocumentRow{"SlotZero",
                           [](VaultDocument& d) { d.records[0].fields[0].management_slot = 0; }},
        InvalidDocumentRow{"UnknownFolder",
                           [](VaultDocument& d) { d.records[0].folder_id = Uuid::v4(); }},
        InvalidDocumentRow{"AutoLockTooShort",
                           [](VaultDocument& d) { d.settings.auto_lock_seconds = 5; }},
        InvalidDocumentRow{
            "ImageWithoutMediaType",
            [](VaultDocument& d) { d.records[0].fields.back().media_type.reset(); }}),
    [](const ::testing::TestParamInfo<InvalidDocumentRow>& info) {
      return std::string(info.param.name);
    });

// Members this version does not know, at each level that keeps them, holding numbers that fit
// no number kind of the model: an unlock reads them and its save writes them back, twice over.
TEST(SaveKeptValues, NumbersComeBackWithTheirTextAndKind) {
  const std::vector<std::string> texts = {
      "-0",
      "123456789012345678901234567890",
      "-9223372036854775809",
      "18446744073709551616",
      "[-0,1.5,-0.0,18446744073709551615,{\"n\":-123456789012345678901234567890}]",
      "1e+100",
  };
  VaultDocument document = test::sample_document();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string key = "future_" + std::to_string(i);
    document.extra_fields.set_json(key, SecretString(texts[i]));
    document.records[0].extra_fields.set_json(key, SecretString(texts[i]));
    document.records[0].fields[0].extra_fields.set_json(key, SecretString(texts[i]));
  }
  VaultFixture vault;
  vault.create_and_open(std::move(document));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    vault.reopen();
    ASSERT_TRUE(
        unlock_vault_with_password(vault.manager(), SecretBytes(as_bytes(test::kPassword))));
    const VaultDocument& opened = vault.manager().session->document;
    const ExtraFields* levels[] = {&opened.extra_fields, &opened.records[0].extra_fields,
                                   &opened.records[0].fields[0].extra_fields};
    for (const ExtraFields* extra : levels) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const SecretString* kept = extra->find("future_" + std::to_string(i));
        ASSERT_NE(kept, nullptr) << texts[i];
        EXPECT_EQ(std::string_view(*kept), texts[i]);
      }
    }
  }
}

TEST_F(SaveTest, NoEnvelopeMeansNoVaultToSave) {
  VaultSession working = clone_vault_session(*manager().session);
  manager().envelope.reset();
  auto saved = save_unlocked_vault(manager(), std::move(working));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::InvalidFormat);
  EXPECT_EQ(ops_->total_calls(), 0);
}

TEST(RollbackAnchor, OlderFileIsRefusedAndAMissingAnchorIsReported) {
  VaultFixture vault;
  vault.create_and_open();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_TRUE(record_audit_event_and_save(vault.manager(), AuditActorKind::User, AuditAction::Read,
                                          "vault", "first"));
  const std::vector<std::uint8_t> older = test::read_file(vault.vault_file());
  ASSERT_TRUE(record_audit_event_and_save(vault.manager(), AuditActorKind::User, AuditAction::Read,
                                          "vault", "second"));
  const std::vector<std::uint8_t> current = test::read_file(vault.vault_file());
  const Uuid vault_id = vault.manager().envelope->vault_id;

  // An earlier copy put back: the password is right, the anchor says it is old.
  test::write_file(vault.vault_file(), older);
  vault.reopen();
  auto opened = test::open_with_password(vault.manager());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), VaultErrorKind::RollbackDetected);

  test::write_file(vault.vault_file(), current);
  vault.reopen();
  ASSERT_TRUE(test::open_with_password(vault.manager()));

  const RollbackAnchorEntry entry = rollback_anchor_keychain_entry(vault_id);
  ASSERT_TRUE(vault.memory_keychain().erase(std::string(entry.service), entry.account));
  vault.reopen();
  opened = test::open_with_password(vault.manager());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), VaultErrorKind::AnchorMissing);
}

TEST(SaveNewVault, FailedAnchorLeavesNoVaultFileAndNoAttachment) {
  VaultFixture vault;
  vault.open_manager();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  VaultDocument document = document_with_image();
  auto envelope = create_vault_envelope(as_bytes(test::kPassword), document,
                                        test::test_kdf_policy(), vault.dir());
  ASSERT_TRUE(envelope);
  vault.memory_keychain().fail_next_stores(1);

  auto saved = save_new_vault(vault.manager(), *envelope, document);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), VaultErrorKind::AnchorUnavailable);
  EXPECT_FALSE(std::filesystem::exists(vault.vault_file()));
  EXPECT_TRUE(test::list_dir(vault.attachments_dir()).empty());
  EXPECT_FALSE(vault.manager().envelope);
  EXPECT_FALSE(vault.manager().session);
}

TEST(SaveNewVault, SuccessPointsTheBlobsAtTheirFiles) {
  VaultFixture vault;
  vault.open_manager();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  VaultDocument document = document_with_image();
  auto envelope = create_vault_envelope(as_bytes(test::kPassword), document,
                                        test::test_kdf_policy(), vault.dir());
  ASSERT_TRUE(envelope);
  ASSERT_TRUE(save_new_vault(vault.manager(), *envelope, document));
  ASSERT_EQ(envelope->attachments.size(), 1u);
  const std::filesystem::path expected =
      vault.attachments_dir() / attachment_file_name(envelope->attachments[0].id);
  EXPECT_EQ(*envelope->attachments[0].location, expected);
  EXPECT_EQ(*document.records[0].fields.back().attachment->blob.location, expected);
  EXPECT_TRUE(std::filesystem::is_regular_file(expected));
  auto anchor = vault.manager().anchor_store->load(envelope->vault_id);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->epoch, 1u);
}

}  // namespace
}  // namespace tamberlyn::vault
