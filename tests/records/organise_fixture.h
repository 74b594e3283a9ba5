// A real vault for the organising commands: two folders, a group and a standalone record in
// each, one of the groups holding an image kept in an attachment file; the manager's wall clock
// is a manual one. Readers for what the tests look at: records by id, the audit entries added
// since a mark as "action:target:result", the tombstones, and the document's content (folders,
// records, tombstones) as JSON text, to tell that a refusal changed nothing else.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/time.h"
#include "common/uuid.h"
#include "records/staged_save.h"
#include "support/refusals.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/audit.h"
#include "vault/model/document.h"

namespace tamberlyn::test {

inline constexpr std::uint64_t kOrganiseStartMs = 1'700'000'000'000;

// A command's result without its value, for tables of refusals.
template <class T>
std::expected<void, VaultError> without_value(std::expected<T, VaultError> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return {};
}

class OrganiseVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VaultDocument document;
    document.display_name = "정리 금고";
    for (const char* name : {"나의 폴더", "Work"}) {
      document.folders.push_back(VaultFolder{.id = Uuid::v4(), .name = name, .updated_at_ms = 5});
    }
    auto record = [&](std::string label, std::size_t folder, bool standalone,
                      std::vector<SecretField> fields) {
      VaultRecord r;
      r.id = Uuid::v4();
      r.label = std::move(label);
      r.folder_id = document.folders[folder].id;
      r.standalone = standalone;
      r.fields = std::move(fields);
      r.updated_at_ms = 7;
      document.records.push_back(std::move(r));
      return document.records.back().id;
    };
    std::vector<SecretField> build;
    build.push_back(text_field("user", "deploy"));
    build.push_back(text_field("token", "s3cr3t-token"));
    group_ = record("Build server", 0, false, std::move(build));
    std::vector<SecretField> key;
    key.push_back(text_field("API key", "sk-standalone"));
    single_ = record("API key", 0, true, std::move(key));
    std::vector<SecretField> photos;
    photos.push_back(image_field("logo", 3000, 0x11));
    photos.push_back(text_field("note", "blue"));
    photos_ = record("Photos", 1, false, std::move(photos));
    std::vector<SecretField> mail;
    mail.push_back(text_field("Mail", "me@example.org"));
    mail_ = record("Mail", 1, true, std::move(mail));
    number_slots(document);

    vault_.create_and_open(std::move(document));
    ASSERT_FALSE(HasFatalFailure());
    manager().wall_clock = &wall_;
    ASSERT_TRUE(find(photos_)->fields[0].attachment) << "the image lives in a file";
    mark_ = document_ref().audit.size();
  }

  VaultManager& manager() { return vault_.manager(); }
  VaultDocument& document_ref() { return manager().session->document; }
  std::vector<VaultRecord>& records() { return document_ref().records; }
  std::vector<VaultFolder>& folders() { return document_ref().folders; }

  VaultRecord* find(const Uuid& id) {
    for (VaultRecord& r : records()) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  Uuid handle(const Uuid& record, std::size_t k) { return find(record)->fields.at(k).handle; }
  Uuid folder(std::size_t i) { return folders().at(i).id; }

  std::vector<Uuid> record_ids() {
    std::vector<Uuid> ids;
    for (const VaultRecord& r : records()) ids.push_back(r.id);
    return ids;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const VaultRecord& r : records()) out.push_back(r.label);
    return out;
  }

  // Audit entries after the mark (set at start, moved by mark()).
  std::vector<std::string> new_audit() {
    std::vector<std::string> out;
    const auto& audit = document_ref().audit;
    for (std::size_t i = mark_; i < audit.size(); ++i) {
      out.push_back(std::string(audit_action_name(audit[i].action)) + ":" + audit[i].target_handle +
                    ":" + audit[i].result);
    }
    return out;
  }
  void mark() { mark_ = document_ref().audit.size(); }

  std::string content() {
    VaultDocument copy;
    copy.folders = document_ref().folders;
    copy.records = document_ref().records;
    copy.tombstones = document_ref().tombstones;
    const SecretString text = write_vault_document_json(copy);
    drop_vault_document(copy);
    return std::string(text.data(), text.size());
  }

  // The refusal with `detail`, after which the content is as before and the audit log has
  // gained just the denied entry for `target`, on disk as in memory.
  template <class Command>
  void expect_refusal(std::string_view detail, const std::string& target, Command&& command) {
    const std::string before = content();
    const std::vector<std::uint8_t> file_before = read_file(vault_.vault_file());
    mark();
    auto result = command();
    EXPECT_TRUE(refused_with(result, detail));
    EXPECT_TRUE(content() == before) << "the refusal changed the document";
    EXPECT_EQ(new_audit(), std::vector<std::string>{"denied:" + target + ":failed"});
    EXPECT_NE(read_file(vault_.vault_file()), file_before) << "the denied entry is saved";
  }

  // Saves what a test put straight into the session's document, so that the save's own
  // normalising (media values into attachment files) is behind it.
  void settle() {
    auto working = begin_staged_change(manager());
    ASSERT_TRUE(working);
    auto saved = records::save_checked(manager(), std::move(*working));
    ASSERT_TRUE(saved) << debug_vault_error(saved.error());
  }

  // Locks the vault and opens it again from its files.
  void lock_and_unlock() {
    ASSERT_TRUE(close_vault_session(manager(), "manual"));
    auto opened = open_with_password(manager());
    ASSERT_TRUE(opened) << debug_vault_error(opened.error());
    manager().wall_clock = &wall_;
    mark_ = document_ref().audit.size();
  }

  std::vector<std::string> attachment_files() { return list_dir(vault_.attachments_dir()); }

  VaultFixture vault_;
  ManualWallClock wall_{kOrganiseStartMs};
  Uuid group_, single_, photos_, mail_;
  std::size_t mark_ = 0;
};

}  // namespace tamberlyn::test
