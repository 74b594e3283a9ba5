#include "common/json.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "common/test_helpers.h"

namespace tamberlyn::json {
namespace {

std::string nested(char open, char close, std::size_t depth, std::string_view inner = "") {
  return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}

// Object nesting: {"a":{"a":...}} with `depth` objects.
std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "0";
  s += std::string(depth, '}');
  return s;
}

std::string view(const SecretString& s) { return std::string(s.data(), s.size()); }

enum class Kind { Refused, Unsigned, Signed, Float, Other };

struct ReadCase {
  std::string name;
  std::string text;
  DuplicateKeys duplicates;
  Kind expected;
};

Kind kind_of(const Value& v) {
  if (v.is_number_unsigned()) return Kind::Unsigned;
  if (v.is_number_integer()) return Kind::Signed;
  if (v.is_number_float()) return Kind::Float;
  return Kind::Other;
}

TEST(JsonParse, RefusalsAndAcceptances) {
  const auto R = DuplicateKeys::Refuse;
  const auto K = DuplicateKeys::KeepLast;
  const std::vector<ReadCase> cases = {
      {"repeated key, strict", R"({"a":1,"b":2,"a":3})", R, Kind::Refused},
      {"repeated key, nested, strict", R"([{"x":{"k":1,"k":1}}])", R, Kind::Refused},
      {"repeated key, keep last", R"({"a":1,"b":2,"a":3})", K, Kind::Other},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", R, Kind::Other},
      {"127 arrays", nested('[', ']', 127), R, Kind::Other},
      {"128 arrays", nested('[', ']', 128), R, Kind::Refused},
      {"127 objects", nested_objects(127), R, Kind::Other},
      {"128 objects", nested_objects(128), R, Kind::Refused},
      {"127 mixed", "[" + nested_objects(126) + "]", R, Kind::Other},
      {"128 mixed", "[" + nested_objects(127) + "]", R, Kind::Refused},
      {"deep but empty siblings", "[" + nested('[', ']', 126) + "," + nested('[', ']', 126) + "]",
       R, Kind::Other},
      {"trailing text", "{} x", R, Kind::Refused},
      {"second value", "{} {}", R, Kind::Refused},
      {"trailing comma", "[1,]", R, Kind::Refused},
      {"trailing nul", std::string("1\0", 2), R, Kind::Refused},
      {"trailing form feed", "1\f", R, Kind::Refused},
      {"trailing comment", "1 //", R, Kind::Refused},
      {"surrounding white space", " \t\r\n1 \t\r\n", R, Kind::Unsigned},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "1",
       R, Kind::Refused},
      {"empty", "", R, Kind::Refused},
      {"only white space", "  ", R, Kind::Refused},
      {"unsigned", "1", R, Kind::Unsigned},
      {"signed", "-1", R, Kind::Signed},
      {"negative zero", "-0", R, Kind::Signed},
      {"float", "1.0", R, Kind::Float},
      {"exponent", "1e3", R, Kind::Float},
      {"largest unsigned", "18446744073709551615", R, Kind::Unsigned},
      {"past unsigned", "18446744073709551616", R, Kind::Float},
      {"smallest signed", "-9223372036854775808", R, Kind::Signed},
      {"past signed", "-9223372036854775809", R, Kind::Float},
      {"float overflow", "1e400", R, Kind::Refused},
      {"leading zero", "01", R, Kind::Refused},
      {"NaN", "NaN", R, Kind::Refused},
      {"invalid UTF-8 byte", "\"\xFF\"", R, Kind::Refused},
      {"overlong UTF-8", "\"\xC0\xAF\"", R, Kind::Refused},
      {"encoded surrogate", "\"\xED\xA0\x80\"", R, Kind::Refused},
      {"cut sequence", "\"\xE2\x82\"", R, Kind::Refused},
      {"invalid UTF-8 in key", "{\"\xFF\":1}", R, Kind::Refused},
      {"lone escaped surrogate", R"("\ud800")", R, Kind::Refused},
      {"escaped pair", R"("\ud83d\ude00")", R, Kind::Other},
      {"raw control character", "\"a\x01\"", R, Kind::Refused},
      {"single quotes", "'a'", R, Kind::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse(c.text, ParseOptions{.duplicates = c.duplicates});
    if (c.expected == Kind::Refused) {
      EXPECT_FALSE(v.has_value());
      if (!v) {
        EXPECT_FALSE(v.error().message.empty());
      }
    } else {
      ASSERT_TRUE(v.has_value()) << v.error().message;
      EXPECT_EQ(kind_of(*v), c.expected);
    }
  }
}

// Array elements take a fast path for short unsigned integers and arrays are sized from the
// previous array at their depth; neither may change what is read.
TEST(JsonParse, ArrayElementsKeepTheirKindAndOrder) {
  auto v = parse(
      "[0,7,255,1.5,1e2,-3,1234567890123456789,18446744073709551615,18446744073709551616,"
      "[[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],[1],[],[2,3]],0.0]");
  ASSERT_TRUE(v) << v.error().message;
  const std::vector<Kind> kinds = {Kind::Unsigned, Kind::Unsigned, Kind::Unsigned, Kind::Float,
                                   Kind::Float,    Kind::Signed,   Kind::Unsigned, Kind::Unsigned,
                                   Kind::Float,    Kind::Other,    Kind::Float};
  ASSERT_EQ(v->size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kind_of((*v)[i]), kinds[i]) << i;
  EXPECT_EQ(view(write_compact(*v)),
            "[0,7,255,1.5,100.0,-3,1234567890123456789,18446744073709551615,1.8446744073709552e+19,"
            "[[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],[1],[],[2,3]],0.0]");
  for (const char* bad : {"[01]", "[1,]", "[1 2]", "[0x1]", "[1.]", "[1e]", "[-]", "[.5]"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

// Byte arrays under the named member become one binary value; everything else, and every
// array that is not a list of bytes, reads as before, and the text written back is the same.
TEST(JsonParse, ByteArrayMemberReadsAsOneBinaryValue) {
  const ParseOptions options{.byte_array_member = "value"};
  const std::string text =
      R"({"list":[{"value":[0,1,255]},{"value":[]},{"value":[1,256]},{"value":[1,-1]},)"
      R"({"value":[1,2.0]},{"value":[1,[2]]},{"value":"x"},{"value":[ 7 , 8 ]}],"other":[1,2],)"
      R"("value":[9]})";
  auto v = parse(text, options);
  ASSERT_TRUE(v) << v.error().message;
  const auto& list = (*v)["list"];
  const std::vector<bool> binary = {true, false, false, false, false, false, false, true};
  for (std::size_t i = 0; i < binary.size(); ++i) {
    EXPECT_EQ(list[i]["value"].is_binary(), binary[i]) << i;
  }
  EXPECT_TRUE((*v)["value"].is_binary());
  EXPECT_TRUE((*v)["other"].is_array());
  const auto& bytes = list[0]["value"].get_binary();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0, 1, 255}));
  auto plain = parse(text);
  ASSERT_TRUE(plain);
  EXPECT_EQ(view(write_compact(*v)), view(write_compact(*plain)));

  // A binary value is still one level of nesting, and broken arrays still fail.
  EXPECT_FALSE(parse(R"({"value":[1]})", {.max_depth = 1, .byte_array_member = "value"}));
  EXPECT_TRUE(parse(R"({"value":[1]})", {.max_depth = 2, .byte_array_member = "value"}));
  for (const char* bad :
       {R"({"value":[1,]})", R"({"value":[01]})", R"({"value":[1 2]})", R"({"value":[1)"}) {
    EXPECT_FALSE(parse(bad, options)) << bad;
  }
}

TEST(JsonDispose, LeavesNullAndWipes) {
  constexpr std::string_view kNeedle = "dispose-needle-31c9";
  const std::string text = "{\"a\":[[\"" + std::string(kNeedle) + std::string(100, 'y') +
                           "\"],{\"b\":[1,2,{\"c\":\"" + std::string(kNeedle) +
                           std::string(100, 'z') + "\"}]}],\"d\":3}";
  test::FreeProbe probe(kNeedle);
  {
    auto v = parse(text);
    ASSERT_TRUE(v);
    dispose(*v);
    EXPECT_TRUE(v->is_null());
  }
  EXPECT_EQ(probe.hits(), 0);
}

TEST(JsonParse, KeepLastKeepsTheLaterValue) {
  auto v = parse(R"({"a":{"x":1},"b":2,"a":[true]})", {.duplicates = DuplicateKeys::KeepLast});
  ASSERT_TRUE(v);
  EXPECT_EQ(view(write_compact(*v)), R"({"a":[true],"b":2})");
}

TEST(JsonParse, KeepLastReportsWhereKeysRepeat) {
  std::vector<std::string> repeated;
  auto v = parse(R"({"p":{"a/b":1,"a/b":2,"l":[{"t~":0},{"x":[],"x":{},"x":3}]},"p2":0,"p2":1})",
                 {.duplicates = DuplicateKeys::KeepLast, .repeated_keys = &repeated});
  ASSERT_TRUE(v);
  EXPECT_EQ(repeated, (std::vector<std::string>{"/p/a~1b", "/p/l/1/x", "/p/l/1/x", "/p2"}));
  EXPECT_EQ(view(write_compact(*v)), R"({"p":{"a/b":2,"l":[{"t~":0},{"x":3}]},"p2":1})");

  // Byte arrays and plain numbers inside arrays keep their positions in the path.
  repeated.clear();
  auto bytes = parse(R"([7,{"v":[1,2],"k":0,"k":1}])",
                     {.duplicates = DuplicateKeys::KeepLast, .byte_array_member = "v",
                      .repeated_keys = &repeated});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(repeated, (std::vector<std::string>{"/1/k"}));
}

TEST(JsonParse, ValuesAndErrorsCarryDetail) {
  auto v = parse(R"({"n":18446744073709551615,"i":-5,"s":"\u00e9\n"})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["n"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ((*v)["i"].get<std::int64_t>(), -5);
  EXPECT_EQ(view((*v)["s"].get_ref<const SecretString&>()), "\xC3\xA9\n");

  auto trailing = parse("[1]  x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message, "trailing characters");
  EXPECT_EQ(trailing.error().offset, 5u);

  // The library quotes the offending token; a secret must not reach our message.
  auto bad = parse("{\"k\":\"hunter2-secret\xFF\"}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find("hunter2"), std::string::npos) << bad.error().message;

  auto custom_depth = parse("[[1]]", {.max_depth = 1});
  EXPECT_FALSE(custom_depth);
}

TEST(JsonParse, ReleasesNoSecretUnwiped) {
  constexpr std::string_view kNeedle = "json-secret-needle-7e2b";
  const std::string text = "{\"" + std::string(kNeedle) + "\":[\"" + std::string(kNeedle) +
                           std::string(200, 'x') + "\",\"" + std::string(kNeedle) + "\"]}";
  test::FreeProbe probe(kNeedle);
  {
    auto v = parse(text);
    ASSERT_TRUE(v);
    SecretString out = write_compact(*v);
    EXPECT_EQ(std::string_view(out.data(), out.size()), text);
  }
  EXPECT_EQ(probe.hits(), 0);
}

// Read without the address sanitizer's checks: the frames of a thread that has ended.
__attribute__((no_sanitize("address"))) bool stack_holds(const unsigned char* stack,
                                                         std::size_t size,
                                                         std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= size; ++i) {
    std::size_t j = 0;
    while (j < needle.size() && stack[i + j] == static_cast<unsigned char>(needle[j])) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// A password short enough to live inside a string object: the reader leaves no copy of it in
// its own frames. The parse runs on a thread whose stack is a buffer that the test reads while
// the thread spins, its parse returned and nothing since run on that stack.
TEST(JsonParse, LeavesNoShortStringOnTheStack) {
  constexpr std::size_t kStackSize = std::size_t{1} << 20;
  void* stack = std::aligned_alloc(4096, kStackSize);
  ASSERT_NE(stack, nullptr);
  std::memset(stack, 0, kStackSize);
  static const std::string text = "\"hunter2-Qz7xK\"";
  static std::atomic<bool> parsed{false};
  static std::atomic<bool> scanned{false};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, stack, kStackSize), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void*) -> void* {
                  auto value = parse(text);
                  parsed.store(value.has_value());
                  while (!scanned.load()) {
                  }
                  return nullptr;
                },
                nullptr),
            0);
  while (!parsed.load()) std::this_thread::yield();
  // A string moved out of keeps all but its first byte.
  const bool found =
      stack_holds(static_cast<const unsigned char*>(stack), kStackSize, "unter2-Qz7xK");
  scanned.store(true);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  std::free(stack);
  EXPECT_FALSE(found);
}

TEST(JsonWrite, EscapesExactly) {
  Value v = Value::array();
  v.push_back(
      SecretString("q\"b\\ \b\t\n\f\r \x01\x1f\x7f / \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"));
  v.push_back(SecretString("bad \xFF\xC0 end"));
  v.push_back(SecretString("nul\0!", 5));
  EXPECT_EQ(
      view(write_compact(v)),
      "[\"q\\\"b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f / \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\","
      "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\",\"nul\\u0000!\"]");
}

TEST(JsonWrite, NumbersKeepTheirKind) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.0", "1.0"},
      {"1", "1"},
      {"-1", "-1"},
      {"0.5", "0.5"},
      {"-0.0", "-0.0"},
      {"1e3", "1000.0"},
      {"1e100", "1e+100"},
      {"-0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& [in, out] : cases) {
    auto v = parse(in);
    ASSERT_TRUE(v) << in;
    EXPECT_EQ(view(write_compact(*v)), out) << in;
  }
}

// Readers that only carry values through keep numbers that fit no kind as written; every other
// number reads as without the option.
TEST(JsonWrite, NumberTextsComeBackAsWritten) {
  struct Case {
    const char* in;
    const char* out;
    bool number_text;
  };
  const Case cases[] = {
      {"-0", "-0", true},
      {"123456789012345678901234567890", "123456789012345678901234567890", true},
      {"-9223372036854775809", "-9223372036854775809", true},
      {"18446744073709551616", "18446744073709551616", true},
      {"-123456789012345678901234567890", "-123456789012345678901234567890", true},
      {"18446744073709551615", "18446744073709551615", false},
      {"-9223372036854775808", "-9223372036854775808", false},
      {"0", "0", false},
      {"-0.0", "-0.0", false},
      {"1e30", "1e+30", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = parse(std::string("[") + c.in + "]", ParseOptions{.number_text = NumberText::Keep});
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(is_number_text((*v)[0]), c.number_text);
    EXPECT_EQ(view(write_compact(*v)), std::string("[") + c.out + "]");
    Writer w;
    w.value((*v)[0]);
    EXPECT_EQ(view(w.take()), c.out);
  }
  // A number text is no byte string, whatever its text.
  auto kept = parse("-0", ParseOptions{.number_text = NumberText::Keep});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kind_name(*kept), "integer");
}

// Out of range is overflow, refused, or underflow, read as a zero of the number's sign.
TEST(JsonParse, NumbersOutOfRangeTellOverflowFromUnderflow) {
  for (const char* big : {"1e400", "-1e400", "999e306", "0.001e312", "1e99999999999999999999"}) {
    EXPECT_FALSE(parse(big)) << big;
  }
  const std::pair<const char*, double> small[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"10000e-330", 0.0},
      {"0.00001e-320", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"4.9e-324", 4.9e-324},
  };
  for (const auto& [text, want] : small) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    ASSERT_TRUE(v->is_number_float()) << text;
    const double got = v->get<double>();
    EXPECT_EQ(got, want) << text;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << text;
  }
}

TEST(JsonWrite, StreamingWriterPlacesCommas) {
  Writer w;
  w.begin_object();
  w.key("b");
  w.u64(1);
  w.key("a");
  w.begin_array();
  w.i64(-2);
  w.string("x");
  w.null();
  w.boolean(true);
  w.f64(2.0);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("bytes");
  w.byte_array(std::vector<std::uint8_t>{0, 7, 255});
  w.key("empty");
  w.byte_array({});
  w.key("raw");
  w.raw(R"({"k":[1]})");
  w.key("value");
  w.value(*parse(R"({"z":1,"y":[null]})"));
  w.end_object();
  EXPECT_EQ(view(w.take()),
            R"({"b":1,"a":[-2,"x",null,true,2.0,{},[]],"bytes":[0,7,255],"empty":[],)"
            R"("raw":{"k":[1]},"value":{"y":[null],"z":1}})");

  SecretString external = "prefix:";
  Writer into(external);
  into.begin_array();
  into.u64(1);
  into.u64(2);
  into.end_array();
  EXPECT_EQ(view(external), "prefix:[1,2]");
}

// Python's json module reads our output and, written back canonically (sorted keys, raw UTF-8,
// no spaces), gives the very same bytes.
TEST(JsonWrite, RoundTripAcceptedByPython) {
  const std::string input =
      R"( { "z" : [ 1, -2, 3.5, 1.0, 18446744073709551615, -9223372036854775808, true, false, null ],)"
      R"( "a" : { "nested" : { "deeper" : [ [ ], { } ] }, "text" : "tab\t nl\n \u0001 \u007f / \"q\" \\ )"
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xF0\x9F\x98\x80\" },"
      R"( "\u00e9" : "", "B" : [ { "k" : 0.25 } ] } )";
  auto v = parse(input);
  ASSERT_TRUE(v) << v.error().message;
  const std::string written = view(write_compact(*v));

  const auto python = test::run_python(
      "import json,sys\n"
      "v=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "sys.stdout.buffer.write(json.dumps(v,ensure_ascii=False,separators=(',',':'),"
      "sort_keys=True).encode('utf-8'))\n",
      written);
  ASSERT_EQ(python.exit_code, 0);
  EXPECT_EQ(python.out, written);

  auto again = parse(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
  EXPECT_EQ(view(write_compact(*again)), written);
}

TEST(JsonKindName, NamesEveryKind) {
  EXPECT_EQ(kind_name(*parse("null")), "unit value");
  EXPECT_EQ(kind_name(*parse("true")), "boolean");
  EXPECT_EQ(kind_name(*parse("5")), "integer");
  EXPECT_EQ(kind_name(*parse("-5")), "integer");
  EXPECT_EQ(kind_name(*parse("1.5")), "floating point");
  EXPECT_EQ(kind_name(*parse("\"s\"")), "string");
  EXPECT_EQ(kind_name(*parse("[]")), "sequence");
  EXPECT_EQ(kind_name(*parse("{}")), "map");
}

}  // namespace
}  // namespace tamberlyn::json
