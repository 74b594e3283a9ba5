// The field search of the window: a query matched against the indexed label, record label and
// description of every field (and, when asked, its text value), ranked by how it matched, and
// handed out page by page. Each call scans for about 20 ms under the vault mutex and keeps its
// place in the manager's search session, so one search never holds the vault for long.
//
// Matching ignores case, Unicode form and white space, lets Korean initial consonants stand for
// syllables, knows two small synonym groups and forgives small typing errors; exact matches
// always rank before forgiving ones. Queries and values are secrets: every copy made of them
// here is wiped when released.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "records/messages.h"
#include "vault/manager/search.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

using vault::IndexedText;
using vault::MatchClass;
using vault::SearchMatch;
using vault::SearchQuery;

inline constexpr std::uint64_t kMaxSearchLimit = 1'000'000;
inline constexpr std::size_t kMaxSearchQueryBytes = 512;

// One result as the page receives it.
struct SearchHit {
  bool value_match = false;
  Uuid record_id;
  Uuid field_id;

  bool operator==(const SearchHit&) const = default;
};

// One call's answer: the best `limit` candidates so far, best first.
struct SearchPage {
  std::vector<SearchHit> hits;
  std::uint64_t total = 0;
  Uuid cursor;
  bool complete = false;
};

// The query's normalised and compact forms, its first nine words and its flags.
[[nodiscard]] SearchQuery prepare_search_query(std::string_view text);

// How the query matches one text: `stored` as kept in the vault, `indexed` its forms. `full` is
// true for labels and descriptions; false for values, which are compared word by word and only
// need the normalised form.
[[nodiscard]] std::optional<SearchMatch> match_search_text(const SearchQuery& query,
                                                           std::string_view stored,
                                                           const IndexedText& indexed, bool full);

// Every word of the query occurs in the normalised text.
[[nodiscard]] bool contains_all_query_tokens(const SearchQuery& query, std::string_view normalized);

// The optimal string alignment distance of `word` from the compact query when it is within the
// query's bound (1 edit below 8 code points, else 2; queries of 3 to 48 code points only).
[[nodiscard]] std::optional<std::uint64_t> is_within_edit_distance(std::string_view compact_query,
                                                                   std::uint64_t query_chars,
                                                                   std::string_view word);

// The word-by-word typo rule for queries of 2 to 8 words: the total edits when it matches.
[[nodiscard]] std::optional<std::uint64_t> match_multiword_typo(const SearchQuery& query,
                                                                std::string_view normalized);

// One slice of a search: a new one without `cursor` (the previous session replaced), else the
// continuation of the session that `cursor` names (the call's query and include_values are then
// ignored). Requires the vault mutex.
[[nodiscard]] std::expected<SearchPage, vault::VaultError> run_search_slice(
    vault::VaultManager& manager, std::string_view query, bool include_values,
    const std::optional<Uuid>& cursor, std::uint64_t limit);

// Drops the manager's search session when `cursor` names it; nothing otherwise.
void cancel_search_session(vault::VaultManager& manager, const Uuid& cursor) noexcept;

}  // namespace tamberlyn::records
