// Record and field deletion on a real vault: tombstones, audit, and the attachment files.
#include "records/deletion.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/ai_switches.h"
#include "records/organise_fixture.h"
#include "records/record_commands.h"
#include "records/rules.h"

namespace tamberlyn::records {
namespace {

using test::kOrganiseStartMs;
using vault::Tombstone;

class DeletionCommands : public test::OrganiseVaultTest {};

TEST_F(DeletionCommands, DeletingARecordTombstonesItAndItsFieldsAndRemovesItsFile) {
  const std::vector<Uuid> handles = {handle(photos_, 0), handle(photos_, 1)};
  const std::size_t files = attachment_files().size();
  ASSERT_EQ(files, 1u);
  ASSERT_TRUE(delete_record(manager(), photos_));
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{group_, single_, mail_}));
  const std::uint64_t t = kOrganiseStartMs;
  EXPECT_EQ(document_ref().tombstones,
            (std::vector<Tombstone>{
                {photos_, t, false}, {handles[0], t, false}, {handles[1], t, false}}));
  EXPECT_EQ(new_audit(), std::vector<std::string>{"delete:" + photos_.to_string() + ":ok"});
  EXPECT_TRUE(attachment_files().empty());
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(find(photos_), nullptr);
  EXPECT_EQ(document_ref().tombstones.size(), 3u);
}

TEST_F(DeletionCommands, TheLastFieldOfAStandaloneRecordTakesTheRecordAlong) {
  const Uuid key = handle(single_, 0);
  ASSERT_TRUE(delete_field(manager(), single_, key));
  EXPECT_EQ(find(single_), nullptr);
  EXPECT_EQ(
      document_ref().tombstones,
      (std::vector<Tombstone>{{key, kOrganiseStartMs, false}, {single_, kOrganiseStartMs, false}}));
  EXPECT_EQ(new_audit(), std::vector<std::string>{"delete:" + key.to_string() + ":ok"});
}

TEST_F(DeletionCommands, AGroupStaysWhenItsLastFieldGoes) {
  const Uuid logo = handle(photos_, 0);
  const Uuid note = handle(photos_, 1);
  ASSERT_TRUE(delete_field(manager(), photos_, logo));
  EXPECT_TRUE(attachment_files().empty()) << "the image's file goes with it";
  ASSERT_TRUE(delete_field(manager(), photos_, note));
  ASSERT_NE(find(photos_), nullptr);
  EXPECT_TRUE(find(photos_)->fields.empty());
  EXPECT_EQ(find(photos_)->updated_at_ms, 7u);
  EXPECT_EQ(document_ref().tombstones.size(), 2u);
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(find(photos_), nullptr);
  EXPECT_TRUE(find(photos_)->fields.empty());
}

TEST_F(DeletionCommands, ADeletedIdThatHasATombstoneRefreshesIt) {
  const Uuid user = handle(group_, 0);
  const Uuid token = handle(group_, 1);
  document_ref().tombstones.push_back(Tombstone{.id = token, .at_ms = 1, .overruled = true});
  wall_.advance_ms(5);
  ASSERT_TRUE(delete_record(manager(), group_));
  const std::uint64_t t = kOrganiseStartMs + 5;
  EXPECT_EQ(document_ref().tombstones,
            (std::vector<Tombstone>{{token, t, false}, {group_, t, false}, {user, t, false}}));
}

TEST_F(DeletionCommands, RefusalsAreAuditedAgainstTheirTarget) {
  const Uuid unknown = Uuid::v4();
  const Uuid token = handle(group_, 1);
  struct Case {
    const char* what;
    std::string_view detail;
    std::string target;
    std::function<std::expected<void, VaultError>()> run;
  };
  const std::vector<Case> cases = {
      {"record: unknown", kRecordNotFoundMessage, unknown.to_string(),
       [&] { return delete_record(manager(), unknown); }},
      {"field: unknown record, whatever the handle", kRecordNotFoundMessage, token.to_string(),
       [&] { return delete_field(manager(), unknown, token); }},
      {"field: of another record", kFieldNotFoundMessage, token.to_string(),
       [&] { return delete_field(manager(), photos_, token); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refusal(c.detail, c.target, c.run);
  }
  EXPECT_EQ(attachment_files().size(), 1u);
}

TEST_F(DeletionCommands, AFailedSaveKeepsTheRecordAndItsFile) {
  auto ops = std::make_shared<test::FaultyFileOps>();
  manager().file_ops = ops;
  ops->fail(test::FaultyFileOps::Op::Rename, 1);
  const std::string before = content();
  const std::size_t audit = document_ref().audit.size();
  auto deleted = delete_record(manager(), photos_);
  ASSERT_FALSE(deleted);
  EXPECT_NE(deleted.error().kind(), vault::VaultErrorKind::InvalidInput);
  ASSERT_TRUE(manager().session);
  EXPECT_EQ(content(), before);
  EXPECT_EQ(document_ref().audit.size(), audit) << "a failed save is not audited";
  EXPECT_EQ(attachment_files().size(), 1u);
}

}  // namespace
}  // namespace tamberlyn::records
