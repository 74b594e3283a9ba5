// Shared pieces of the execution-record tests: the ids the golden fixtures use, the golden
// files, and text helpers for the writers and readers.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/test_helpers.h"
#include "common/uuid.h"
#include "support/golden_lines.h"

namespace tamberlyn::test {

inline const Uuid kIdA = *Uuid::parse("0b6a1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3");
inline const Uuid kIdB = *Uuid::parse("1c7b2d3e-4f50-4b6c-9d7e-8f90a1b2c3d4");
inline const Uuid kIdC = *Uuid::parse("2d8c3e4f-5061-4c7d-ae8f-90a1b2c3d4e5");
inline const Uuid kIdD = *Uuid::parse("3e9d4f50-6172-4d8e-bf90-a1b2c3d4e5f6");
inline const Uuid kRequestId = *Uuid::parse("018f2b3c-4d5e-7f60-8a1b-2c3d4e5f6071");

inline std::string execution_fixture(std::string_view name) {
  return std::string(TAMBERLYN_FIXTURES_DIR) + "/execution/" + std::string(name) + ".txt";
}

inline std::map<std::string, std::string> golden(std::string_view name) {
  return test::read_golden_lines(execution_fixture(name));
}

// What a writer appends, as text.
template <class T, class Write>
std::string written(const T& record, Write write) {
  json::Writer out;
  write(out, record);
  const SecretString text = out.take();
  return std::string(text.data(), text.size());
}

// Runs the independent Python reader over a fixture; its lines are "name digest" or
// "MISMATCH name ...".
inline std::map<std::string, std::string> python_digests(std::string_view fixture,
                                                         std::string_view mode,
                                                         std::string_view project_id = {}) {
  std::vector<std::string> argv = {
      python_path(), std::string(TAMBERLYN_SOURCE_DIR) + "/tests/support/canonical_peer.py",
      execution_fixture(fixture), std::string(mode)};
  if (!project_id.empty()) argv.emplace_back(project_id);
  const ChildResult peer = run_child(argv, "");
  std::map<std::string, std::string> digests;
  if (peer.exit_code != 0) return digests;
  std::istringstream lines(peer.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    digests[line.substr(0, space)] = line.substr(space + 1);
  }
  return digests;
}

}  // namespace tamberlyn::test
