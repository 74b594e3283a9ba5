#include "common/record_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.h"

namespace tamberlyn::json {
namespace {

enum class Shade : std::uint8_t { Plain, Bold };
constexpr std::string_view kShadeNames[] = {"plain", "bold"};
constexpr EnumWords kShadeWords{kShadeNames, "enum Shade"};

struct Sample {
  std::uint64_t id = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Shade shade = Shade::Plain;
  std::optional<std::string> label;
};

constexpr Member<Sample> kSampleMembers[] = {
    field<&Sample::id>("id", u64),
    field<&Sample::note>("note", nullable(text), Presence::Defaulted),
    field<&Sample::tags>("tags", text_list, Presence::WrittenWhenSet),
    field<&Sample::shade>("shade", words<kShadeWords>, Presence::WrittenWhenSet),
    field<&Sample::label>("label", present(text), Presence::WrittenWhenSet)};
constexpr Record<Sample> kSample{"struct Sample", kSampleMembers};
constexpr Record<Sample> kSampleObjectOnly{"struct Sample", kSampleMembers, UnknownKeys::Skip,
                                           RecordForm::ObjectOnly};

struct Wide {
  std::string name;
};
struct Narrow {
  std::uint64_t size = 0;
};
constexpr Member<Wide> kWideMembers[] = {field<&Wide::name>("name", text)};
constexpr Record<Wide> kWide{"struct variant Shape::Wide", kWideMembers};
constexpr Member<Narrow> kNarrowMembers[] = {
    field<&Narrow::size>("size", u64, Presence::Defaulted)};
constexpr Record<Narrow> kNarrow{"struct variant Shape::Narrow", kNarrowMembers};
constexpr std::string_view kShapeNames[] = {"wide", "narrow"};
constexpr VariantTag kShapeTag{"kind", kShapeNames, TagForm::WordOrIndex,
                               "internally tagged enum Shape"};

template <class T>
std::string written(const T& value, const Record<T>& record) {
  Writer w;
  write_record(w, value, record);
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

// The read's refusal text, or "ok".
std::string read_outcome(std::string_view text, const Record<Sample>& record, Sample* out) {
  auto value = parse(text);
  if (!value) return "unparsed";
  auto read = read_record_into(*value, *out, record);
  return read ? std::string("ok") : read.error().message;
}

TEST(RecordCodec, WriterKeepsTableOrderAndLeavesOutOnlyUnsetMembers) {
  Sample sample;
  sample.id = 7;
  EXPECT_EQ(written(sample, kSample), R"({"id":7,"note":null})");
  sample.note = "n";
  sample.tags = {"a", "b"};
  sample.shade = Shade::Bold;
  sample.label = "l";
  EXPECT_EQ(written(sample, kSample),
            R"({"id":7,"note":"n","tags":["a","b"],"shade":"bold","label":"l"})");
}

TEST(RecordCodec, ReaderTakesBothFormsAndRefusesAsReadRecordDoes) {
  struct Case {
    const char* name;
    const char* text;
    const Record<Sample>* record;
    std::string outcome;
  };
  const Case cases[] = {
      {"object in any order", R"({"shade":"bold","id":3})", &kSample, "ok"},
      {"array in table order", R"([3,null,["x"]])", &kSample, "ok"},
      {"missing required", R"({"note":"n"})", &kSample, "missing field `id`"},
      {"unknown key refused", R"({"id":1,"zz":0})", &kSample,
       "unknown field `zz`, expected one of `id`, `note`, `tags`, `shade`, `label`"},
      {"unknown key skipped", R"({"id":1,"zz":0})", &kSampleObjectOnly, "ok"},
      {"array short of a required member", "[]", &kSample,
       "invalid length 0, expected struct Sample with 5 elements"},
      {"array too long", R"([1,null,[],"plain","l",0])", &kSample,
       "invalid length 6, expected fewer elements in array"},
      {"array refused when object only", "[1]", &kSampleObjectOnly,
       "invalid type: sequence, expected struct Sample"},
      {"other kinds refused", "5", &kSample, "invalid type: integer `5`, expected struct Sample"},
      {"null where a present member is refused", R"({"id":1,"label":null})", &kSample,
       "invalid type: unit value, expected a string"},
      {"unknown word", R"({"id":1,"shade":"pale"})", &kSample,
       "unknown variant `pale`, expected `plain` or `bold`"},
  };
  for (const Case& c : cases) {
    Sample out;
    EXPECT_EQ(read_outcome(c.text, *c.record, &out), c.outcome) << c.name;
  }

  Sample out;
  out.note = "kept";
  ASSERT_EQ(read_outcome(R"({"shade":"bold","id":3,"tags":["t"]})", kSample, &out), "ok");
  EXPECT_EQ(out.id, 3u);
  EXPECT_EQ(out.shade, Shade::Bold);
  EXPECT_EQ(out.tags, std::vector<std::string>{"t"});
  EXPECT_EQ(out.note, "kept");  // left out: the caller's value stays
  ASSERT_EQ(read_outcome(R"({"id":3,"note":null})", kSample, &out), "ok");
  EXPECT_EQ(out.note, std::nullopt);
}

TEST(RecordCodec, VariantsCarryTheirTagFirstAndCountItInTheArrayForm) {
  using Shape = std::variant<Wide, Narrow>;
  Writer w;
  write_variant(w, Shape{Narrow{4}}, kShapeTag, kWide, kNarrow);
  const SecretString text = w.take();
  EXPECT_EQ(std::string(text.data(), text.size()), R"({"kind":"narrow","size":4})");

  struct Case {
    const char* text;
    std::string outcome;
    std::size_t index;
  };
  const Case cases[] = {
      {R"({"name":"n","kind":"wide"})", "ok", 0},
      {R"(["wide","n"])", "ok", 0},
      {R"([1])", "ok", 1},
      {R"(["wide"])", "invalid length 1, expected struct variant Shape::Wide with 2 elements", 0},
      {R"({"kind":"round"})", "unknown variant `round`, expected `wide` or `narrow`", 0},
      {R"({"kind":"narrow","name":"n"})", "unknown field `name`, expected `kind` or `size`", 0},
      {R"({"size":1})", "missing field `kind`", 0},
  };
  for (const Case& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    Shape out;
    auto read = read_variant_into(*value, out, kShapeTag, kWide, kNarrow);
    EXPECT_EQ(read ? std::string("ok") : read.error().message, c.outcome) << c.text;
    if (read) {
      EXPECT_EQ(out.index(), c.index) << c.text;
    }
  }
}

}  // namespace
}  // namespace tamberlyn::json
