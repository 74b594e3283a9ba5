#include "vault/manager/search.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "support/free_probe.h"

#include "vault/model/records.h"

namespace {
constexpr std::string_view kNeedle = "needle-7f3a9c";
}  // namespace

namespace tamberlyn::vault {
namespace {

std::string_view view(const SecretBytes& b) { return b.view(); }

Uuid handle(std::uint8_t n) {
  Uuid u;
  u.bytes.fill(n);
  return u;
}

SecretField text_field(std::uint8_t n, std::string label, std::string description = {},
                       std::string value = {}) {
  SecretField f;
  f.handle = handle(n);
  f.label = std::move(label);
  f.description = std::move(description);
  f.kind = FieldKind::Text;
  f.value.assign(value.begin(), value.end());
  return f;
}

VaultRecord record(std::uint8_t n, std::string label, std::vector<SecretField> fields) {
  VaultRecord r;
  r.id = handle(static_cast<std::uint8_t>(0x80 + n));
  r.label = std::move(label);
  r.fields = std::move(fields);
  return r;
}

TEST(SearchTextForms, NormalizedCompactAndInitialForms) {
  struct Case {
    const char* name;
    std::string input;
    std::string normalized;
    std::string compact;
    std::string initials;  // empty: the same as compact
  };
  const std::vector<Case> cases = {
      {"white space runs", "  Hello\tWorld  ", "hello world", "helloworld", ""},
      {"ascii fast path", "API", "api", "api", ""},
      {"ascii with a space", "API Key", "api key", "apikey", ""},
      {"full-width letters", "ＡＰＩ Key", "ａｐｉ key", "apikey", ""},
      {"hangul", "사업자 등록번호", "사업자 등록번호", "사업자등록번호",
       "\u1109\u110B\u110C\u1103\u1105\u1107\u1112"},
      {"first and last syllables", "가힣", "가힣", "가힣", "\u1100\u1112"},
      {"keyboard consonants", "ㅅㅇㅈ", "ㅅㅇㅈ", "\u1109\u110B\u110C", ""},
      {"dotted capital I", "İstanbul", "i\u0307stanbul", "i\u0307stanbul", ""},
      {"sharp s kept", "Straße", "straße", "straße", ""},
      {"capital sigma maps alone", "ΟΔΟΣ ΣΑΣ", "οδοσ σασ", "οδοσσασ", ""},
      {"small final sigma kept", "\u1F41\u03B4\u03CC\u03C2", "\u1F41\u03B4\u03CC\u03C2",
       "\u1F41\u03B4\u03CC\u03C2", ""},
      {"canonical composition", "Cafe\u0301", "caf\u00e9", "caf\u00e9", ""},
      {"unicode white space", "\u3000a\u00A0\u2003 b\u2028", "a b", "ab", ""},
      {"no-break space inside ascii", "A\u00A0B", "a b", "ab", ""},
      {"zero-width space is not white space", "a\u200Bb", "a\u200Bb", "a\u200Bb", ""},
      {"compatibility forms only compact", "\uFB01le \u2460", "\uFB01le \u2460", "file1", ""},
      {"vertical tab keeps the fast path", "A\vB", "a\vb", "ab", ""},
      {"other controls copied", "A\x01-B", "a\x01-b", "a\x01-b", ""},
      {"only white space", " \t\r\n ", "", "", ""},
      {"empty", "", "", "", ""},
      {"invalid utf-8", "\xffZ", "\uFFFDz", "\uFFFDz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SecretBytes normalized = normalize_search_text(c.input);
    EXPECT_EQ(view(normalized), c.normalized);
    const IndexedText text = make_indexed_text(c.input);
    EXPECT_EQ(view(text.normalized), c.normalized);
    EXPECT_EQ(view(text.compact), c.compact);
    EXPECT_EQ(view(text.initials), c.initials.empty() ? c.compact : c.initials);
    EXPECT_EQ(view(strip_search_whitespace(c.normalized)), c.compact);
  }
}

// Python's unicodedata as an independent implementation of the same steps, over random texts
// drawn from scripts whose data both libraries have long agreed on.
TEST(SearchTextForms, AgreeWithPythonOnRandomTexts) {
  std::vector<char32_t> pool;
  auto add = [&pool](char32_t from, char32_t to) {
    for (char32_t c = from; c < to; ++c) pool.push_back(c);
  };
  add(0x20, 0x7F);
  add(0xA0, 0x250);
  add(0x370, 0x3FF);
  add(0x400, 0x460);
  add(0xAC00, 0xAC40);
  add(0x1100, 0x1113);
  add(0x1161, 0x1176);
  add(0x1F00, 0x1F50);
  add(0xFDF0, 0xFDFC);
  add(0x2000, 0x200C);
  for (char32_t c : {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x85,   0x1680, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000, 0x301,  0x308,  0x323,  0x130,  0x3A3,  0x3C2,  0xFB01, 0x2460,
                     0x1E9E, 0x1F88, 0x212B, 0x2126, 0xFF21, 0xFF41, 0x3145, 0x3147}) {
    pool.push_back(c);
  }
  std::mt19937 rng(20240517);
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::u32string text(rng() % 13, U'\0');
    for (char32_t& c : text) c = pool[rng() % pool.size()];
    inputs.push_back(unicode::from_scalars(text));
  }

  std::string dir_template = (std::filesystem::temp_directory_path() / "tmbl-search-XXXXXX");
  ASSERT_NE(::mkdtemp(dir_template.data()), nullptr);
  const std::filesystem::path dir = dir_template;
  struct RemoveDir {
    std::filesystem::path path;
    ~RemoveDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } remove_dir{dir};
  {
    std::ofstream out(dir / "in.bin", std::ios::binary);
    for (const std::string& s : inputs) out << s << '\x1e';
    std::ofstream script(dir / "forms.py");
    script << R"(import sys, unicodedata
ws = set('\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000') | {chr(c) for c in range(0x2000, 0x200b)}
def norm(t):
    if all(ord(c) < 0x80 for c in t) and not any(c in '\t\n\x0c\r ' for c in t):
        return ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in t)
    out, pending = [], False
    for c in ''.join(ch.lower() for ch in unicodedata.normalize('NFC', t)):
        if c in ws:
            pending = bool(out)
            continue
        if pending:
            out.append(' ')
            pending = False
        out.append(c)
    return ''.join(out)
def compact(t):
    return ''.join(c for c in unicodedata.normalize('NFKC', t) if c not in ws)
texts = open(sys.argv[1], 'rb').read().decode('utf-8').split('\x1e')[:-1]
with open(sys.argv[2], 'wb') as out:
    for t in texts:
        n = norm(t)
        out.write(n.encode() + b'\x1f' + compact(n).encode() + b'\x1e')
)";
  }
  const char* python = std::getenv("TAMBERLYN_PYTHON");
  const std::string command =
      std::string(python != nullptr && *python ? python : "/usr/bin/python3") + " " +
      (dir / "forms.py").string() + " " + (dir / "in.bin").string() + " " +
      (dir / "expected.bin").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream expected_file(dir / "expected.bin", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(expected_file)),
                             std::istreambuf_iterator<char>());

  std::string got;
  for (const std::string& s : inputs) {
    const IndexedText text = make_indexed_text(s);
    got.append(view(text.normalized)).append("\x1f").append(view(text.compact)).append("\x1e");
  }
  EXPECT_EQ(got, expected);
}

TEST(SearchTextForms, PlainValues) {
  struct Case {
    std::string value;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"port-8080", true},
      {"", true},
      {"sk-live_0~!", true},
      {"a\vb", true},
      {"Sk", false},
      {"a b", false},
      {"é", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\fb", false},
      {"\x80", false},
      // Longer values: what breaks them in a later block or in the tail.
      {std::string(81, 'x'), true},
      {std::string(35, 'x') + " yy", false},
      {std::string(47, 'x') + "Q", false},
      {std::string(64, 'x') + "\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_plain_search_value(as_bytes(c.value)), c.plain) << c.value;
    if (c.plain) {
      EXPECT_EQ(view(normalize_search_text(c.value)), c.value) << c.value;
    }
  }

  // The flag of the entries: only text fields can be plain.
  SecretField image = text_field(2, "Photo", "", "port-8080");
  image.kind = FieldKind::Image;
  SecretField file = text_field(3, "Doc", "", "");
  file.kind = FieldKind::File;
  std::vector<VaultRecord> records;
  records.push_back(
      record(1, "R",
             {text_field(1, "Port", "", "port-8080"), std::move(image), std::move(file),
              text_field(4, "Key", "", "Sk"), text_field(5, "Empty")}));
  const SearchIndex index = build_search_index(records);
  EXPECT_TRUE(index.find(handle(1))->value_is_plain);
  EXPECT_FALSE(index.find(handle(2))->value_is_plain);
  EXPECT_FALSE(index.find(handle(3))->value_is_plain);
  EXPECT_FALSE(index.find(handle(4))->value_is_plain);
  EXPECT_TRUE(index.find(handle(5))->value_is_plain);
}

void expect_forms(const IndexedText& text, std::string_view stored) {
  const IndexedText expected = make_indexed_text(stored);
  EXPECT_EQ(view(text.normalized), view(expected.normalized)) << stored;
  EXPECT_EQ(view(text.compact), view(expected.compact)) << stored;
  EXPECT_EQ(view(text.initials), view(expected.initials)) << stored;
}

void expect_index_matches(const SearchIndex& index, const std::vector<VaultRecord>& records) {
  std::size_t fields = 0;
  for (const VaultRecord& r : records) {
    for (const SecretField& f : r.fields) {
      ++fields;
      const SearchIndexEntry* entry = index.find(f.handle);
      ASSERT_NE(entry, nullptr) << f.label;
      expect_forms(entry->text(TextPart::FieldLabel), f.label);
      expect_forms(entry->text(TextPart::RecordLabel), r.label);
      expect_forms(entry->text(TextPart::Description), f.description);
    }
  }
  EXPECT_EQ(index.size(), fields);
}

TEST(SearchIndex, HoldsOneEntryPerFieldWithItsRecordLabel) {
  std::vector<VaultRecord> records;
  records.push_back(
      record(1, "AWS 계정",
             {text_field(1, "Access Key", "콘솔 로그인"), text_field(2, "Secret", "", "value")}));
  records.push_back(record(2, "Empty record", {}));
  records.push_back(record(3, "ＧｉｔＨｕｂ", {text_field(3, "Token")}));
  records.push_back(record(4, "", {text_field(4, "")}));
  const SearchIndex index = build_search_index(records);
  expect_index_matches(index, records);
  EXPECT_EQ(view(index.find(handle(1))->text(TextPart::RecordLabel).initials), "aws\u1100\u110C");
  EXPECT_EQ(view(index.find(handle(3))->text(TextPart::RecordLabel).compact), "github");
  EXPECT_TRUE(view(index.find(handle(4))->text(TextPart::FieldLabel).normalized).empty());
  EXPECT_EQ(index.find(handle(9)), nullptr);
}

TEST(SearchIndex, RebuildingAndRepeatedHandlesReplaceEntries) {
  std::vector<VaultRecord> records;
  records.push_back(record(1, "Mail", {text_field(1, "Password"), text_field(2, "User")}));
  records.push_back(record(2, "Bank", {text_field(3, "PIN")}));
  SearchIndex index = build_search_index(records);

  records[0].fields[0].label = "New Label";
  records[1].label = "Savings";
  index = build_search_index(records);
  expect_index_matches(index, records);
  EXPECT_EQ(view(index.find(handle(1))->text(TextPart::FieldLabel).normalized), "new label");
  EXPECT_EQ(view(index.find(handle(3))->text(TextPart::RecordLabel).normalized), "savings");

  // A handle met twice keeps the later field.
  records[1].fields.push_back(text_field(1, "Duplicate"));
  index = build_search_index(records);
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(view(index.find(handle(1))->text(TextPart::FieldLabel).normalized), "duplicate");
  EXPECT_EQ(view(index.find(handle(1))->text(TextPart::RecordLabel).normalized), "savings");

  // Indexing one record again replaces only its entries.
  records[0].fields[1].label = "Login";
  index_record_texts(records[0], index);
  EXPECT_EQ(view(index.find(handle(2))->text(TextPart::FieldLabel).normalized), "login");
  EXPECT_EQ(index.size(), 3u);
}

void expect_same_index(const SearchIndex& got, const SearchIndex& want, std::string_view step) {
  ASSERT_EQ(got.size(), want.size()) << step;
  for (const auto& [h, expected] : want.entries()) {
    const SearchIndexEntry* entry = got.find(h);
    ASSERT_NE(entry, nullptr) << step;
    EXPECT_EQ(entry->value_is_plain, expected.value_is_plain) << step;
    for (std::size_t i = 0; i < expected.texts.size(); ++i) {
      EXPECT_EQ(view(entry->texts[i].normalized), view(expected.texts[i].normalized)) << step;
      EXPECT_EQ(view(entry->texts[i].compact), view(expected.texts[i].compact)) << step;
      EXPECT_EQ(view(entry->texts[i].initials), view(expected.texts[i].initials)) << step;
    }
  }
}

TEST(SearchIndex, UpdateGivesWhatAFullBuildGives) {
  std::vector<VaultRecord> records;
  records.push_back(record(1, "AWS 계정",
                           {text_field(1, "Access Key", "콘솔 로그인", "akia"),
                            text_field(2, "Secret", "", "value"), text_field(3, "Region")}));
  records.push_back(
      record(2, "Mail", {text_field(4, "Password", "", "pw"), text_field(5, "User")}));
  records.push_back(record(3, "Bank", {text_field(6, "PIN", "카드")}));

  struct Step {
    const char* name;
    void (*change)(std::vector<VaultRecord>&);
  };
  const Step steps[] = {
      {"nothing changed", [](std::vector<VaultRecord>&) {}},
      {"one label", [](std::vector<VaultRecord>& r) { r[0].fields[1].label = "Secret Key"; }},
      {"one description", [](std::vector<VaultRecord>& r) { r[2].fields[0].description = ""; }},
      {"a record label", [](std::vector<VaultRecord>& r) { r[1].label = "메일 계정"; }},
      {"a value no longer plain",
       [](std::vector<VaultRecord>& r) { r[1].fields[0].value.assign(3, 'A'); }},
      {"a kind that is never plain",
       [](std::vector<VaultRecord>& r) { r[0].fields[2].kind = FieldKind::Image; }},
      {"a field added",
       [](std::vector<VaultRecord>& r) { r[1].fields.push_back(text_field(7, "OTP", "2단계")); }},
      {"a field removed",
       [](std::vector<VaultRecord>& r) { r[0].fields.erase(r[0].fields.begin()); }},
      {"records reordered", [](std::vector<VaultRecord>& r) { std::swap(r[0], r[2]); }},
      {"a field moved to another record",
       [](std::vector<VaultRecord>& r) {
         r[0].fields.push_back(std::move(r[1].fields.back()));
         r[1].fields.pop_back();
       }},
      {"a record removed and one added",
       [](std::vector<VaultRecord>& r) {
         r.erase(r.begin() + 1);
         r.push_back(record(4, "GitHub", {text_field(8, "Token"), text_field(9, "ID", "", "x")}));
       }},
      {"a handle repeated",
       [](std::vector<VaultRecord>& r) { r[0].fields.push_back(text_field(8, "Copy")); }},
      {"the repeat removed", [](std::vector<VaultRecord>& r) { r[0].fields.pop_back(); }},
  };

  SearchIndex index = build_search_index(records);
  for (const Step& step : steps) {
    const std::vector<VaultRecord> before = records;
    step.change(records);
    update_search_index(index, before, records);
    expect_same_index(index, build_search_index(records), step.name);
  }

  // An index that was never built for the old records gives a full build.
  SearchIndex empty;
  update_search_index(empty, records, records);
  expect_same_index(empty, build_search_index(records), "from an empty index");
}

TEST(SearchIndex, ClearKeepsTheTableAndDropReleasesIt) {
  std::vector<VaultRecord> records;
  std::vector<SecretField> fields;
  for (std::uint8_t i = 0; i < 100; ++i) fields.push_back(text_field(i, "Field"));
  records.push_back(record(1, "Many", std::move(fields)));
  SearchIndex index = build_search_index(records);
  const std::size_t buckets = index.bucket_count();
  ASSERT_GE(buckets, 100u);

  clear_search_index(index);
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.bucket_count(), buckets);
  index_record_texts(records[0], index);
  EXPECT_EQ(index.size(), 100u);

  drop_search_index(index);
  EXPECT_TRUE(index.empty());
  EXPECT_LT(index.bucket_count(), buckets);
}

TEST(SearchIndex, TextsAreWipedBeforeTheirMemoryIsReleased) {
  // The needle in the ASCII, the general and the Hangul paths, long enough to leave the
  // buffers of every form on the heap.
  const std::string ascii = std::string(kNeedle) + " ASCII label with spaces";
  const std::string general = "Ünïcode " + std::string(kNeedle) + " 한글";
  std::vector<VaultRecord> records;
  records.push_back(record(
      1, general,
      {text_field(1, ascii, general, "secret"), text_field(2, std::string(kNeedle), ascii)}));
  std::vector<VaultRecord> renamed = records;
  renamed[0].fields[0].label = "renamed";
  std::optional<SearchSession> session;

  // The probe sees an ordinary string that is freed unwiped.
  {
    tamberlyn::test::FreeProbe probe(kNeedle);
    { const std::string unwiped = ascii; }
    ASSERT_GT(probe.hits(), 0);
  }

  std::optional<tamberlyn::test::FreeProbe> probe;
  probe.emplace(kNeedle);
  {
    SearchIndex index = build_search_index(records);
    index_record_texts(records[0], index);         // replacement
    index = build_search_index(renamed);           // the old map released
    update_search_index(index, renamed, records);  // one entry made again
    clear_search_index(index);
    index = build_search_index(records);
    drop_search_index(index);
    index = build_search_index(records);
  }  // destruction
  {
    SecretBytes normalized = normalize_search_text(general);
    SecretBytes compact = strip_search_whitespace(normalized.view());
    session.emplace();
    session->query.text = SecretBytes(as_bytes(general));
    session->query.normalized = std::move(normalized);
    session->query.compact = std::move(compact);
    session->query.tokens.push_back(SecretBytes(as_bytes(kNeedle)));
    clear_search_session(session);
  }
  EXPECT_EQ(probe->hits(), 0);
  probe.reset();
  EXPECT_FALSE(session.has_value());
}

TEST(SearchSession, ClearLeavesNone) {
  std::optional<SearchSession> session;
  clear_search_session(session);
  EXPECT_FALSE(session.has_value());
  session.emplace();
  session->candidates.push_back(SearchCandidate{});
  session->complete = true;
  clear_search_session(session);
  EXPECT_FALSE(session.has_value());
}

}  // namespace
}  // namespace tamberlyn::vault
