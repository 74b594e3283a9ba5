// Grouping records on a real vault: new groups from records, merges, detaching and dissolving.
#include "records/grouping.h"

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

class GroupingCommands : public test::OrganiseVaultTest {
 protected:
  std::vector<std::string> field_labels(const Uuid& record) {
    std::vector<std::string> out;
    for (const SecretField& f : find(record)->fields) out.push_back(f.label);
    return out;
  }
  std::vector<Uuid> handles_of(const Uuid& record) {
    std::vector<Uuid> out;
    for (const SecretField& f : find(record)->fields) out.push_back(f.handle);
    return out;
  }
  // A new group in the first folder with `count` fields of the kind.
  Uuid filled_group(std::size_t count, vault::FieldKind kind) {
    VaultRecord& r = records().emplace_back();
    r.id = Uuid::v4();
    r.label = "Filled";
    r.folder_id = folder(0);
    for (std::size_t i = 0; i < count; ++i) {
      r.fields.push_back(kind == vault::FieldKind::Text
                             ? test::text_field("t" + std::to_string(i), "v")
                             : test::image_field("i" + std::to_string(i), 64, 0x33));
    }
    const Uuid id = r.id;
    assign_management_slots(records());
    return id;
  }
  void expect_new_record(const VaultRecord& r, bool standalone) {
    EXPECT_EQ(r.id.version(), 4u);
    EXPECT_EQ(r.standalone, standalone);
    EXPECT_FALSE(r.icon);
    EXPECT_FALSE(r.expanded);
    EXPECT_TRUE(r.extra_fields.empty());
    EXPECT_EQ(r.updated_at_ms, kOrganiseStartMs);
  }
};

TEST_F(GroupingCommands, ANewGroupTakesThePlaceOfItsFirstSource) {
  const std::vector<Uuid> photos = handles_of(photos_);
  const std::vector<Uuid> build = handles_of(group_);
  const auto files = attachment_files();
  find(photos_)->icon = vault::RecordIcon{"image/png", test::bytes_of("icon")};
  // Records A B C D; sources C A: the group goes to index 2 of B D, that is last.
  auto id = create_group_from(manager(), "Servers", std::nullopt, {photos_, group_});
  ASSERT_TRUE(id) << vault::debug_vault_error(id.error());
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{single_, mail_, *id}));
  const VaultRecord& group = *find(*id);
  expect_new_record(group, false);
  EXPECT_EQ(group.label, "Servers");
  EXPECT_EQ(group.folder_id, folder(0));
  EXPECT_EQ(handles_of(*id), (std::vector<Uuid>{photos[0], photos[1], build[0], build[1]}));
  EXPECT_EQ(attachment_files(), files);
  EXPECT_EQ(new_audit(), std::vector<std::string>{"create:" + id->to_string() + ":ok"});
  EXPECT_TRUE(document_ref().tombstones.empty());

  // One source in place: the same position, a new id.
  auto solo = create_group_from(manager(), "  Keys ", folder(1), {single_});
  ASSERT_TRUE(solo);
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{*solo, mail_, *id}));
  EXPECT_EQ(find(*solo)->label, "  Keys ") << "a free label is stored as given";
  EXPECT_EQ(find(*solo)->folder_id, folder(1));
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{*solo, mail_, *id}));
  EXPECT_EQ(find(*id)->fields[0].kind, vault::FieldKind::Image);
}

TEST_F(GroupingCommands, GroupLabelsClashOnlyWithGroupsOfTheSameFolder) {
  struct Case {
    std::string label;
    std::optional<std::size_t> folder;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {" build SERVER ", std::nullopt, "build SERVER (2)"},  // the source group itself counts
      {"API key", 0, "API key"},                             // a standalone record does not
      {"Photos", 0, "Photos"},                               // nor a group of another folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Uuid> in = c.folder ? std::optional(folder(*c.folder)) : std::nullopt;
    auto id = create_group_from(manager(), c.label, in, {group_});
    ASSERT_TRUE(id) << vault::debug_vault_error(id.error());
    EXPECT_EQ(find(*id)->label, c.stored);
    group_ = *id;
  }
}

TEST_F(GroupingCommands, GatheredLabelsAreNumberedButMergedOnesStay) {
  find(mail_)->fields[0].label = "User ";
  auto id = create_group_from(manager(), "All", std::nullopt, {group_, mail_});
  ASSERT_TRUE(id);
  EXPECT_EQ(field_labels(*id), (std::vector<std::string>{"user", "token", "User (2)"}));

  find(single_)->fields[0].label = "token";
  ASSERT_TRUE(merge_records(manager(), single_, *id));
  EXPECT_EQ(find(single_), nullptr) << "a merged standalone record goes";
  EXPECT_EQ(field_labels(*id), (std::vector<std::string>{"user", "token", "User (2)", "token"}));
  EXPECT_EQ(find(*id)->updated_at_ms, kOrganiseStartMs);
  EXPECT_EQ(new_audit().back(), "update:" + id->to_string() + ":ok");
  EXPECT_TRUE(document_ref().tombstones.empty());
}

TEST_F(GroupingCommands, MergingAGroupIntoAGroupKeepsTheTargetAsItWas) {
  wall_.advance_ms(100);
  const std::vector<Uuid> build = handles_of(group_);
  const std::vector<Uuid> photos = handles_of(photos_);
  ASSERT_TRUE(merge_records(manager(), photos_, group_));
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{group_, single_, mail_}));
  EXPECT_EQ(handles_of(group_), (std::vector<Uuid>{build[0], build[1], photos[0], photos[1]}));
  EXPECT_EQ(find(group_)->updated_at_ms, 7u);
  EXPECT_EQ(find(group_)->label, "Build server");
  EXPECT_EQ(attachment_files().size(), 1u);
}

TEST_F(GroupingCommands, DetachingMovesStandaloneDataOrMakesItAfterTheGroup) {
  // Standalone data only changes folder, stamped so that the change travels to a paired
  // device; its id is the answer.
  auto same = detach_field_to_folder(manager(), handle(mail_, 0), std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, mail_);
  EXPECT_EQ(find(mail_)->folder_id, folder(0));
  EXPECT_EQ(find(mail_)->updated_at_ms, kOrganiseStartMs);

  const Uuid note = handle(photos_, 1);
  const Uuid logo = handle(photos_, 0);
  auto made = detach_field_to_folder(manager(), note, folder(0));
  ASSERT_TRUE(made);
  auto image = detach_field_to_folder(manager(), logo, std::nullopt);
  ASSERT_TRUE(image);
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{group_, single_, photos_, *image, *made, mail_}));
  EXPECT_TRUE(find(photos_)->fields.empty()) << "the group stays";
  const VaultRecord& detached = *find(*made);
  expect_new_record(detached, true);
  EXPECT_EQ(detached.label, "note");
  EXPECT_EQ(detached.folder_id, folder(0));
  EXPECT_EQ(handles_of(*made), std::vector<Uuid>{note});
  EXPECT_EQ(attachment_files().size(), 1u);
  EXPECT_EQ(new_audit(), (std::vector<std::string>{"update:" + mail_.to_string() + ":ok",
                                                   "update:" + note.to_string() + ":ok",
                                                   "update:" + logo.to_string() + ":ok"}));
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{group_, single_, photos_, *image, *made, mail_}));
}

TEST_F(GroupingCommands, DissolvingPutsOneStandaloneRecordPerFieldInItsPlace) {
  const std::vector<Uuid> photos = handles_of(photos_);
  ASSERT_TRUE(dissolve_record(manager(), photos_));
  ASSERT_EQ(records().size(), 5u);
  EXPECT_EQ(records()[0].id, group_);
  EXPECT_EQ(records()[1].id, single_);
  EXPECT_EQ(records()[4].id, mail_);
  for (std::size_t k = 0; k < 2; ++k) {
    const VaultRecord& r = records()[2 + k];
    expect_new_record(r, true);
    EXPECT_EQ(r.folder_id, folder(1));
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].handle, photos[k]);
    EXPECT_EQ(r.label, r.fields[0].label);
  }
  EXPECT_EQ(new_audit(), std::vector<std::string>{"delete:" + photos_.to_string() + ":dissolved"});

  // Standalone data: replaced by a new record; an empty group: just gone.
  find(single_)->icon = vault::RecordIcon{"image/png", test::bytes_of("icon")};
  find(single_)->label = "Renamed";
  const Uuid key = handle(single_, 0);
  ASSERT_TRUE(dissolve_record(manager(), single_));
  EXPECT_EQ(find(single_), nullptr);
  const VaultRecord& replaced = records()[1];
  expect_new_record(replaced, true);
  EXPECT_EQ(replaced.label, "API key");
  EXPECT_EQ(replaced.fields[0].handle, key);
  find(group_)->fields.clear();
  ASSERT_TRUE(dissolve_record(manager(), group_));
  EXPECT_EQ(records().size(), 4u);
  EXPECT_EQ(find(group_), nullptr);
  EXPECT_TRUE(document_ref().tombstones.empty());
  EXPECT_EQ(attachment_files().size(), 1u);
}

TEST_F(GroupingCommands, RefusalsComeInOrderAndAreAuditedAgainstTheirTargets) {
  const Uuid unknown = Uuid::v4();
  const Uuid full = filled_group(vault::kMaxFieldsPerRecord - 1, vault::FieldKind::Text);
  const Uuid images = filled_group(kMaxMediaFieldsPerRecord, vault::FieldKind::Image);
  const Uuid note = handle(photos_, 1);
  settle();
  const std::string unknown_text = unknown.to_string();
  using Ids = std::vector<Uuid>;
  auto create = [&](std::string label, std::optional<Uuid> in, Ids sources) {
    return
        [=, this] { return test::without_value(create_group_from(manager(), label, in, sources)); };
  };
  struct Case {
    const char* what;
    std::string_view detail;
    std::string target;
    std::function<std::expected<void, VaultError>()> run;
  };
  const std::vector<Case> cases = {
      {"create: 201 bytes before trimming", kRecordLabelMessage, "record",
       create(std::string(199, 'x') + "  ", std::nullopt, {group_})},
      {"create: blank label first", kRecordLabelMessage, "record", create(" ", unknown, {})},
      {"create: folder unknown", kFolderNotFoundMessage, "record", create("G", unknown, {})},
      {"create: no sources", kGroupSourcesMessage, "record", create("G", std::nullopt, {})},
      {"create: a repeated source", kGroupSourcesMessage, "record",
       create("G", std::nullopt, {group_, mail_, group_})},
      {"create: first source unknown", kRecordNotFoundMessage, "record",
       create("G", std::nullopt, {unknown, group_})},
      {"create: a later source unknown", kRecordNotFoundMessage, "record",
       create("G", std::nullopt, {group_, unknown})},
      {"create: 121 fields", kFieldCountMessage, "record",
       create("G", std::nullopt, {full, group_})},
      {"create: 21 images", kMediaCountMessage, "record",
       create("G", std::nullopt, {images, photos_})},
      {"create: a numbered field label past 200 bytes", vault::kFieldLabelMessage, "record",
       [&] {
         find(single_)->fields[0].label = std::string(198, 'k');
         find(mail_)->fields[0].label = std::string(198, 'k');
         auto r = create_group_from(manager(), "G", std::nullopt, {single_, mail_});
         return test::without_value(r);
       }},
      {"merge: equal ids, even unknown", kSameGroupMessage, unknown_text,
       [&] { return merge_records(manager(), unknown, unknown); }},
      {"merge: source unknown", kRecordNotFoundMessage, group_.to_string(),
       [&] { return merge_records(manager(), unknown, group_); }},
      {"merge: target unknown", kRecordNotFoundMessage, unknown_text,
       [&] { return merge_records(manager(), group_, unknown); }},
      {"merge: into standalone data", kStandaloneNoMergeMessage, mail_.to_string(),
       [&] { return merge_records(manager(), group_, mail_); }},
      {"merge: 121 fields", kFieldCountMessage, full.to_string(),
       [&] { return merge_records(manager(), group_, full); }},
      {"merge: 21 images", kMediaCountMessage, images.to_string(),
       [&] { return merge_records(manager(), photos_, images); }},
      {"detach: folder unknown", kFolderNotFoundMessage, note.to_string(),
       [&] { return test::without_value(detach_field_to_folder(manager(), note, unknown)); }},
      {"detach: handle unknown", kFieldNotFoundMessage, unknown_text,
       [&] {
         return test::without_value(detach_field_to_folder(manager(), unknown, std::nullopt));
       }},
      {"dissolve: record unknown", kRecordNotFoundMessage, unknown_text,
       [&] { return dissolve_record(manager(), unknown); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The content check of a case that edits the document itself starts after that edit.
    const std::string before = content();
    mark();
    auto result = c.run();
    EXPECT_TRUE(test::refused_with(result, c.detail));
    EXPECT_EQ(new_audit(), std::vector<std::string>{"denied:" + c.target + ":failed"});
    if (std::string_view(c.what).find("numbered") == std::string_view::npos) {
      EXPECT_TRUE(content() == before) << "the refusal changed the document";
    }
  }
  EXPECT_EQ(attachment_files().size(), 1u + kMaxMediaFieldsPerRecord);
}

}  // namespace
}  // namespace tamberlyn::records
