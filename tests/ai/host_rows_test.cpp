// The page reads the hosts' names, macOS places and project hosts from the module the build
// writes from the rows (ui/assets/lib/hosts.js): the module kept in the tree must say what the
// rows say, row for row and in their order. When it does not, a build of tamberlyn_gui rewrites
// it.
#include "ai/host_rows.h"

#include <string>

#include <gtest/gtest.h>

#include "support/page_table.h"
#include "support/text_file.h"

namespace tamberlyn::ai {
namespace {

using Pairs = test::PageTable;

std::string page_module() {
  return test::read_text(std::string(TAMBERLYN_SOURCE_DIR) + "/ui/assets/lib/hosts.js");
}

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
  EXPECT_EQ(test::page_table("hosts.js", "HOST_NAMES"), names);
  const Pairs places = row_table(&HostRow::macos_place);
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(test::page_table("hosts.js", "MACOS_PLACES"), places);

  std::string kinds;
  for (const HostRow& row : kHostRows) {
    if (!row.project_folders) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += '"' + std::string(row.kind) + '"';
  }
  ASSERT_FALSE(kinds.empty());
  const std::string line = "export const PROJECT_HOSTS = Object.freeze([" + kinds + "]);\n";
  EXPECT_NE(page_module().find(line), std::string::npos) << line;
}

TEST(HostRows, EveryDiscoveredHostHasThePageNameItsRowShows) {
  for (const HostRow& row : kHostRows) {
    EXPECT_FALSE(row.kind.empty());
    EXPECT_FALSE(row.label.empty()) << row.kind;
    // Host discovery offers host connect, which takes only connectable kinds.
    if (!row.connectable) {
      EXPECT_FALSE(row.discovered) << row.kind;
    }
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
}  // namespace tamberlyn::ai
