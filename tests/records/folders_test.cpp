// The folder commands and the shared folder-name and tombstone rules, on a real vault.
#include "records/folders.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/document_edits.h"
#include "records/organise_fixture.h"
#include "records/record_commands.h"
#include "records/rules.h"

namespace tamberlyn::records {
namespace {

using test::kOrganiseStartMs;
using vault::Tombstone;
using vault::VaultFolder;

std::vector<VaultFolder> folders_named(std::vector<std::string> names) {
  std::vector<VaultFolder> out;
  for (std::string& name : names) out.push_back(VaultFolder{.id = Uuid::v4(), .name = name});
  return out;
}

TEST(FolderNameRule, FreeNamesStayAsTypedAndClashesAreNumbered) {
  const std::vector<VaultFolder> folders = folders_named({"Work", "work (2)", "Σίσυφος"});
  struct Case {
    std::string name;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"  Home ", "  Home "},       {" WORK ", "WORK (3)"},     {"work", "work (3)"},
      {"WORK (2)", "WORK (2) (2)"}, {"ΣΊΣΥΦΟΣ", "ΣΊΣΥΦΟΣ (2)"},  // full lower case: the final sigma
                                                                 // matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(make_unique_folder_name(folders, c.name, std::nullopt), c.stored);
  }
  // A folder never clashes with itself.
  EXPECT_EQ(make_unique_folder_name(folders, "WORK", folders[0].id), "WORK");
  EXPECT_FALSE(folder_name_taken(folders, "work", folders[0].id));
  EXPECT_TRUE(folder_name_taken(folders, "work (2)", folders[0].id));
}

TEST(TombstoneRule, OneEntryPerIdRefreshedAndUnruled) {
  vault::VaultDocument document;
  ManualWallClock clock(100);
  const Uuid a = Uuid::v4();
  const Uuid b = Uuid::v4();
  document.tombstones.push_back(Tombstone{.id = b, .at_ms = 1, .overruled = true});
  add_tombstone(document, a, clock);
  clock.set_ms(200);
  add_tombstones(document, {b, Uuid(a), b}, clock);
  ASSERT_EQ(document.tombstones.size(), 2u);
  EXPECT_EQ(document.tombstones[0], (Tombstone{.id = b, .at_ms = 200, .overruled = false}));
  EXPECT_EQ(document.tombstones[1], (Tombstone{.id = a, .at_ms = 200, .overruled = false}));
}

class FolderCommands : public test::OrganiseVaultTest {};

TEST_F(FolderCommands, AddedFoldersAreNumberedOnAClashAndSurviveTheLock) {
  auto home = add_folder(manager(), "  Home ");
  ASSERT_TRUE(home) << vault::debug_vault_error(home.error());
  EXPECT_EQ(home->version(), 4u);
  auto work = add_folder(manager(), " work");
  ASSERT_TRUE(work);
  EXPECT_EQ(new_audit(), (std::vector<std::string>{"create:folder:" + home->to_string() + ":ok",
                                                   "create:folder:" + work->to_string() + ":ok"}));
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(folders().size(), 4u);
  EXPECT_EQ(folders()[2], (VaultFolder{*home, "  Home ", kOrganiseStartMs}));
  EXPECT_EQ(folders()[3], (VaultFolder{*work, "work (2)", kOrganiseStartMs}));
}

TEST_F(FolderCommands, RefusalsChangeNothingButTheAuditLog) {
  const Uuid unknown = Uuid::v4();
  const std::string unknown_target = "folder:" + unknown.to_string();
  const std::string work_target = "folder:" + folder(1).to_string();
  const std::string long_name = std::string(99, 'n') + "  ";
  struct Case {
    const char* what;
    std::string_view detail;
    std::string target;
    std::function<std::expected<void, VaultError>()> run;
  };
  const std::vector<Case> cases = {
      {"add: 101 bytes before trimming", kFolderNameMessage, "folder",
       [&] { return test::without_value(add_folder(manager(), long_name)); }},
      {"add: only spaces", kFolderNameMessage, "folder",
       [&] { return test::without_value(add_folder(manager(), " \u3000 ")); }},
      {"add: numbering would pass 100 bytes", kFolderNameMessage, "folder",
       [&] { return test::without_value(add_folder(manager(), std::string(98, 'w'))); }},
      {"rename: the name is checked first", kFolderNameMessage, unknown_target,
       [&] { return rename_folder(manager(), unknown, "  "); }},
      {"rename: unknown folder", kFolderNotFoundMessage, unknown_target,
       [&] { return rename_folder(manager(), unknown, "Home"); }},
      {"move: unknown folder", kFolderNotFoundMessage, unknown_target,
       [&] { return move_folder(manager(), unknown, 0); }},
      {"move: no clamping", kFolderPositionMessage, work_target,
       [&] { return move_folder(manager(), folder(1), folders().size()); }},
      {"delete: unknown folder", kFolderNotFoundMessage, unknown_target,
       [&] { return delete_folder(manager(), unknown, true); }},
      {"set folder: the folder is checked first", kFolderNotFoundMessage, unknown.to_string(),
       [&] { return set_record_folder(manager(), unknown, unknown); }},
      {"set folder: unknown record", kRecordNotFoundMessage, unknown.to_string(),
       [&] { return set_record_folder(manager(), unknown, std::nullopt); }},
  };
  // A folder whose numbered name would be too long to store.
  folders().push_back(VaultFolder{.id = Uuid::v4(), .name = std::string(98, 'W')});
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refusal(c.detail, c.target, c.run);
  }
}

TEST_F(FolderCommands, TheHundredthFolderIsTheLast) {
  for (int i = 0; i < 97; ++i) {
    folders().push_back(VaultFolder{.id = Uuid::v4(), .name = "f" + std::to_string(i)});
  }
  ASSERT_TRUE(add_folder(manager(), "ninety-nine"));
  ASSERT_EQ(folders().size(), 100u);
  expect_refusal(kFolderLimitMessage, "folder",
                 [&] { return test::without_value(add_folder(manager(), "one more")); });
  EXPECT_EQ(folders().size(), 100u);
}

TEST_F(FolderCommands, RenameKeepsItsOwnNameFreeAndAlwaysStamps) {
  wall_.advance_ms(10);
  ASSERT_TRUE(rename_folder(manager(), folder(1), "WORK"));
  EXPECT_EQ(folders()[1], (VaultFolder{folder(1), "WORK", kOrganiseStartMs + 10}));
  wall_.advance_ms(10);
  ASSERT_TRUE(rename_folder(manager(), folder(1), "WORK"));
  EXPECT_EQ(folders()[1].updated_at_ms, kOrganiseStartMs + 20);
  ASSERT_TRUE(rename_folder(manager(), folder(0), "work "));
  EXPECT_EQ(folders()[0].name, "work (2)");
  const std::string target = "update:folder:" + folder(1).to_string() + ":ok";
  EXPECT_EQ(new_audit(), (std::vector<std::string>{
                             target, target, "update:folder:" + folder(0).to_string() + ":ok"}));
}

TEST_F(FolderCommands, MoveReordersWithoutStamping) {
  auto third = add_folder(manager(), "Third");
  ASSERT_TRUE(third);
  const Uuid first = folder(0);
  const Uuid second = folder(1);
  mark();
  ASSERT_TRUE(move_folder(manager(), first, 2));  // the last index
  ASSERT_TRUE(move_folder(manager(), *third, 0));
  ASSERT_TRUE(move_folder(manager(), *third, 0));  // where it is: still an event
  ASSERT_EQ(folders().size(), 3u);
  EXPECT_EQ(folders()[0].id, *third);
  EXPECT_EQ(folders()[1].id, second);
  EXPECT_EQ(folders()[2].id, first);
  EXPECT_EQ(folders()[2].updated_at_ms, 5u);
  EXPECT_EQ(new_audit().size(), 3u);
  EXPECT_EQ(new_audit()[0], "update:folder:" + first.to_string() + ":ok");
}

TEST_F(FolderCommands, DeletingAFolderMovesItsRecordsIntoTheNewFirstFolder) {
  const Uuid first = folder(0);
  // An old tombstone of the same id, overruled by a merge: refreshed, not doubled.
  document_ref().tombstones.push_back(Tombstone{.id = first, .at_ms = 3, .overruled = true});
  std::set<Uuid> moved;
  for (const Uuid& id : {group_, single_, photos_, mail_}) {
    if (find(id)->folder_id == first) moved.insert(id);
  }
  ASSERT_FALSE(moved.empty());
  ASSERT_TRUE(delete_folder(manager(), first, false));
  ASSERT_EQ(folders().size(), 1u);
  for (const Uuid& id : {group_, single_, photos_, mail_}) {
    EXPECT_EQ(find(id)->folder_id, folder(0));
    // A moved record is stamped, so that a paired device takes the move too.
    EXPECT_EQ(find(id)->updated_at_ms, moved.contains(id) ? kOrganiseStartMs : 7u);
  }
  EXPECT_EQ(document_ref().tombstones, (std::vector<Tombstone>{{first, kOrganiseStartMs, false}}));
  EXPECT_EQ(new_audit(), std::vector<std::string>{"delete:folder:" + first.to_string() + ":ok"});
  expect_refusal(kLastFolderMessage, "folder:" + folder(0).to_string(),
                 [&] { return delete_folder(manager(), folder(0), false); });
}

TEST_F(FolderCommands, DeletingAFolderWithItsContentsLeavesTombstonesAndRemovesTheFiles) {
  const Uuid work = folder(1);
  const std::vector<Uuid> handles = {handle(photos_, 0), handle(photos_, 1), handle(mail_, 0)};
  ASSERT_EQ(attachment_files().size(), 1u);
  ASSERT_TRUE(delete_folder(manager(), work, true));
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{group_, single_}));
  const std::uint64_t t = kOrganiseStartMs;
  EXPECT_EQ(document_ref().tombstones, (std::vector<Tombstone>{{work, t, false},
                                                               {photos_, t, false},
                                                               {handles[0], t, false},
                                                               {handles[1], t, false},
                                                               {mail_, t, false},
                                                               {handles[2], t, false}}));
  EXPECT_EQ(new_audit(), (std::vector<std::string>{"delete:" + photos_.to_string() + ":ok",
                                                   "delete:" + mail_.to_string() + ":ok",
                                                   "delete:folder:" + work.to_string() + ":ok"}));
  EXPECT_TRUE(attachment_files().empty());
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(document_ref().tombstones.size(), 6u);
  EXPECT_EQ(folders().size(), 1u);
}

TEST_F(FolderCommands, SetRecordFolderDefaultsToTheFirstFolderAndAlwaysStamps) {
  wall_.advance_ms(1);
  ASSERT_TRUE(set_record_folder(manager(), mail_, std::nullopt));
  EXPECT_EQ(find(mail_)->folder_id, folder(0));
  EXPECT_EQ(find(mail_)->updated_at_ms, kOrganiseStartMs + 1);
  wall_.advance_ms(1);
  ASSERT_TRUE(set_record_folder(manager(), mail_, folder(0)));  // unchanged folder
  EXPECT_EQ(find(mail_)->updated_at_ms, kOrganiseStartMs + 2);
  ASSERT_TRUE(set_record_folder(manager(), group_, folder(1)));
  EXPECT_EQ(find(group_)->folder_id, folder(1));
  EXPECT_EQ(new_audit(), (std::vector<std::string>{"update:" + mail_.to_string() + ":ok",
                                                   "update:" + mail_.to_string() + ":ok",
                                                   "update:" + group_.to_string() + ":ok"}));
}

}  // namespace
}  // namespace tamberlyn::records
