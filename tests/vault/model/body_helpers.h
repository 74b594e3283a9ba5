// Helpers for the document model tests: parse as the body decoder does (a repeated key keeps
// its last value), read, write, and ask Python's json module for its compact form of a text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/test_helpers.h"
#include "vault/model/document.h"
#include "vault/model/json_io.h"

namespace tamberlyn::test {

using namespace tamberlyn::vault;

inline json::Value parse_keep_last(std::string_view text) {
  auto v = json::parse(text, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast});
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// A JSON array of `count` copies of `value`.
inline std::string numbers(int count, int value) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += (i == 0 ? "" : ",") + std::to_string(value);
  return s + "]";
}

// A text the test expects to parse; null (and a failed expectation) when it does not.
inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

inline ReadResult<VaultDocument> read_document_text(std::string_view text) {
  auto v = json::parse(text, json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast});
  if (!v) return std::unexpected(ReadError{"parse: " + v.error().message});
  return read_vault_document(*v);
}

inline std::string written(const VaultDocument& document) {
  const SecretString text = write_vault_document_json(document);
  return std::string(text.data(), text.size());
}

// Writes one value with `write` into a fresh buffer.
template <class F>
std::string write_with(F&& write) {
  SecretString text;
  json::Writer out(text);
  write(out);
  return std::string(text.data(), text.size());
}

inline std::string read_fixture(const std::string& relative) {
  std::ifstream in(std::string(TAMBERLYN_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Python's own compact form of `text` (members kept in their order, raw UTF-8), or a text
// starting with "ERROR" when Python refuses it.
inline std::string python_compact(std::string_view text) {
  const auto r = tamberlyn::test::run_python(
      "import json,sys\n"
      "data=sys.stdin.buffer.read().decode('utf-8')\n"
      "try:\n"
      "    v=json.loads(data)\n"
      "except Exception as e:\n"
      "    sys.stdout.write('ERROR '+str(e)); sys.exit(0)\n"
      "sys.stdout.buffer.write(json.dumps(v,separators=(',',':'),ensure_ascii=False)"
      ".encode('utf-8'))\n",
      text);
  EXPECT_EQ(r.exit_code, 0);
  return r.out;
}

}  // namespace tamberlyn::test
