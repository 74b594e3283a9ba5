// The field search: how one query matches one text (a table of the matching rules), the
// ranking of whole searches over a real unlocked vault, the paging by cursor under a clock that
// runs out the time slice, and what values a search may look at.
#include "records/search_engine.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unicode.h"
#include "records/record_commands.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::records {
namespace {

using vault::FieldKind;
using vault::IndexedText;
using vault::TextPart;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

struct MatchCase {
  const char* query;
  const char* stored;
  bool full;
  std::optional<MatchClass> expected;
  std::uint64_t detail = 0;
};

std::string describe(const MatchCase& c) {
  return std::string("query '") + c.query + "' against '" + c.stored + "'" +
         (c.full ? "" : " (words)");
}

TEST(SearchMatching, RulesInOrder) {
  const std::vector<MatchCase> cases = {
      {"API Key", "API Key", true, MatchClass::Exact},
      {"api key", "API Key", true, MatchClass::Normalized},
      {"api", "API Key", true, MatchClass::Prefix},
      {"key", "API Key", true, MatchClass::Substring, 4},
      {"apikey", "API Key", true, MatchClass::Compact, 0},
      {"pikey", "API Key", true, MatchClass::Compact, 1},
      {"apikey", "인증키", true, MatchClass::Synonym},
      {"사업자번호", "사업자등록번호", true, MatchClass::Synonym},
      {"사업자 번호", "사업자등록번호", true, MatchClass::AllWords},
      {"번호 사업자", "사업자 등록번호", true, MatchClass::AllWords},
      // Keyboard consonants reach the initial-consonant form through the compact form.
      {"\u3145\u3147\u3148", "사업자 번호", true, MatchClass::Compact, 0},
      {"\u3142\u314E", "사업자 번호", true, MatchClass::Compact, 9},
      {"\u3142\u3145", "사업자 번호", true, std::nullopt},
      {"ＡＰＩ", "api token", true, MatchClass::Compact, 0},
      {"pasword", "Password", true, MatchClass::Typo, 1},
      {"passwrod", "Password", true, MatchClass::Typo, 1},
      {"passwrdo", "my Password", true, MatchClass::Typo, 2},
      {"passw", "Password", true, MatchClass::Prefix},
      {"pw", "px", true, std::nullopt},
      {"p", "q", true, std::nullopt},
      {"pwx", "pxw", true, MatchClass::Typo, 1},
      {"key secrte", "AWS secret key", true, MatchClass::Typo, 1},
      {"key secrte1", "AWS secret key", true, std::nullopt},
      {"kez secrte", "AWS secret key", true, std::nullopt},  // no word matches exactly
      {"\u0130stanbul", "i\u0307stanbul", true, MatchClass::Normalized},
      {"straße", "STRASSE", true, std::nullopt},
      // Values: no compact, initials or synonyms; a typo is looked for word by word.
      {"apikey", "API Key", false, std::nullopt},
      {"hunter2", "my HUNTER2 pass", false, MatchClass::Substring, 3},
      {"huntre", "first hunter later huntr", false, MatchClass::Typo, 1},
      {"sk_live", "sk_live_abc", false, MatchClass::Prefix},
  };
  for (const MatchCase& c : cases) {
    const SearchQuery query = prepare_search_query(c.query);
    const IndexedText indexed = vault::make_indexed_text(c.stored);
    const auto match = match_search_text(query, c.stored, indexed, c.full);
    if (!c.expected) {
      EXPECT_FALSE(match) << describe(c) << " matched as "
                          << static_cast<int>(match ? match->match_class : MatchClass::Exact);
      continue;
    }
    ASSERT_TRUE(match) << describe(c);
    EXPECT_EQ(match->match_class, *c.expected) << describe(c);
    EXPECT_EQ(match->detail, c.detail) << describe(c);
  }
}

TEST(SearchMatching, QueryForms) {
  const SearchQuery q = prepare_search_query("  One two\tthree four five six seven eight nine ten ");
  EXPECT_EQ(q.normalized.view(), "one two three four five six seven eight nine ten");
  EXPECT_EQ(q.compact.view(), "onetwothreefourfivesixseveneightnineten");
  EXPECT_EQ(q.compact_chars, 39u);
  ASSERT_EQ(q.tokens.size(), 9u);
  EXPECT_EQ(q.tokens[8].view(), "nine");
  EXPECT_TRUE(q.multiword);
  EXPECT_TRUE(q.normalized_ascii);
  EXPECT_FALSE(q.initials_only);
  // Ten words: the test splits the query again and needs "ten" as well.
  EXPECT_TRUE(contains_all_query_tokens(q, "ten nine eight seven six five four three two one"));
  EXPECT_FALSE(contains_all_query_tokens(q, "nine eight seven six five four three two one"));

  const SearchQuery k = prepare_search_query("\u3131\u3134");
  EXPECT_TRUE(k.initials_only);
  EXPECT_FALSE(k.normalized_ascii);
  EXPECT_FALSE(k.multiword);
  EXPECT_TRUE(prepare_search_query("").initials_only);
}

TEST(SearchMatching, EditDistanceBounds) {
  struct Case {
    const char* query;
    const char* word;
    std::optional<std::uint64_t> distance;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", 0},
      {"abc", "acb", 1},  // one transposition
      {"abc", "abcd", 1},
      {"abc", "abcde", std::nullopt},        // lengths differ by more than the bound
      {"abcdefg", "abdcefx", std::nullopt},  // 2 edits, bound 1 below 8 code points
      {"abcdefgh", "abdcefgx", 2},
      {"abcdefgh", "badcfehg", std::nullopt},
      {"ab", "ab", std::nullopt},  // too short for typos
      {"한국어", "한국인", 1},
      {"ca", "abc", std::nullopt},
      // More bytes than the query has code points plus the bound, yet within it: the length
      // is counted in code points, not bytes.
      {"päswörd", "pässwörd", 1},
      {"äöü", "äöüé", 1},
      {"abc", "ébc", 1},
      {"abc", "ééé", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string query = c.query;
    const auto got = is_within_edit_distance(query, unicode::count_scalars(query), c.word);
    EXPECT_EQ(got, c.distance) << c.query << " / " << c.word;
  }
  // 48 code points are the most a typo is looked for in, on both sides.
  const std::string long48(48, 'a');
  EXPECT_EQ(is_within_edit_distance(long48, 48, long48 + "b"), std::nullopt);
  EXPECT_EQ(is_within_edit_distance(long48, 48, std::string(47, 'a') + "b"), 1u);
  const std::string long49(49, 'a');
  EXPECT_EQ(is_within_edit_distance(long49, 49, long49), std::nullopt);
  // No part is edited twice: "ca" -> "abc" takes 3 edits, not 2 (a swap, then an insertion
  // between the swapped pair).
  EXPECT_EQ(is_within_edit_distance("caxxxxxx", 8, "abcxxxxxx"), std::nullopt);
  EXPECT_EQ(is_within_edit_distance("acxxxxxx", 8, "abcxxxxxx"), 1u);
}

// The whole optimal string alignment table, for comparison with the banded one.
std::size_t full_osa_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(SearchMatching, BandedDistanceAgreesWithTheFullTable) {
  // Words over a few letters (one of them two bytes long, one that no query holds) near the
  // query's length, so that most pairs lie near the bound.
  const std::u32string letters = U"abéx";
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  const auto next = [&](std::size_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::size_t>(x % n);
  };
  const auto utf8 = [](const std::u32string& w) {
    std::string out;
    for (char32_t c : w) out += c == U'é' ? "\u00e9" : std::string(1, static_cast<char>(c));
    return out;
  };
  for (int round = 0; round < 20'000; ++round) {
    std::u32string query(3 + next(10), U'a');
    for (char32_t& c : query) c = letters[next(3)];
    std::u32string word(query.size() + next(5) - 2, U'a');
    for (char32_t& c : word) c = letters[next(next(8) == 0 ? 4 : 3)];
    const std::size_t bound = query.size() < 8 ? 1 : 2;
    const std::size_t full = full_osa_distance(query, word);
    const auto got = is_within_edit_distance(utf8(query), query.size(), utf8(word));
    if (full <= bound) {
      ASSERT_EQ(got, full) << utf8(query) << " / " << utf8(word);
    } else {
      ASSERT_EQ(got, std::nullopt) << utf8(query) << " / " << utf8(word);
    }
  }
}

// A clock that moves 1 ms every time it is read, so a slice ends after a few batches.
class TickingClock final : public MonotonicClock {
 public:
  MonoTime now() const override {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::milliseconds(1);
    return now_;
  }

 private:
  mutable std::mutex mutex_;
  mutable MonoTime now_{std::chrono::hours(1)};
};

vault::SecretField field_with(std::string label, std::string value = "",
                              std::string description = "") {
  vault::SecretField f = test::text_field(label, value);
  f.description = std::move(description);
  return f;
}

VaultRecord group(std::string label, std::vector<vault::SecretField> fields,
                  const Uuid& folder) {
  VaultRecord r;
  r.id = Uuid::v4();
  r.label = std::move(label);
  r.folder_id = folder;
  r.fields = std::move(fields);
  return r;
}

class SearchEngine : public ::testing::Test {
 protected:
  void open(VaultDocument document) {
    vault_.create_and_open(std::move(document));
    ASSERT_FALSE(HasFatalFailure());
  }
  // A document of one folder holding `records`.
  static VaultDocument document_of(std::vector<VaultRecord> records) {
    VaultDocument document = test::sample_document();
    const Uuid folder = document.folders[0].id;
    document.records.clear();
    for (VaultRecord& r : records) {
      r.folder_id = folder;
      document.records.push_back(std::move(r));
    }
    test::number_slots(document);
    return document;
  }
  VaultManager& manager() { return vault_.manager(); }
  const VaultDocument& document() { return manager().session->document; }
  const Uuid& field_id(std::size_t record, std::size_t field) {
    return document().records[record].fields[field].handle;
  }

  // The labels of the hits, best first, for a search that completes in one slice.
  std::vector<std::string> labels(std::string_view query, bool values = false,
                                  std::uint64_t limit = 100) {
    auto page = run_search_slice(manager(), query, values, std::nullopt, limit);
    EXPECT_TRUE(page) << (page ? "" : vault::debug_vault_error(page.error()));
    if (!page) return {};
    EXPECT_TRUE(page->complete);
    std::vector<std::string> out;
    for (const SearchHit& hit : page->hits) {
      for (const VaultRecord& r : document().records) {
        for (const vault::SecretField& f : r.fields) {
          if (f.handle == hit.field_id) {
            EXPECT_EQ(r.id, hit.record_id);
            out.push_back(f.label + (hit.value_match ? " (value)" : ""));
          }
        }
      }
    }
    return out;
  }

  test::VaultFixture vault_;
};

TEST_F(SearchEngine, RanksByClassThenPartThenPositionThenLength) {
  std::vector<VaultRecord> records;
  records.push_back(group("token", {field_with("first")}, {}));                   // record Exact
  records.push_back(group("misc", {field_with("TOKEN")}, {}));                    // Normalized
  records.push_back(group("misc2", {field_with("my token"), field_with("x token")}, {}));
  records.push_back(group("misc3", {field_with("long name token")}, {}));         // Substring 10
  records.push_back(group("misc4", {field_with("other", "", "token here")}, {}));  // desc Prefix
  records.push_back(group("misc5", {field_with("tokens")}, {}));                  // Prefix
  records.push_back(group("misc6", {field_with("tokn")}, {}));                    // Typo
  records.push_back(group("misc7", {field_with("unrelated")}, {}));
  open(document_of(std::move(records)));
  EXPECT_EQ(labels("token"),
            (std::vector<std::string>{"first", "TOKEN", "tokens", "other", "x token", "my token",
                                      "long name token", "tokn"}));
}

TEST_F(SearchEngine, EqualMatchesOrderByLabelLengthThenHandle) {
  std::vector<VaultRecord> records;
  records.push_back(group("r", {field_with("ab key"), field_with("cd key"), field_with("abc key")},
                          {}));
  open(document_of(std::move(records)));
  std::vector<std::string> got = labels("key");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], "abc key");
  const bool ab_first = field_id(0, 0) < field_id(0, 1);
  EXPECT_EQ(got[0], ab_first ? "ab key" : "cd key");
}

TEST_F(SearchEngine, ValuesAreSearchedOnlyWhenAsked) {
  std::vector<VaultRecord> records;
  records.push_back(group("server",
                          {field_with("user", "deploy-bot"), field_with("deploy x", "deploy-z"),
                           field_with("my deploy", "deploy"), field_with("pass", "Hunter2 x"),
                           field_with("pin", "some value")},
                          {}));
  records.push_back(group("pictures", {test::image_field("hunter2", 64, 7)}, {}));
  open(document_of(std::move(records)));
  // The vault refuses to store text that is not UTF-8; one read from an older body is skipped.
  const std::string_view not_utf8 = "\xFF\xFE hunter2";
  manager().session->document.records[0].fields[4].value.assign(not_utf8.begin(), not_utf8.end());
  EXPECT_EQ(labels("deploy"), (std::vector<std::string>{"deploy x", "my deploy"}));
  // A value match replaces the label's only when its class is strictly better.
  EXPECT_EQ(labels("deploy", true),
            (std::vector<std::string>{"my deploy (value)", "deploy x", "user (value)"}));
  // A value that is not plain is compared in its normalised form; one that is not UTF-8 never
  // matches; an image field's label matches but its bytes are never searched.
  EXPECT_EQ(labels("hunter2", true), (std::vector<std::string>{"hunter2", "pass (value)"}));
  EXPECT_EQ(labels("deploi-bot", true), (std::vector<std::string>{"user (value)"}));
}

TEST_F(SearchEngine, EmptyAndWhiteSpaceQueriesCompleteAtOnce) {
  open(test::sample_document());
  for (std::string_view query : {"", " \t\u3000 "}) {
    auto page = run_search_slice(manager(), query, true, std::nullopt, 20);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->complete);
    EXPECT_EQ(page->total, 0u);
    EXPECT_TRUE(page->hits.empty());
  }
}

TEST_F(SearchEngine, LimitsAndQuerySize) {
  open(test::sample_document());
  const std::string range = vault::format_vault_error_json(VaultError::invalid_input(kSearchRangeMessage));
  struct Case {
    std::size_t query_bytes;
    std::uint64_t limit;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{5, 0, false},
                                         {5, 1'000'001, false},
                                         {513, 20, false},
                                         {512, 1'000'000, true},
                                         {5, 1, true}}) {
    const std::string query(c.query_bytes, 'u');
    auto page = run_search_slice(manager(), query, false, std::nullopt, c.limit);
    EXPECT_EQ(page.has_value(), c.accepted) << c.query_bytes << " bytes, limit " << c.limit;
    if (!page) {
      EXPECT_EQ(vault::format_vault_error_json(page.error()), range);
    }
  }
  // The range is checked for continuations too, and a refused call keeps the session.
  auto page = run_search_slice(manager(), "user", false, std::nullopt, 5);
  ASSERT_TRUE(page);
  EXPECT_FALSE(run_search_slice(manager(), "", false, page->cursor, 0));
  EXPECT_TRUE(run_search_slice(manager(), "", false, page->cursor, 5));
}

TEST_F(SearchEngine, PagesGrowByCursorUntilComplete) {
  std::vector<VaultRecord> records;
  for (int r = 0; r < 40; ++r) {
    std::vector<vault::SecretField> fields;
    for (int f = 0; f < 100; ++f) {
      fields.push_back(field_with("field " + std::to_string(r * 100 + f),
                                  f % 10 == 0 ? "needle-" + std::to_string(f) : "hay"));
    }
    records.push_back(group("record " + std::to_string(r), std::move(fields), {}));
  }
  // The best hit is near the end of the vault.
  records.back().fields.back().label = "needle";
  open(document_of(std::move(records)));
  TickingClock clock;
  manager().monotonic_clock = &clock;

  auto page = run_search_slice(manager(), "needle", true, std::nullopt, 3);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->complete);
  std::uint64_t total = page->total;
  const Uuid cursor = page->cursor;
  int calls = 1;
  while (!page->complete) {
    // The call's query and include_values are those of the search, not of the continuation.
    page = run_search_slice(manager(), "ignored", false, cursor, 3);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->cursor, cursor);
    EXPECT_GE(page->total, total);
    total = page->total;
    ASSERT_LT(++calls, 1000);
  }
  EXPECT_GT(calls, 2);
  EXPECT_EQ(page->total, 401u);  // every tenth value, and the one label
  ASSERT_EQ(page->hits.size(), 3u);
  EXPECT_EQ(page->hits[0].field_id, document().records.back().fields.back().handle);
  EXPECT_FALSE(page->hits[0].value_match);
  EXPECT_TRUE(page->hits[1].value_match);
  // The query's texts are gone once complete; the page stays for its cursor, at any limit.
  EXPECT_TRUE(manager().search_session->query.text.empty());
  auto again = run_search_slice(manager(), "", false, cursor, 1000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hits.size(), 401u);
  manager().monotonic_clock = &vault_.clock();
}

TEST_F(SearchEngine, CursorDiesWithSavesNewSearchesCancelAndLock) {
  open(test::sample_document());
  const std::string changed =
      vault::format_vault_error_json(VaultError::invalid_input(kSearchChangedMessage));
  auto first = run_search_slice(manager(), "user", false, std::nullopt, 5);
  ASSERT_TRUE(first);
  ASSERT_TRUE(run_search_slice(manager(), "", false, first->cursor, 5));

  // A saved change drops the session.
  ASSERT_TRUE(vault::stage_vault_change(manager(), test::add_record_change({field_with("x")})));
  auto after_save = run_search_slice(manager(), "", false, first->cursor, 5);
  ASSERT_FALSE(after_save);
  EXPECT_EQ(vault::format_vault_error_json(after_save.error()), changed);

  // Another search replaces it.
  auto a = run_search_slice(manager(), "user", false, std::nullopt, 5);
  auto b = run_search_slice(manager(), "token", false, std::nullopt, 5);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(run_search_slice(manager(), "", false, a->cursor, 5));
  EXPECT_TRUE(run_search_slice(manager(), "", false, b->cursor, 5));

  // Cancelling another cursor changes nothing; cancelling this one drops it.
  cancel_search_session(manager(), a->cursor);
  EXPECT_TRUE(manager().search_session.has_value());
  cancel_search_session(manager(), b->cursor);
  EXPECT_FALSE(manager().search_session.has_value());

  // Locking empties the session and the index; a locked vault refuses.
  auto c = run_search_slice(manager(), "user", false, std::nullopt, 5);
  ASSERT_TRUE(c);
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  EXPECT_FALSE(manager().search_session.has_value());
  EXPECT_TRUE(manager().search_index.empty());
  auto locked = run_search_slice(manager(), "user", false, std::nullopt, 5);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), vault::VaultErrorKind::Locked);
}

TEST_F(SearchEngine, IndexFollowsChangedLabels) {
  open(test::sample_document());
  EXPECT_EQ(labels("user"), (std::vector<std::string>{"user"}));
  ASSERT_TRUE(vault::stage_vault_change(manager(), [](VaultDocument& d) {
    d.records[0].fields[0].label = "login";
    vault::StagedAudit audit;
    audit.target = "label";
    return std::expected<vault::StagedAudit, VaultError>(std::move(audit));
  }));
  EXPECT_TRUE(labels("user").empty());
  EXPECT_EQ(labels("login"), (std::vector<std::string>{"login"}));
  EXPECT_EQ(labels("token"), (std::vector<std::string>{"token"}));
  EXPECT_EQ(manager().search_index.size(), 2u);
}

// Searches after the first walk the fields by their place in the document: saves that reorder,
// remove and move fields must still find each field's own texts and record.
TEST_F(SearchEngine, LaterSearchesFollowReorderedRemovedAndMovedFields) {
  std::vector<VaultRecord> records;
  records.push_back(group("first", {field_with("key alpha"), field_with("key beta")}, {}));
  records.push_back(group("second", {field_with("key gamma")}, {}));
  open(document_of(std::move(records)));
  const auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto save = [&](auto change) {
    ASSERT_TRUE(vault::stage_vault_change(manager(), [&](VaultDocument& d) {
      change(d);
      return std::expected<vault::StagedAudit, VaultError>(vault::StagedAudit{});
    }));
  };
  save([](VaultDocument&) {});  // as the unlock's save, which builds the index
  ASSERT_EQ(manager().search_index.size(), 3u);
  EXPECT_EQ(sorted(labels("key")),
            (std::vector<std::string>{"key alpha", "key beta", "key gamma"}));

  save([](VaultDocument& d) { std::swap(d.records[0].fields[0], d.records[0].fields[1]); });
  EXPECT_EQ(labels("alpha"), (std::vector<std::string>{"key alpha"}));
  EXPECT_EQ(labels("key beta"), (std::vector<std::string>{"key beta"}));

  save([](VaultDocument& d) { d.records[0].fields.erase(d.records[0].fields.begin() + 1); });
  EXPECT_TRUE(labels("alpha").empty());
  EXPECT_EQ(sorted(labels("key")), (std::vector<std::string>{"key beta", "key gamma"}));

  // Into the first record: the field's record label is now "first" (labels() checks the record).
  save([](VaultDocument& d) {
    d.records[0].fields.insert(d.records[0].fields.begin(), std::move(d.records[1].fields[0]));
    d.records[1].fields.clear();
  });
  EXPECT_EQ(labels("gamma"), (std::vector<std::string>{"key gamma"}));
  EXPECT_EQ(sorted(labels("first")), (std::vector<std::string>{"key beta", "key gamma"}));
  EXPECT_TRUE(labels("second").empty());
}

}  // namespace
}  // namespace tamberlyn::records
