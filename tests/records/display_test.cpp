// A record's display state on a real vault: the icon cleared as an audited change, the folded
// state saved silently.
#include "records/display.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "records/organise_fixture.h"
#include "records/record_commands.h"
#include "records/rules.h"
#include "vault/model/records.h"

namespace tamberlyn::records {
namespace {

using test::kOrganiseStartMs;

class DisplayCommands : public test::OrganiseVaultTest {
 protected:
  std::string written(const Uuid& id) {
    json::Writer out;
    vault::write_vault_record_json(out, *find(id));
    const SecretString text = out.take();
    return std::string(text.data(), text.size());
  }
};

TEST_F(DisplayCommands, ClearingAnIconStampsAndAuditsAlsoWithoutOne) {
  find(group_)->icon = vault::RecordIcon{"image/png", test::bytes_of("icon bytes")};
  for (int round = 0; round < 2; ++round) {
    wall_.advance_ms(10);
    ASSERT_TRUE(clear_record_icon(manager(), group_));
    EXPECT_FALSE(find(group_)->icon);
    EXPECT_EQ(find(group_)->updated_at_ms, kOrganiseStartMs + 10 * (round + 1));
  }
  const std::string entry = "update:" + group_.to_string() + ":icon-cleared";
  EXPECT_EQ(new_audit(), (std::vector<std::string>{entry, entry}));
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(find(group_)->icon);
  const Uuid unknown = Uuid::v4();
  expect_refusal(kRecordNotFoundMessage, unknown.to_string(),
                 [&] { return clear_record_icon(manager(), unknown); });
}

TEST_F(DisplayCommands, TheFoldedStateIsSavedWithoutAnAuditEntry) {
  ASSERT_TRUE(set_record_expanded(manager(), mail_, true)) << "standalone data too";
  EXPECT_NE(written(mail_).find("\"expanded\":true"), std::string::npos);
  for (bool expanded : {false, false}) {
    const auto file = test::read_file(vault_.vault_file());
    ASSERT_TRUE(set_record_expanded(manager(), mail_, expanded));
    EXPECT_NE(test::read_file(vault_.vault_file()), file) << "saved also when unchanged";
  }
  EXPECT_EQ(written(mail_).find("expanded"), std::string::npos);
  EXPECT_EQ(find(mail_)->updated_at_ms, 7u);
  ASSERT_TRUE(set_record_expanded(manager(), group_, true));
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(find(group_)->expanded);
  EXPECT_FALSE(find(mail_)->expanded);

  mark();
  const std::string before = content();
  EXPECT_TRUE(
      test::refused_with(set_record_expanded(manager(), Uuid::v4(), true), kRecordNotFoundMessage));
  EXPECT_TRUE(new_audit().empty());
  EXPECT_EQ(content(), before);
}

}  // namespace
}  // namespace tamberlyn::records
