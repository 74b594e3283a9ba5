// Record order and field moves on a real vault: positions and membership change, nothing else.
#include "records/order.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/ai_switches.h"
#include "records/document_edits.h"
#include "records/organise_fixture.h"
#include "records/record_commands.h"
#include "records/rules.h"

namespace tamberlyn::records {
namespace {

class OrderCommands : public test::OrganiseVaultTest {
 protected:
  std::vector<Uuid> handles_of(const Uuid& record) {
    std::vector<Uuid> out;
    for (const SecretField& f : find(record)->fields) out.push_back(f.handle);
    return out;
  }
  // Fills the record up to `count` fields of the kind.
  void fill(const Uuid& record, std::size_t count, vault::FieldKind kind) {
    auto& fields = find(record)->fields;
    for (std::size_t i = fields.size(); i < count; ++i) {
      fields.push_back(kind == vault::FieldKind::Text
                           ? test::text_field("t" + std::to_string(i), "v")
                           : test::image_field("i" + std::to_string(i), 64, 0x22));
    }
    assign_management_slots(records());
  }
};

TEST_F(OrderCommands, MovingOntoItselfSavesWithoutAnEventEvenForUnknownIds) {
  const Uuid unknown = Uuid::v4();
  const std::string before = content();
  for (int round = 0; round < 2; ++round) {
    const auto file = test::read_file(vault_.vault_file());
    auto moved = round == 0 ? move_record_before(manager(), unknown, unknown)
                            : move_field(manager(), unknown, unknown, unknown);
    ASSERT_TRUE(moved) << vault::debug_vault_error(moved.error());
    EXPECT_NE(test::read_file(vault_.vault_file()), file) << "saved again";
  }
  EXPECT_EQ(content(), before);
  EXPECT_TRUE(new_audit().empty());
}

TEST_F(OrderCommands, RecordsMoveInTheOneListWhateverTheirFolder) {
  ASSERT_TRUE(move_record_before(manager(), group_, std::nullopt));
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{single_, photos_, mail_, group_}));
  ASSERT_TRUE(move_record_before(manager(), mail_, single_));
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{mail_, single_, photos_, group_}));
  ASSERT_TRUE(move_record_before(manager(), single_, photos_));  // already there
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{mail_, single_, photos_, group_}));
  EXPECT_EQ(find(mail_)->folder_id, folder(1));
  EXPECT_EQ(find(mail_)->updated_at_ms, 7u);
  EXPECT_EQ(new_audit(), (std::vector<std::string>{"update:" + group_.to_string() + ":ok",
                                                   "update:" + mail_.to_string() + ":ok",
                                                   "update:" + single_.to_string() + ":ok"}));
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(record_ids(), (std::vector<Uuid>{mail_, single_, photos_, group_}));
}

TEST_F(OrderCommands, FieldsMoveWholeAndAnEmptiedStandaloneRecordGoesWithoutATombstone) {
  const SecretField key = find(single_)->fields[0];
  const std::vector<Uuid> build = handles_of(group_);
  // Next to a field of the same label ("API key" twice): labels stay as they are.
  find(group_)->fields[0].label = "API key";
  ASSERT_TRUE(move_field(manager(), key.handle, group_, build[1]));
  EXPECT_EQ(find(single_), nullptr);
  // Only the move's placement mark, which names neither the record nor the field.
  ASSERT_EQ(document_ref().tombstones.size(), 1u);
  EXPECT_EQ(document_ref().tombstones[0].id, placement_mark_id(key.handle));
  EXPECT_EQ(document_ref().tombstones[0].at_ms, wall_.now_ms());
  EXPECT_NE(placement_mark_id(key.handle), key.handle);
  EXPECT_NE(placement_mark_id(key.handle), single_);
  EXPECT_EQ(handles_of(group_), (std::vector<Uuid>{build[0], key.handle, build[1]}));
  const SecretField& moved = find(group_)->fields[1];
  EXPECT_EQ(moved.label, "API key");
  EXPECT_EQ(moved.revision, key.revision);
  EXPECT_EQ(moved.updated_at_ms, key.updated_at_ms);
  EXPECT_EQ(moved.management_slot, key.management_slot);
  EXPECT_EQ(find(group_)->fields[0].label, "API key");
  EXPECT_EQ(find(group_)->updated_at_ms, 7u);

  // The image and the note out of Photos, which stays empty; the file is carried, not copied.
  const auto files = attachment_files();
  ASSERT_TRUE(move_field(manager(), handle(photos_, 0), group_, std::nullopt));
  ASSERT_TRUE(move_field(manager(), handle(photos_, 0), group_, build[0]));
  ASSERT_NE(find(photos_), nullptr);
  EXPECT_TRUE(find(photos_)->fields.empty());
  EXPECT_EQ(attachment_files(), files);
  // Within one record: no mark.
  ASSERT_TRUE(move_field(manager(), build[0], group_, std::nullopt));
  EXPECT_EQ(find(group_)->fields.back().handle, build[0]);
  EXPECT_EQ(document_ref().tombstones.size(), 3u);
  EXPECT_EQ(new_audit().size(), 4u);
  EXPECT_EQ(new_audit()[0], "update:" + key.handle.to_string() + ":ok");
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(find(group_)->fields.size(), 5u);
  EXPECT_EQ(find(group_)->fields[3].kind, vault::FieldKind::Image);
}

// A later move of one field is later by its mark even when this device's clock went back.
TEST_F(OrderCommands, AFieldMovedAgainGetsALaterMarkWhateverTheClockSays) {
  const Uuid note = handle(photos_, 1);
  ASSERT_TRUE(move_field(manager(), note, group_, std::nullopt));
  ASSERT_EQ(document_ref().tombstones.size(), 1u);
  const std::uint64_t first = document_ref().tombstones[0].at_ms;
  wall_.set_ms(first - 5'000);
  ASSERT_TRUE(move_field(manager(), note, photos_, std::nullopt));
  ASSERT_EQ(document_ref().tombstones.size(), 1u);
  EXPECT_EQ(document_ref().tombstones[0].at_ms, first + 1);
  EXPECT_FALSE(document_ref().tombstones[0].overruled);
}

TEST_F(OrderCommands, FullGroupsStillReorderAndTakeWhatTheirCapsAllow) {
  fill(group_, vault::kMaxFieldsPerRecord, vault::FieldKind::Text);
  const std::vector<Uuid> build = handles_of(group_);
  ASSERT_TRUE(move_field(manager(), build[0], group_, std::nullopt)) << "reordering is no growth";
  EXPECT_EQ(handles_of(group_).back(), build[0]);
  fill(photos_, kMaxMediaFieldsPerRecord + 1, vault::FieldKind::Image);  // 20 images and a note
  ASSERT_TRUE(move_field(manager(), handle(mail_, 0), photos_, std::nullopt)) << "text passes";
  EXPECT_EQ(find(photos_)->fields.size(), 22u);
}

TEST_F(OrderCommands, RefusalsComeInOrderAndAreAuditedAgainstTheMovedItem) {
  const Uuid unknown = Uuid::v4();
  const Uuid key = handle(single_, 0);
  const Uuid note = handle(photos_, 1);
  fill(group_, vault::kMaxFieldsPerRecord, vault::FieldKind::Text);
  VaultRecord& media = records().emplace_back();
  media.id = Uuid::v4();
  media.label = "Scans";
  media.folder_id = folder(0);
  const Uuid scans = media.id;
  fill(scans, kMaxMediaFieldsPerRecord, vault::FieldKind::Image);
  const Uuid logo = handle(photos_, 0);
  settle();
  struct Case {
    const char* what;
    std::string_view detail;
    Uuid target;
    std::function<std::expected<void, VaultError>()> run;
  };
  const std::vector<Case> cases = {
      {"record unknown", kRecordNotFoundMessage, unknown,
       [&] { return move_record_before(manager(), unknown, group_); }},
      {"before unknown", kRecordNotFoundMessage, group_,
       [&] { return move_record_before(manager(), group_, unknown); }},
      {"no record holds the handle", kFieldNotFoundMessage, unknown,
       [&] { return move_field(manager(), unknown, unknown, std::nullopt); }},
      {"target unknown", kRecordNotFoundMessage, note,
       [&] { return move_field(manager(), note, unknown, std::nullopt); }},
      {"into standalone data", kStandaloneNoAddMessage, note,
       [&] { return move_field(manager(), note, mail_, std::nullopt); }},
      {"within standalone data", kStandaloneNoAddMessage, key,
       [&] { return move_field(manager(), key, single_, std::nullopt); }},
      {"a 121st field", kFieldCountMessage, note,
       [&] { return move_field(manager(), note, group_, std::nullopt); }},
      {"a 21st image", kMediaCountMessage, logo,
       [&] { return move_field(manager(), logo, scans, std::nullopt); }},
      {"before a field of another record", kFieldNotFoundMessage, note,
       [&] { return move_field(manager(), note, scans, key); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refusal(c.detail, c.target.to_string(), c.run);
  }
}

}  // namespace
}  // namespace tamberlyn::records
