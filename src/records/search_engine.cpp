#include "records/search_engine.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include "common/bytes.h"
#include "common/unicode.h"
#include "vault/manager/manager.h"
#include "vault/model/records.h"

namespace tamberlyn::records {

namespace {

using vault::SearchCandidate;
using vault::SearchIndexEntry;
using vault::SearchSession;
using vault::TextPart;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

constexpr std::size_t kEditWordChars = 48;
constexpr std::size_t kMaxStoredTokens = 9;
constexpr std::size_t kTokenListWords = 8;  // beyond this the stored token list is incomplete
constexpr std::size_t kBatchFields = 64;
constexpr std::size_t kBatchValueBytes = 65'535;
constexpr std::chrono::nanoseconds kSliceTime = std::chrono::milliseconds(20);

// Code points of `text` into `out`; false when there are more than it holds. Invalid sequences
// read as U+FFFD.
template <std::size_t N>
bool decode_bounded(std::string_view text, std::array<char32_t, N>& out, std::size_t& count) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  count = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xFFFD;
    if (count == N) return false;
    out[count++] = static_cast<char32_t>(c);
  }
  return true;
}

// Wipes a buffer of code points of a query or a value on every path.
template <std::size_t N>
struct WipedScalars {
  std::array<char32_t, N> cps{};
  std::size_t count = 0;
  WipedScalars() = default;
  WipedScalars(const WipedScalars&) = delete;
  WipedScalars& operator=(const WipedScalars&) = delete;
  ~WipedScalars() { secure_wipe(cps.data(), sizeof(cps)); }
};

// Calls f(word) for each word of the text, split at White_Space code points (empty pieces
// skipped); stops early when f returns false. Returns false when it stopped early.
template <class F>
bool for_each_search_word(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t word_start = -1;
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    const std::uint8_t b = s[i];
    bool space;
    if (b < 0x80) {
      ++i;
      space = b == ' ' || (b >= '\t' && b <= '\r');  // White_Space in ASCII
    } else {
      UChar32 c;
      U8_NEXT(s, i, n, c);
      space = c >= 0 && unicode::is_white_space(static_cast<char32_t>(c));
    }
    if (space) {
      if (word_start >= 0) {
        if (!f(text.substr(static_cast<std::size_t>(word_start),
                           static_cast<std::size_t>(at - word_start)))) {
          return false;
        }
        word_start = -1;
      }
    } else if (word_start < 0) {
      word_start = at;
    }
  }
  if (word_start >= 0) {
    return f(text.substr(static_cast<std::size_t>(word_start)));
  }
  return true;
}

bool search_all_ascii(std::string_view text) {
  return no_byte_flagged<16>(as_bytes(text),
                             [](std::uint8_t b) { return static_cast<std::uint8_t>(b >> 7); });
}

bool has_numeric_code_point(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) continue;
    if (c < 0x80) {
      if (c >= '0' && c <= '9') return true;
      continue;
    }
    if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
  }
  return false;
}

// No ASCII code point in the text other than white space.
bool lacks_ascii_letters(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b < 0x80 && !unicode::is_white_space(b)) return false;
  }
  return true;
}

std::uint64_t edit_bound(std::uint64_t chars) { return chars < 8 ? 1 : 2; }

// Whether a word of these bytes can have a number of code points within `bound` of `chars`: a
// code point takes one to four bytes (an invalid stretch one to three), exactly one in ASCII.
// Most words fail here, before they are read.
bool length_may_match(std::string_view word, std::size_t chars, std::size_t bound) {
  const std::size_t bytes = word.size();
  if (bytes + bound < chars || (bytes + 3) / 4 > chars + bound) return false;
  return bytes <= chars + bound || !search_all_ascii(word);
}

// The optimal string alignment distance of words from one pattern of 3 to 48 code points (the
// compact query, or one of its words), when it is within the pattern's bound: bit-parallel, as
// Myers computes the edit distance, with Hyyrö's term for a transposition of two neighbours.
// Each code point of a word costs a few operations on one 64-bit word, whatever the bound.
class EditPattern {
 public:
  EditPattern() = default;
  EditPattern(const EditPattern&) = delete;
  EditPattern& operator=(const EditPattern&) = delete;
  ~EditPattern() {
    secure_wipe(ascii_.data(), sizeof(ascii_));
    secure_wipe(others_.data(), sizeof(others_));
    secure_wipe(other_masks_.data(), sizeof(other_masks_));
  }

  // The pattern's code points; a count outside 3 to 48 leaves the pattern empty.
  void assign(const char32_t* cps, std::size_t count) {
    if (count < 3 || count > kEditWordChars) return;
    length_ = count;
    bound_ = edit_bound(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (cps[i] < ascii_.size()) {
        ascii_[cps[i]] |= bit;
        continue;
      }
      std::size_t k = 0;
      while (k < other_count_ && others_[k] != cps[i]) ++k;
      if (k == other_count_) others_[other_count_++] = cps[i];
      other_masks_[k] |= bit;
    }
  }
  bool empty() const { return length_ == 0; }

  std::optional<std::uint64_t> distance(std::string_view word) const {
    if (length_ == 0 || !length_may_match(word, length_, bound_)) return std::nullopt;
    const std::uint64_t high = std::uint64_t{1} << (length_ - 1);
    std::uint64_t vp = (high << 1) - 1;  // the first column: 0, 1, ..., length
    std::uint64_t vn = 0;
    std::uint64_t d0_before = 0;
    std::uint64_t pm_before = 0;
    std::size_t score = length_;  // the last row's value in the current column
    std::size_t chars = 0;
    std::size_t foreign = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(word.data());
    const auto n = static_cast<int32_t>(std::min<std::size_t>(word.size(), INT32_MAX));
    for (int32_t i = 0; i < n;) {
      UChar32 c = s[i];
      if (c < 0x80) {
        ++i;
      } else {
        U8_NEXT(s, i, n, c);
        if (c < 0) c = 0xFFFD;
      }
      if (++chars > kEditWordChars) return std::nullopt;
      const std::uint64_t pm = mask(static_cast<char32_t>(c));
      // A code point the pattern does not hold costs an insertion or a substitution of its own.
      if (pm == 0 && ++foreign > bound_) return std::nullopt;
      const std::uint64_t swapped = (((~d0_before) & pm) << 1) & pm_before;
      const std::uint64_t d0 = (((pm & vp) + vp) ^ vp) | pm | vn | swapped;
      std::uint64_t hp = vn | ~(d0 | vp);
      const std::uint64_t hn = d0 & vp;
      if ((hp & high) != 0) {
        ++score;
      } else if ((hn & high) != 0) {
        --score;
      }
      hp = (hp << 1) | 1;
      vp = (hn << 1) | ~(d0 | hp);
      vn = hp & d0;
      d0_before = d0;
      pm_before = pm;
    }
    if (score > bound_) return std::nullopt;
    return score;
  }

 private:
  std::uint64_t mask(char32_t c) const {
    if (c < ascii_.size()) return ascii_[c];
    for (std::size_t k = 0; k < other_count_; ++k) {
      if (others_[k] == c) return other_masks_[k];
    }
    return 0;
  }

  std::array<std::uint64_t, 128> ascii_{};  // the pattern's positions of each ASCII code point
  std::array<char32_t, kEditWordChars> others_{};
  std::array<std::uint64_t, kEditWordChars> other_masks_{};
  std::size_t other_count_ = 0;
  std::size_t length_ = 0;
  std::size_t bound_ = 0;
};

// One query token as the word-by-word typo rule reads it.
struct TokenScalars {
  std::string_view text;
  bool numeric = false;  // holds a numeric code point: must match a word exactly
  EditPattern typo;      // empty unless it has 3 to 48 code points
};

// The query's compact form as an edit pattern for the typo rules (empty when it has fewer than
// 3 or more than 48 code points), and its tokens for the word-by-word rule when that rule
// applies; made once per slice.
struct QueryScalars {
  EditPattern compact;
  std::array<TokenScalars, kTokenListWords> tokens;
  std::size_t token_count = 0;  // 0 unless the query has 2 to 8 tokens and at most 48 code points

  explicit QueryScalars(const SearchQuery& query) {
    if (query.compact_chars >= 3 && query.compact_chars <= kEditWordChars) {
      WipedScalars<kEditWordChars> q;
      if (decode_bounded(query.compact.view(), q.cps, q.count))
        compact.assign(q.cps.data(), q.count);
    }
    const std::size_t n = query.tokens.size();
    if (n < 2 || n > kTokenListWords || query.compact_chars > kEditWordChars) return;
    token_count = n;
    for (std::size_t i = 0; i < n; ++i) {
      TokenScalars& t = tokens[i];
      t.text = query.tokens[i].view();
      t.numeric = has_numeric_code_point(t.text);
      const std::uint64_t chars = unicode::count_scalars(t.text);
      WipedScalars<kEditWordChars> w;
      if (chars >= 3 && chars <= kEditWordChars && decode_bounded(t.text, w.cps, w.count) &&
          w.count == chars) {
        t.typo.assign(w.cps.data(), w.count);
      }
    }
  }
};

// The word-by-word typo rule with the query's tokens already decoded.
std::optional<std::uint64_t> multiword_typo(const SearchQuery& query, const QueryScalars& q,
                                            std::string_view normalized) {
  if (q.token_count == 0) return std::nullopt;
  // The text's words once, for the usual text of a few words; a longer one is split per token.
  std::array<std::string_view, 32> listed;
  std::size_t words = 0;
  const bool all_listed = for_each_search_word(normalized, [&](std::string_view word) {
    if (words == listed.size()) return false;
    listed[words++] = word;
    return true;
  });
  const auto for_each_word = [&](auto&& f) {
    if (!all_listed) return for_each_search_word(normalized, f);
    for (std::size_t i = 0; i < words; ++i) {
      if (!f(listed[i])) return false;
    }
    return true;
  };
  const auto is_word = [&](std::string_view token) {
    return !for_each_word([&](std::string_view word) { return word != token; });
  };
  std::array<bool, kTokenListWords> exact{};
  bool any_exact = false;
  for (std::size_t i = 0; i < q.token_count; ++i) {
    exact[i] = is_word(q.tokens[i].text);
    any_exact = any_exact || exact[i];
  }
  if (!any_exact) return std::nullopt;
  const std::uint64_t budget = edit_bound(query.compact_chars);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < q.token_count; ++i) {
    if (exact[i]) continue;
    const TokenScalars& t = q.tokens[i];
    if (t.numeric || t.typo.empty()) return std::nullopt;
    std::optional<std::uint64_t> cost;
    for_each_word([&](std::string_view word) {
      if (auto d = t.typo.distance(word); d && (!cost || *d < *cost)) cost = d;
      return true;
    });
    if (!cost) return std::nullopt;
    total += *cost;
    if (total > budget) return std::nullopt;
  }
  return total;
}

std::optional<std::uint64_t> typo_against(const QueryScalars& q, std::string_view word) {
  return q.compact.distance(word);
}

// The first occurrence of `needle`: candidates by its first byte, then its last, then the rest.
std::size_t find_bytes(std::string_view haystack, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m == 0) return 0;
  if (m > haystack.size()) return std::string_view::npos;
  const char* base = haystack.data();
  const char* p = base;
  const char* const last_start = base + (haystack.size() - m);
  while (p <= last_start) {
    p = static_cast<const char*>(
        std::memchr(p, needle[0], static_cast<std::size_t>(last_start - p) + 1));
    if (p == nullptr) return std::string_view::npos;
    if (p[m - 1] == needle[m - 1] && std::memcmp(p + 1, needle.data() + 1, m - 1) == 0) {
      return static_cast<std::size_t>(p - base);
    }
    ++p;
  }
  return std::string_view::npos;
}

bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return prefix.size() <= text.size() &&
         (prefix.empty() ||
          (text[0] == prefix[0] && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0));
}

std::optional<std::uint64_t> search_find_text(std::string_view haystack, std::string_view needle) {
  const std::size_t at = find_bytes(haystack, needle);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

bool in_synonym_group(std::string_view compact, const std::array<std::string_view, 3>& group) {
  for (std::string_view member : group) {
    if (!member.empty() && member == compact) return true;
  }
  return false;
}

// The forms of one text that the matcher reads.
struct TextForms {
  std::string_view stored;
  std::string_view normalized;
  std::string_view compact;
  std::string_view initials;
};

std::optional<SearchMatch> match_forms(const SearchQuery& query, const QueryScalars& q,
                                       const TextForms& text, bool full) {
  const std::string_view qn = query.normalized.view();
  if (text.stored == query.text.view()) return SearchMatch{MatchClass::Exact, 0};
  if (text.normalized == qn) return SearchMatch{MatchClass::Normalized, 0};
  if (starts_with_bytes(text.normalized, qn)) return SearchMatch{MatchClass::Prefix, 0};
  if (auto at = search_find_text(text.normalized, qn)) return SearchMatch{MatchClass::Substring, *at};
  if (query.multiword && contains_all_query_tokens(query, text.normalized)) {
    return SearchMatch{MatchClass::AllWords, 0};
  }
  if (!full) {
    std::optional<std::uint64_t> best;
    for_each_search_word(text.normalized, [&](std::string_view word) {
      if (auto d = typo_against(q, word); d && (!best || *d < *best)) best = d;
      return !(best && *best == 0);
    });
    if (best) return SearchMatch{MatchClass::Typo, *best};
    return std::nullopt;
  }
  const std::string_view qc = query.compact.view();
  if (auto at = search_find_text(text.compact, qc)) return SearchMatch{MatchClass::Compact, *at};
  if (query.initials_only) {
    if (auto at = search_find_text(text.initials, qc)) return SearchMatch{MatchClass::Compact, *at};
  }
  for (const auto& group : kSynonymGroups) {
    if (in_synonym_group(qc, group) && in_synonym_group(text.compact, group)) {
      return SearchMatch{MatchClass::Synonym, 0};
    }
  }
  if (auto d = typo_against(q, text.compact)) return SearchMatch{MatchClass::Typo, *d};
  std::optional<std::uint64_t> word_typo;
  for_each_search_word(text.normalized, [&](std::string_view word) {
    word_typo = typo_against(q, word);
    return !word_typo;
  });
  if (word_typo) return SearchMatch{MatchClass::Typo, *word_typo};
  if (auto edits = multiword_typo(query, q, text.normalized)) {
    return SearchMatch{MatchClass::Typo, *edits};
  }
  return std::nullopt;
}

TextForms forms_of(std::string_view stored, const IndexedText& indexed) {
  return {stored, indexed.normalized.view(), indexed.compact.view(), indexed.initials.view()};
}

// A plain value is its own normalised form: compared in place, as one word.
std::optional<SearchMatch> match_plain_value(const SearchQuery& query, const QueryScalars& q,
                                             std::string_view value) {
  const auto whole_value_typo = [&]() -> std::optional<SearchMatch> {
    if (value.size() > kEditWordChars) return std::nullopt;
    if (auto d = typo_against(q, value)) return SearchMatch{MatchClass::Typo, *d};
    return std::nullopt;
  };
  if (!query.normalized_ascii) return whole_value_typo();
  const std::string_view qn = query.normalized.view();
  if (!query.multiword) {
    if (value == query.text.view()) return SearchMatch{MatchClass::Exact, 0};
    if (value == qn) return SearchMatch{MatchClass::Normalized, 0};
    if (starts_with_bytes(value, qn)) return SearchMatch{MatchClass::Prefix, 0};
    if (auto at = search_find_text(value, qn)) return SearchMatch{MatchClass::Substring, *at};
    return whole_value_typo();
  }
  if (contains_all_query_tokens(query, value)) return SearchMatch{MatchClass::AllWords, 0};
  return whole_value_typo();
}

std::optional<SearchMatch> match_value(const SearchQuery& query, const QueryScalars& q,
                                       const vault::SecretField& field, bool plain,
                                       std::size_t& batch_bytes) {
  const std::string_view value = as_text(field.value);
  if (plain && value.size() > kEditWordChars && !query.normalized_ascii) return std::nullopt;
  batch_bytes += value.size();
  // ASCII is valid UTF-8: only a value with other bytes is decoded to check it.
  const bool ascii = plain || search_all_ascii(value);
  if (!ascii && !unicode::is_valid_utf8(value)) return std::nullopt;
  if (plain) return match_plain_value(query, q, value);
  if (ascii && lacks_ascii_letters(query.normalized.view())) return std::nullopt;
  // The normalised copy is wiped when it goes out of scope.
  const SecretBytes normalized = vault::normalize_search_text(value);
  return match_forms(query, q, TextForms{value, normalized.view(), {}, {}}, false);
}

bool better_match(const SearchMatch& a, TextPart a_part, const SearchMatch& b, TextPart b_part) {
  if (a.match_class != b.match_class) return a.match_class < b.match_class;
  if (a_part != b_part) return a_part < b_part;
  return a.detail < b.detail;
}

bool ranks_before(const SearchCandidate& a, const SearchCandidate& b) {
  if (a.match_class != b.match_class) return a.match_class < b.match_class;
  if (a.part != b.part) return a.part < b.part;
  if (a.detail != b.detail) return a.detail < b.detail;
  if (a.label_chars != b.label_chars) return a.label_chars < b.label_chars;
  return a.field_id < b.field_id;
}

// Matches one field of record `record_index` and adds it to the candidates when it matched.
void match_field(SearchSession& session, const QueryScalars& q, vault::SearchIndex& index,
                 const VaultRecord& record, std::size_t record_index,
                 const vault::SecretField& field, std::size_t& batch_bytes) {
  const SearchIndexEntry* entry = index.find_at(session.next_position, field.handle);
  // Every field has an entry while the session is open; should one be missing, the field is
  // matched against forms made for it here.
  std::optional<SearchIndexEntry> made;
  if (entry == nullptr) {
    made.emplace();
    made->texts[0] = vault::make_indexed_text(field.label);
    made->texts[1] = vault::make_indexed_text(record.label);
    made->texts[2] = vault::make_indexed_text(field.description);
    made->value_is_plain =
        field.kind == vault::FieldKind::Text && vault::is_plain_search_value(field.value);
    entry = &*made;
  }
  const SearchQuery& query = session.query;
  if (!session.label_cache_valid || session.label_cache_record != record_index) {
    session.label_cache_match =
        match_forms(query, q, forms_of(record.label, entry->text(TextPart::RecordLabel)), true);
    session.label_cache_record = record_index;
    session.label_cache_valid = true;
  }

  std::optional<SearchMatch> best;
  TextPart best_part = TextPart::FieldLabel;
  const auto consider = [&](const std::optional<SearchMatch>& match, TextPart part) {
    if (match && (!best || better_match(*match, part, *best, best_part))) {
      best = match;
      best_part = part;
    }
  };
  consider(session.label_cache_match, TextPart::RecordLabel);
  consider(match_forms(query, q, forms_of(field.label, entry->text(TextPart::FieldLabel)), true),
           TextPart::FieldLabel);
  consider(match_forms(query, q,
                       forms_of(field.description, entry->text(TextPart::Description)), true),
           TextPart::Description);
  if (session.include_values && field.kind == vault::FieldKind::Text) {
    auto value = match_value(query, q, field, entry->value_is_plain, batch_bytes);
    if (value && (!best || value->match_class < best->match_class)) {
      best = value;
      best_part = TextPart::Value;
    }
  }
  if (!best) return;
  SearchCandidate candidate;
  candidate.part = best_part;
  candidate.match_class = best->match_class;
  candidate.detail = best->detail;
  candidate.label_chars = unicode::count_scalars(field.label);
  candidate.field_id = field.handle;
  candidate.value_match = best_part == TextPart::Value;
  candidate.record_id = record.id;
  session.candidates.push_back(candidate);
}

void scan_slice(VaultManager& manager, SearchSession& session) {
  const MonotonicClock& clock = *manager.monotonic_clock;
  const std::span<const VaultRecord> records = manager.session->document.records;
  const QueryScalars q(session.query);
  const MonoTime start = clock.now();
  while (!session.complete) {
    if (clock.now() - start >= kSliceTime) return;
    std::size_t fields = 0;
    std::size_t bytes = 0;
    while (fields < kBatchFields && bytes <= kBatchValueBytes) {
      if (session.next_record >= records.size()) {
        session.complete = true;
        return;
      }
      const VaultRecord& record = records[session.next_record];
      if (session.next_field >= record.fields.size()) {
        ++session.next_record;
        session.next_field = 0;
        continue;
      }
      match_field(session, q, manager.search_index, record, session.next_record,
                  record.fields[session.next_field], bytes);
      ++session.next_field;
      ++session.next_position;
      ++fields;
    }
  }
}

SearchPage make_page(SearchSession& session, std::uint64_t limit) {
  auto& candidates = session.candidates;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limit, candidates.size()));
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n),
                    candidates.end(), ranks_before);
  SearchPage page;
  page.hits.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    page.hits.push_back({candidates[i].value_match, candidates[i].record_id,
                         candidates[i].field_id});
  }
  page.total = candidates.size();
  page.cursor = session.cursor;
  page.complete = session.complete;
  return page;
}

}  // namespace

SearchQuery prepare_search_query(std::string_view text) {
  SearchQuery query;
  query.text = SecretBytes(as_bytes(text));
  query.normalized = vault::normalize_search_text(text);
  query.compact = vault::strip_search_whitespace(query.normalized.view());
  query.compact_chars = unicode::count_scalars(query.compact.view());
  query.normalized_ascii = search_all_ascii(query.normalized.view());
  query.initials_only = true;
  {
    const std::string_view compact = query.compact.view();
    const auto* s = reinterpret_cast<const std::uint8_t*>(compact.data());
    const auto n = static_cast<int32_t>(std::min<std::size_t>(compact.size(), INT32_MAX));
    for (int32_t i = 0; i < n && query.initials_only;) {
      UChar32 c;
      U8_NEXT(s, i, n, c);
      query.initials_only = c >= 0x1100 && c <= 0x1112;
    }
  }
  std::size_t words = 0;
  for_each_search_word(query.normalized.view(), [&](std::string_view word) {
    ++words;
    if (query.tokens.size() < kMaxStoredTokens) {
      // The list never grows past nine, so it is sized once and no token is left in a freed
      // block.
      if (query.tokens.empty()) query.tokens.reserve(kMaxStoredTokens);
      query.tokens.emplace_back(as_bytes(word));
    }
    return words < 2 || query.tokens.size() < kMaxStoredTokens;
  });
  query.multiword = words >= 2;
  return query;
}

std::optional<SearchMatch> match_search_text(const SearchQuery& query, std::string_view stored,
                                             const IndexedText& indexed, bool full) {
  const QueryScalars q(query);
  return match_forms(query, q, forms_of(stored, indexed), full);
}

bool contains_all_query_tokens(const SearchQuery& query, std::string_view normalized) {
  if (query.tokens.size() <= kTokenListWords) {
    for (const SecretBytes& token : query.tokens) {
      if (normalized.find(token.view()) == std::string_view::npos) return false;
    }
    return true;
  }
  return for_each_search_word(query.normalized.view(), [&](std::string_view word) {
    return normalized.find(word) != std::string_view::npos;
  });
}

std::optional<std::uint64_t> is_within_edit_distance(std::string_view compact_query,
                                                     std::uint64_t query_chars,
                                                     std::string_view word) {
  if (query_chars < 3 || query_chars > kEditWordChars) return std::nullopt;
  WipedScalars<kEditWordChars> q;
  if (!decode_bounded(compact_query, q.cps, q.count) || q.count != query_chars) {
    return std::nullopt;
  }
  EditPattern pattern;
  pattern.assign(q.cps.data(), q.count);
  return pattern.distance(word);
}

std::optional<std::uint64_t> match_multiword_typo(const SearchQuery& query,
                                                  std::string_view normalized) {
  const QueryScalars q(query);
  return multiword_typo(query, q, normalized);
}

std::expected<SearchPage, VaultError> run_search_slice(VaultManager& manager,
                                                       std::string_view query,
                                                       bool include_values,
                                                       const std::optional<Uuid>& cursor,
                                                       std::uint64_t limit) {
  if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now()); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  if (limit == 0 || limit > kMaxSearchLimit || query.size() > kMaxSearchQueryBytes) {
    return std::unexpected(VaultError::invalid_input(kSearchRangeMessage));
  }
  std::optional<SearchSession>& session = manager.search_session;
  if (!cursor) {
    const Uuid id = Uuid::v4();
    SearchQuery prepared = prepare_search_query(query);
    vault::clear_search_session(manager);
    session.emplace();
    session->cursor = id;
    session->include_values = include_values;
    session->complete = prepared.normalized.empty();  // empty or only white space
    session->query = std::move(prepared);
  } else if (!session || session->cursor != *cursor) {
    return std::unexpected(VaultError::invalid_input(kSearchChangedMessage));
  }
  if (!session->complete) scan_slice(manager, *session);
  SearchPage page = make_page(*session, limit);
  if (session->complete && !session->query.text.empty()) {
    // Nothing more is matched: the query's texts go now, the results stay for the cursor.
    vault::drop_search_query(session->query);
    session->query = prepare_search_query("");
  }
  return page;
}

void cancel_search_session(VaultManager& manager, const Uuid& cursor) noexcept {
  if (manager.search_session && manager.search_session->cursor == cursor) {
    vault::clear_search_session(manager);
  }
}

}  // namespace tamberlyn::records
