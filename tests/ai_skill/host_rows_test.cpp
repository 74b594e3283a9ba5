// The page keeps its own copy of the hosts' names and macOS places (it cannot read the rows):
// the copy must say what the rows say, row for row and in their order.
#include "ai_skill/host_rows.h"

#include <string>

#include <gtest/gtest.h>

#include "support/page_table.h"

namespace tamberlyn::ai_skill {
namespace {

using Pairs = test::PageTable;

template <class Field>
Pairs row_table(Field field) {
  Pairs out;
  for (const HostRow& row : kHostRows) {
    const std::string_view value = row.*field;
    if (!value.empty()) out.emplace_back(std::string(row.kind), std::string(value));
  }
  return out;
}

TEST(HostRows, ThePageNamesAndPlacesTheHostsAsTheRowsDo) {
  const Pairs names = row_table(&HostRow::page_name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(test::page_table("ai.js", "HOST_NAMES"), names);
  const Pairs places = row_table(&HostRow::macos_place);
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(test::page_table("ai.js", "MACOS_PLACES"), places);
}

TEST(HostRows, EveryDiscoveredHostHasThePageNameItsRowShows) {
  for (const HostRow& row : kHostRows) {
    EXPECT_FALSE(row.kind.empty());
    EXPECT_FALSE(row.label.empty()) << row.kind;
    if (row.discovered) {
      EXPECT_FALSE(row.page_name.empty()) << row.kind;
    }
    if (!row.discovery_fallback.empty()) {
      EXPECT_TRUE(row.discovered) << row.kind;
      EXPECT_NE(find_host_row(row.discovery_fallback), nullptr) << row.kind;
    }
    EXPECT_EQ(find_host_row(row.kind), &row) << "a kind listed twice: " << row.kind;
  }
}

}  // namespace
}  // namespace tamberlyn::ai_skill
