#include "ai_bridge_install/manifest.h"

#include <string>

#include <gtest/gtest.h>

#include "common/bytes.h"

namespace tamberlyn::ai_bridge_install {
namespace {

Artifact artifact(std::uint32_t revision, std::uint8_t fill, std::uint64_t bytes) {
  Artifact a;
  a.revision = revision;
  a.digest.fill(fill);
  a.bytes = bytes;
  return a;
}

std::string digest_text(std::uint8_t fill) {
  std::string out = "[";
  for (int i = 0; i < 32; ++i) out += (i ? "," : "") + std::to_string(fill);
  return out + "]";
}

std::string artifact_text(std::uint32_t revision, std::uint8_t fill, std::uint64_t bytes) {
  return R"({"revision":)" + std::to_string(revision) + R"(,"digest":)" + digest_text(fill) +
         R"(,"bytes":)" + std::to_string(bytes) + "}";
}

// "[first,0,0,...]" with `count` numbers.
std::string numbers(int count, int first) {
  std::string out = "[" + std::to_string(first);
  for (int i = 1; i < count; ++i) out += ",0";
  return out + "]";
}

std::expected<Manifest, std::string> parse(const std::string& text) {
  return parse_bridge_manifest(as_bytes(text));
}

TEST(BridgeManifest, WritesTheFixedShapeAndReadsItBack) {
  Manifest m;
  m.active = artifact(25, 7, 1234);
  EXPECT_EQ(serialize_bridge_manifest(m).value(),
            R"({"active":)" + artifact_text(25, 7, 1234) + R"(,"pending":null})");
  EXPECT_EQ(serialize_bridge_manifest(Manifest{}).value(), R"({"active":null,"pending":null})");

  m.pending = artifact(26, 255, 0);
  m.previous = artifact(24, 0, 18'446'744'073'709'551'615u);
  m.retired = {{7, artifact(1, 1, 1)}, {0, artifact(2, 2, 2)}};
  const std::string text = serialize_bridge_manifest(m).value();
  EXPECT_EQ(text, R"({"active":)" + artifact_text(25, 7, 1234) + R"(,"pending":)" +
                      artifact_text(26, 255, 0) + R"(,"previous":)" +
                      artifact_text(24, 0, 18'446'744'073'709'551'615u) +
                      R"(,"retired":[{"slot":7,"artifact":)" + artifact_text(1, 1, 1) +
                      R"(},{"slot":0,"artifact":)" + artifact_text(2, 2, 2) + "}]}");
  EXPECT_EQ(parse(text).value(), m);
}

TEST(BridgeManifest, ReadsTheShortAndTheArrayForms) {
  const std::string a = artifact_text(25, 3, 10);
  struct Case {
    const char* name;
    std::string text;
    Manifest expected;
  };
  Manifest active_only;
  active_only.active = artifact(25, 3, 10);
  Manifest with_retired = active_only;
  with_retired.retired = {{4, artifact(25, 3, 10)}};
  const Case cases[] = {
      {"empty object", "{}", Manifest{}},
      {"nulls", R"({"active":null,"pending":null,"previous":null})", Manifest{}},
      {"members in any order", R"({"pending":null,"active":)" + a + "}", active_only},
      {"array form", "[" + a + R"(,null,null,[{"slot":4,"artifact":)" + a + "}]]", with_retired},
      {"white space around", " \n{\"active\":" + a + "}\n", active_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse(c.text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(*m, c.expected);
  }
}

TEST(BridgeManifest, RefusesAnythingElse) {
  const std::string a = artifact_text(25, 3, 10);
  const auto retired = [&](const std::string& slots) { return R"({"retired":[)" + slots + "]}"; };
  const auto slot = [&](int n) {
    return R"({"slot":)" + std::to_string(n) + R"(,"artifact":)" + a + "}";
  };
  const std::pair<const char*, std::string> cases[] = {
      {"undeclared member", R"({"active":null,"owner":1})"},
      {"repeated member", R"({"active":null,"active":null})"},
      {"trailing text", R"({"active":null} x)"},
      {"two values", R"({}{})"},
      {"not an object", R"("active")"},
      {"array of three", "[null,null,null]"},
      {"array of five", "[null,null,null,[],null]"},
      {"artifact without bytes", R"({"active":{"revision":1,"digest":)" + digest_text(1) + "}}"},
      {"artifact with an extra member",
       R"({"active":{"revision":1,"digest":)" + digest_text(1) + R"(,"bytes":1,"x":0}})"},
      {"digest of 31", R"({"active":{"revision":1,"digest":)" + numbers(31, 0) + R"(,"bytes":1}})"},
      {"digest of 33", R"({"active":{"revision":1,"digest":)" + numbers(33, 0) + R"(,"bytes":1}})"},
      {"digest byte 256",
       R"({"active":{"revision":1,"digest":)" + numbers(32, 256) + R"(,"bytes":1}})"},
      {"negative revision",
       R"({"active":{"revision":-1,"digest":)" + digest_text(1) + R"(,"bytes":1}})"},
      {"fractional bytes",
       R"({"active":{"revision":1,"digest":)" + digest_text(1) + R"(,"bytes":1.0}})"},
      {"revision past 32 bits",
       R"({"active":{"revision":4294967296,"digest":)" + digest_text(1) + R"(,"bytes":1}})"},
      {"retired null", R"({"retired":null})"},
      {"retired slot 8", retired(slot(8))},
      {"repeated slot", retired(slot(2) + "," + slot(2))},
      {"retired image without artifact", retired(R"({"slot":1})")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse(text)) << text;
  }
  EXPECT_TRUE(parse(retired(slot(0) + "," + slot(7))));
}

TEST(BridgeManifest, WritesNoInvalidSlots) {
  Manifest m;
  m.retired = {{8, artifact(1, 1, 1)}};
  EXPECT_FALSE(serialize_bridge_manifest(m));
  m.retired = {{1, artifact(1, 1, 1)}, {1, artifact(2, 2, 2)}};
  EXPECT_FALSE(serialize_bridge_manifest(m));
}

}  // namespace
}  // namespace tamberlyn::ai_bridge_install
