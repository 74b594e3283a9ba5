// Golden texts kept one per line as "name text" in a fixture file; "#" starts a comment line.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tamberlyn::test {

// Name to text, in file order of names. Aborts when the file is missing or a name repeats, so
// a broken fixture cannot pass as an empty one.
inline std::map<std::string, std::string> read_golden_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) std::abort();
  std::map<std::string, std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    if (space == std::string::npos) std::abort();
    if (!lines.emplace(line.substr(0, space), line.substr(space + 1)).second) std::abort();
  }
  return lines;
}

}  // namespace tamberlyn::test
