// Digests and MACs of AI requests must be compared in constant time, never with == or !=, so
// that response times say nothing about where a guess went wrong. This scans the sources that
// compare them.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ConstantTimeComparisons, NoDigestOrMacMeetsEqualityOperators) {
  const std::filesystem::path root = TAMBERLYN_SOURCE_DIR;
  std::vector<std::filesystem::path> sources = {root / "src/vault/ai_access/ai_access.cpp",
                                                root / "src/vault/ai_access/ai_grants.cpp"};
  for (const auto& entry : std::filesystem::directory_iterator(root / "src/ai")) {
    if (entry.path().extension() == ".cpp") sources.push_back(entry.path());
  }
  const std::regex operand_then_operator(R"(\w*(mac|digest)\w*(\(\))?\s*[!=]=)", std::regex::icase);
  const std::regex operator_then_operand(R"([!=]=\s*[\w.>*\-]*(mac|digest))", std::regex::icase);
  for (const auto& path : sources) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const auto comment = line.find("//");
      const std::string code = line.substr(0, comment);
      EXPECT_FALSE(std::regex_search(code, operand_then_operator) ||
                   std::regex_search(code, operator_then_operand))
          << path.filename() << ":" << number << ": " << line;
    }
  }
}

}  // namespace
