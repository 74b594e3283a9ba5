// A whole file read as text (empty when it cannot be opened).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tamberlyn::test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tamberlyn::test
