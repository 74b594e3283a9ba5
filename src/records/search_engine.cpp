#include "records/search_engine.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// The compact forms of the synonym groups.
constexpr std::array<std::array<std::string_view, 3>, 2> kSynonymGroups = {{
    {"사업자번호", "사업자등록번호", ""},
    {"apikey", "api키", "인증키"},
}};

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
    UChar32 c;
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      c = b;
      ++i;
    } else {
      U8_NEXT(s, i, n, c);
    }
    const bool space = c >= 0 && unicode::is_white_space(static_cast<char32_t>(c));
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

// Optimal string alignment distance of a and b when it is at most `bound` (1 or 2), computed
// only within the band around the diagonal and stopped at the first row above the bound.
std::optional<std::uint64_t> banded_osa_distance(const char32_t* a, std::size_t n,
                                                 const char32_t* b, std::size_t m,
                                                 std::size_t bound) {
  const std::size_t over = bound + 1;
  std::array<std::size_t, kEditWordChars + 1> rows[3];
  std::size_t* before = rows[0].data();  // row i-2
  std::size_t* prev = rows[1].data();    // row i-1
  std::size_t* cur = rows[2].data();
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j <= bound ? j : over;
  std::fill(before, before + m + 1, over);
  for (std::size_t i = 1; i <= n; ++i) {
    std::fill(cur, cur + m + 1, over);
    cur[0] = i <= bound ? i : over;
    std::size_t row_min = cur[0];
    const std::size_t lo = i > bound ? i - bound : 1;
    const std::size_t hi = std::min(m, i + bound);
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, before[j - 2] + 1);
      }
      cur[j] = std::min(v, over);
      row_min = std::min(row_min, cur[j]);
    }
    if (row_min > bound) return std::nullopt;
    std::size_t* spare = before;
    before = prev;
    prev = cur;
    cur = spare;
  }
  if (prev[m] > bound) return std::nullopt;
  return prev[m];
}

std::optional<std::uint64_t> within_edit_distance(const char32_t* query, std::size_t query_chars,
                                                  std::string_view word) {
  if (query_chars < 3 || query_chars > kEditWordChars) return std::nullopt;
  const std::size_t bound = edit_bound(query_chars);
  // A word longer than 48 code points needs more than 48 x 4 bytes; shorter byte lengths are
  // decoded and counted.
  WipedScalars<kEditWordChars> w;
  if (!decode_bounded(word, w.cps, w.count)) return std::nullopt;
  const std::size_t diff = w.count > query_chars ? w.count - query_chars : query_chars - w.count;
  if (diff > bound) return std::nullopt;
  return banded_osa_distance(query, query_chars, w.cps.data(), w.count, bound);
}

// The query's compact form as code points, for the typo rules; empty when it is too long for
// them.
struct QueryScalars : WipedScalars<kEditWordChars> {
  explicit QueryScalars(const SearchQuery& query) {
    if (query.compact_chars < 3 || query.compact_chars > kEditWordChars ||
        !decode_bounded(query.compact.view(), cps, count)) {
      count = 0;
    }
  }
};

std::optional<std::uint64_t> typo_against(const QueryScalars& q, std::string_view word) {
  if (q.count == 0) return std::nullopt;
  return within_edit_distance(q.cps.data(), q.count, word);
}

std::optional<std::uint64_t> search_find_text(std::string_view haystack, std::string_view needle) {
  const std::size_t at = haystack.find(needle);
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
  if (text.normalized.starts_with(qn)) return SearchMatch{MatchClass::Prefix, 0};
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
  if (auto edits = match_multiword_typo(query, text.normalized)) {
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
    if (value.starts_with(qn)) return SearchMatch{MatchClass::Prefix, 0};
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
  if (!unicode::is_valid_utf8(value)) return std::nullopt;
  if (plain) return match_plain_value(query, q, value);
  if (search_all_ascii(value) && lacks_ascii_letters(query.normalized.view())) return std::nullopt;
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
void match_field(SearchSession& session, const QueryScalars& q, const vault::SearchIndex& index,
                 const VaultRecord& record, std::size_t record_index,
                 const vault::SecretField& field, std::size_t& batch_bytes) {
  const SearchIndexEntry* entry = index.find(field.handle);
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
    session.label_cache_match = match_search_text(
        query, record.label, entry->text(TextPart::RecordLabel), true);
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
  return within_edit_distance(q.cps.data(), q.count, word);
}

std::optional<std::uint64_t> match_multiword_typo(const SearchQuery& query,
                                                  std::string_view normalized) {
  const std::size_t tokens = query.tokens.size();
  if (tokens < 2 || tokens > kTokenListWords || query.compact_chars > kEditWordChars) {
    return std::nullopt;
  }
  const auto is_word = [&](std::string_view token) {
    return !for_each_search_word(normalized, [&](std::string_view word) { return word != token; });
  };
  bool any_exact = false;
  for (const SecretBytes& token : query.tokens) {
    if (is_word(token.view())) {
      any_exact = true;
      break;
    }
  }
  if (!any_exact) return std::nullopt;
  const std::uint64_t budget = edit_bound(query.compact_chars);
  std::uint64_t total = 0;
  for (const SecretBytes& token : query.tokens) {
    const std::string_view t = token.view();
    if (is_word(t)) continue;
    if (has_numeric_code_point(t)) return std::nullopt;
    const std::uint64_t chars = unicode::count_scalars(t);
    std::optional<std::uint64_t> cost;
    for_each_search_word(normalized, [&](std::string_view word) {
      if (auto d = is_within_edit_distance(t, chars, word); d && (!cost || *d < *cost)) cost = d;
      return true;
    });
    if (!cost) return std::nullopt;
    total += *cost;
    if (total > budget) return std::nullopt;
  }
  return total;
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
