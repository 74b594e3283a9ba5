// The page reads the hosts' names, macOS places and project hosts from the module the build
// writes from the rows (ui/assets/lib/hosts.js): the module kept in the tree must say what the
// rows say, row for row and in their order. When it does not, a build of tamberlyn_gui rewrites
// it.
#include "ai/host_rows.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlyn::ai {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string page_module() {
  std::ifstream in(std::string(TAMBERLYN_SOURCE_DIR) + "/ui/assets/lib/hosts.js", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The `key: "value"` lines of `export const NAME = Object.freeze({ ... });` in the page's module.
Pairs page_table(const std::string& name) {
  const std::string source = page_module();
  const std::string opening = "export const " + name + " = Object.freeze({\n";
  const auto start = source.find(opening);
  if (start == std::string::npos) return {};
  const auto body_start = start + opening.size();
  const auto end = source.find("});", body_start);
  if (end == std::string::npos) return {};
  const std::string body = source.substr(body_start, end - body_start);
  static const std::regex entry(R"re(^\s*([a-z_]+): "([^"]*)",$)re");
  Pairs out;
  std::size_t from = 0;
  while (from < body.size()) {
    const auto newline = body.find('\n', from);
    const std::string line = body.substr(from, newline == std::string::npos ? std::string::npos
                                                                            : newline - from);
    from = newline == std::string::npos ? body.size() : newline + 1;
    std::smatch m;
    if (!std::regex_match(line, m, entry)) {
      ADD_FAILURE() << name << ": a line the check does not read: '" << line << "'";
      continue;
    }
    out.emplace_back(m[1], m[2]);
  }
  return out;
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
  EXPECT_EQ(page_table("HOST_NAMES"), names);
  const Pairs places = row_table(&HostRow::macos_place);
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(page_table("MACOS_PLACES"), places);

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
