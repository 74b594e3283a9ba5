// The field-search caches of the open vault: the index of every field's label, record label and
// description in three comparison forms (normalised, compact, initial consonants), the text
// functions that make those forms (also used for queries and values), and the state of a paged
// search in progress.
//
// Values are never copied into the index. Every text here lives in a buffer that is wiped over
// its whole capacity when it is released, replaced or cleared.
//
// The vault manager holds one SearchIndex and at most one SearchSession; both are read and
// changed only under the vault mutex and have no lock of their own. The text functions are
// pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::vault {

struct VaultRecord;

// The normalised form: Normalization Form C, full lower-case mapping, no white space at either
// end and each inner run of white space as one U+0020. ASCII without white space only has its
// letters lowered. Invalid UTF-8 reads as U+FFFD.
[[nodiscard]] SecretBytes normalize_search_text(std::string_view text);

// The compact form of a normalised text: Normalization Form KC without any white space. Maps no
// case.
[[nodiscard]] SecretBytes strip_search_whitespace(std::string_view normalized);

// The text with each precomposed Hangul syllable replaced by its initial consonant
// (U+1100-U+1112) and white space left out.
[[nodiscard]] SecretBytes search_initials_form(std::string_view compact);

// Which text of a field is meant; the number is its rank, lower first.
enum class TextPart : std::uint8_t { FieldLabel = 0, RecordLabel = 1, Description = 2, Value = 3 };

// One searched text in its three forms.
struct IndexedText {
  SecretBytes normalized;
  SecretBytes compact;   // strip_search_whitespace(normalized)
  SecretBytes initials;  // search_initials_form(compact)
};

// The three forms of a stored text.
[[nodiscard]] IndexedText make_indexed_text(std::string_view stored);

// True when every byte is ASCII and none is A-Z, tab, line feed, form feed, carriage return or
// space: such a value is its own normalised form. The empty value is plain.
[[nodiscard]] bool is_plain_search_value(std::span<const std::uint8_t> value) noexcept;

struct SearchIndexEntry {
  // FieldLabel, RecordLabel, Description, in that order.
  std::array<IndexedText, 3> texts;
  // A text field whose value is_plain_search_value; false for image and file fields.
  bool value_is_plain = false;

  // Requires one of the three indexed parts (not Value).
  const IndexedText& text(TextPart part) const { return texts[static_cast<std::size_t>(part)]; }
};

// A keyed hash of the 16 bytes of a handle (SipHash-2-4), so that the table's layout cannot
// be steered by chosen handles.
struct SearchIndexHash {
  std::array<std::uint64_t, 2> key{};
  std::size_t operator()(const Uuid& handle) const noexcept;
};

// Field handle -> the field's entry, each map with its own random hash key. Move-only.
class SearchIndex {
 public:
  using Map = std::unordered_map<Uuid, SearchIndexEntry, SearchIndexHash>;

  SearchIndex();
  SearchIndex(SearchIndex&&) noexcept = default;
  SearchIndex& operator=(SearchIndex&&) noexcept = default;
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;
  ~SearchIndex() = default;

  // Nullptr when the handle has no entry.
  const SearchIndexEntry* find(const Uuid& handle) const;
  // The same for the field at `position` of a walk over the document's fields in order: the
  // entries are kept in that order as they are first found, so that every search after the
  // first compares one handle per field instead of hashing it. Any change of the index forgets
  // the order.
  const SearchIndexEntry* find_at(std::size_t position, const Uuid& handle);
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  const Map& entries() const noexcept { return map_; }
  // Bucket capacity, kept by clear_search_index.
  std::size_t bucket_count() const noexcept { return map_.bucket_count(); }

  // Adds the entry; an entry already under the handle is wiped and replaced.
  void insert_or_replace(const Uuid& handle, SearchIndexEntry entry);
  void reserve(std::size_t entries) { map_.reserve(entries); }

 private:
  friend void drop_search_index_entries(SearchIndex& index) noexcept;
  friend void drop_search_index(SearchIndex& index) noexcept;
  friend void update_search_index(SearchIndex& index, std::span<const VaultRecord> before,
                                  std::span<const VaultRecord> after);
  // Entries by position; no map change keeps it.
  struct Placed {
    Uuid handle;
    const SearchIndexEntry* entry = nullptr;
  };
  Map map_;
  std::vector<Placed> order_;
};

// Adds one entry per field of the record (its label, the record's label, its description).
void index_record_texts(const VaultRecord& record, SearchIndex& index);
// A new index over every field of the records, in their order. Cannot fail.
[[nodiscard]] SearchIndex build_search_index(std::span<const VaultRecord> records);
// Makes `index`, the index of `before`, that of `after`: the entries of fields whose label,
// description and record label are unchanged stay as they are (the value's flag set anew), the
// others are made again, and those of fields `after` no longer holds are removed, texts wiped.
// The result is what build_search_index(after) gives. When `index` does not hold one entry per
// field of `before` (it was never built, or `before` repeats a handle), or `after` repeats a
// handle of `before`, the index is built again in full.
void update_search_index(SearchIndex& index, std::span<const VaultRecord> before,
                         std::span<const VaultRecord> after);

// Wipes and releases the texts of one entry.
void drop_search_index_entry(SearchIndexEntry& entry) noexcept;
// Removes every entry, texts wiped; the buckets stay allocated.
void drop_search_index_entries(SearchIndex& index) noexcept;
// The same, for the manager's index when a session ends.
void clear_search_index(SearchIndex& index) noexcept;
// Removes every entry and releases the table itself.
void drop_search_index(SearchIndex& index) noexcept;

// How a query matched a text, best first.
enum class MatchClass : std::uint8_t {
  Exact = 0,
  Normalized = 1,
  Prefix = 2,
  Substring = 3,
  AllWords = 4,
  Compact = 5,
  Synonym = 6,
  Typo = 7,
};

struct SearchMatch {
  MatchClass match_class = MatchClass::Exact;
  // The byte position for Substring and Compact, the number of edits for Typo, else 0.
  std::uint64_t detail = 0;

  bool operator==(const SearchMatch&) const = default;
};

// A query prepared once per search. Its texts wipe themselves when released.
struct SearchQuery {
  SecretBytes text;                 // as received
  SecretBytes normalized;           // normalize_search_text(text)
  SecretBytes compact;              // strip_search_whitespace(normalized)
  std::vector<SecretBytes> tokens;  // the first nine words of `normalized`
  std::uint64_t compact_chars = 0;  // code points of `compact`
  bool normalized_ascii = false;
  bool initials_only = false;
  bool multiword = false;
};

// Wipes and releases the query's texts and tokens.
void drop_search_query(SearchQuery& query) noexcept;

// One matched field. Holds no text.
struct SearchCandidate {
  TextPart part = TextPart::FieldLabel;
  MatchClass match_class = MatchClass::Exact;
  std::uint64_t detail = 0;
  std::uint64_t label_chars = 0;  // code points of the field's label as stored
  Uuid field_id;
  bool value_match = false;  // part is Value
  Uuid record_id;
};

// The paged search in progress.
struct SearchSession {
  // The match of one record's label, computed once per search.
  bool label_cache_valid = false;
  std::size_t label_cache_record = 0;
  std::optional<SearchMatch> label_cache_match;

  SearchQuery query;
  std::vector<SearchCandidate> candidates;  // in no particular order
  std::size_t next_record = 0;              // scan position in the document's records
  std::size_t next_field = 0;               // and in that record's fields
  std::size_t next_position = 0;            // fields visited, over all records
  bool include_values = false;
  bool complete = false;
  Uuid cursor;  // random version 4, names this search
};

// Drops the session, if any (query texts wiped, candidates released), and leaves none.
void clear_search_session(std::optional<SearchSession>& session) noexcept;

}  // namespace tamberlyn::vault
