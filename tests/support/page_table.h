// The page keeps its own copies of a few native tables (it cannot read the rows): these read
// such a copy so that a test can hold it to the rows it copies.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/text_file.h"

namespace tamberlyn::test {

using PageTable = std::vector<std::pair<std::string, std::string>>;

// The `key: "value",` lines of `export const NAME = Object.freeze({ ... });` in the page's
// ui/assets/lib/`script`, in their order; empty when there is no such table. A line of another
// form fails the test that reads it.
inline PageTable page_table(const std::string& script, const std::string& name) {
  const std::string source =
      read_text(std::string(TAMBERLYN_SOURCE_DIR) + "/ui/assets/lib/" + script);
  const std::string opening = "export const " + name + " = Object.freeze({\n";
  const auto start = source.find(opening);
  if (start == std::string::npos) return {};
  const auto body_start = start + opening.size();
  const auto end = source.find("});", body_start);
  if (end == std::string::npos) return {};
  const std::string body = source.substr(body_start, end - body_start);
  static const std::regex entry(R"re(^\s*([a-z_]+): "([^"]*)",$)re");
  PageTable out;
  std::size_t from = 0;
  while (from < body.size()) {
    const auto newline = body.find('\n', from);
    const std::string line =
        body.substr(from, newline == std::string::npos ? std::string::npos : newline - from);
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

}  // namespace tamberlyn::test
