// Reads /proc/<pid>/smaps: the mapping that holds an address, with its locked size and its
// VmFlags ("lo" locked, "dd" left out of core dumps).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tamberlyn::test {

struct Mapping {
  bool found = false;
  std::uint64_t locked_kb = 0;
  std::string flags;  // " rd wr ... " with a space on each side, for whole-word search
  bool has_flag(const std::string& flag) const {
    return flags.find(" " + flag + " ") != std::string::npos;
  }
};

inline Mapping mapping_of(const std::string& smaps_path, const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream in(smaps_path);
  Mapping out;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping's first line is "begin-end perms ..."; field lines start with a name.
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      if (inside) break;
      inside = at >= begin && at < end;
      out.found = inside;
      continue;
    }
    if (!inside) continue;
    std::istringstream field(line);
    std::string name;
    field >> name;
    if (name == "Locked:") field >> std::dec >> out.locked_kb;
    if (name == "VmFlags:") out.flags = " " + line.substr(line.find(':') + 1) + " ";
  }
  return out;
}

}  // namespace tamberlyn::test
