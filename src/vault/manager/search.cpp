#include "vault/manager/search.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "common/crypto.h"
#include "common/unicode.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

namespace {

// ---- Text forms -------------------------------------------------------------------------------

bool is_ascii_white_space(std::uint8_t b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); }
// The bytes that keep a plain ASCII text off the fast path (0x0B is not among them).
bool is_fast_path_break(std::uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}
// 1 for a byte that keeps a value from being its own normalised form: non-ASCII, A-Z or a
// fast-path break.
inline std::uint8_t not_plain_byte(std::uint8_t b) {
  const bool high = b >= 0x80;
  const bool upper = static_cast<std::uint8_t>(b - 'A') < 26;
  const bool space = b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D;
  return high | upper | space;
}
std::uint8_t ascii_lower(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

using U16Buffer = std::vector<UChar, ZeroizingAllocator<UChar>>;

// Per-thread UTF-16 work buffers, so that indexing thousands of texts does not allocate for each
// one. The part a call wrote is wiped when the call ends; the buffers themselves wipe on release.
struct Scratch {
  U16Buffer a;
  U16Buffer b;
};
thread_local Scratch scratch;

// Remembers how much of each buffer a call handed to ICU and wipes exactly that on exit, so a
// call costs in proportion to its own text, not to the largest text seen before.
class ScratchUse {
 public:
  ScratchUse() = default;
  ScratchUse(const ScratchUse&) = delete;
  ScratchUse& operator=(const ScratchUse&) = delete;
  ~ScratchUse() {
    secure_wipe(scratch.a.data(), used_a_ * sizeof(UChar));
    secure_wipe(scratch.b.data(), used_b_ * sizeof(UChar));
  }
  UChar* a(std::size_t n) { return take(scratch.a, used_a_, n); }
  UChar* b(std::size_t n) { return take(scratch.b, used_b_, n); }

 private:
  static UChar* take(U16Buffer& buffer, std::size_t& used, std::size_t n) {
    if (buffer.size() < n) buffer.resize(n);  // a growing vector wipes its old block
    if (used < n) used = n;
    return buffer.data();
  }
  std::size_t used_a_ = 0;
  std::size_t used_b_ = 0;
};

constexpr std::size_t kMaxIcuUnits = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

const UNormalizer2* nfc_instance() {
  static const UNormalizer2* const instance = [] {
    UErrorCode e = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&e);
    return U_SUCCESS(e) ? n : nullptr;
  }();
  return instance;
}

const UNormalizer2* nfkc_instance() {
  static const UNormalizer2* const instance = [] {
    UErrorCode e = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFKCInstance(&e);
    return U_SUCCESS(e) ? n : nullptr;
  }();
  return instance;
}

// UTF-8 into buffer a as UTF-16, invalid sequences as U+FFFD. Returns the length in units, or
// -1 when the text is beyond what ICU can take.
int32_t to_utf16(std::string_view text, ScratchUse& use, UChar*& out) {
  // One UTF-16 unit per UTF-8 byte at most, plus room for the terminator ICU may add.
  if (text.size() >= kMaxIcuUnits) return -1;
  const std::size_t cap = text.size() + 1;
  out = use.a(cap);
  UErrorCode e = U_ZERO_ERROR;
  int32_t length = 0;
  int32_t substitutions = 0;
  u_strFromUTF8WithSub(out, static_cast<int32_t>(cap), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, &substitutions, &e);
  return U_SUCCESS(e) ? length : -1;
}

// Normalises src into buffer b. Returns src itself when it is already in the form (the common
// case for stored labels), or when ICU cannot help; `length` is updated.
UChar* normalize_utf16(const UNormalizer2* form, UChar* src, int32_t& length, std::size_t growth,
                       ScratchUse& use) {
  if (form == nullptr || length == 0) return src;
  UErrorCode e = U_ZERO_ERROR;
  const int32_t span = unorm2_spanQuickCheckYes(form, src, length, &e);
  if (U_FAILURE(e) || span == length) return src;
  std::size_t cap = static_cast<std::size_t>(length) * growth + 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (cap >= kMaxIcuUnits) return src;
    UChar* dest = use.b(cap);
    e = U_ZERO_ERROR;
    const int32_t n = unorm2_normalize(form, src, length, dest, static_cast<int32_t>(cap), &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      cap = static_cast<std::size_t>(n) + 1;
      continue;
    }
    if (U_FAILURE(e)) return src;
    length = n;
    return dest;
  }
  return src;
}

enum class Into { A, B };

// Full lower-case mapping of every code point, into the other buffer than src's. Returns src
// when ICU cannot help.
const UChar* lower_utf16(UChar* src, int32_t& length, Into into, ScratchUse& use) {
  // In the root locale the only mapping that looks at its neighbours is the final form of
  // capital sigma; mapping it to the plain small sigma first leaves every code point its
  // unconditional mapping.
  for (int32_t i = 0; i < length; ++i) {
    if (src[i] == 0x03A3) src[i] = 0x03C3;
  }
  // At most three code points per code point.
  std::size_t cap = static_cast<std::size_t>(length) * 3 + 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (cap >= kMaxIcuUnits) return src;
    UChar* dest = into == Into::A ? use.a(cap) : use.b(cap);
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dest, static_cast<int32_t>(cap), src, length, "", &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      cap = static_cast<std::size_t>(n) + 1;
      continue;
    }
    if (U_FAILURE(e)) return src;
    length = n;
    return dest;
  }
  return src;
}

void append_utf8(SecretBytes& out, UChar32 c) {
  std::uint8_t bytes[4];
  std::size_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, c);
  out.append(std::span<const std::uint8_t>(bytes, n));
}

enum class Spaces { Collapse, Drop };

// Writes the UTF-16 text as UTF-8 without its White_Space code points; with Collapse, a run of
// them between two written code points becomes one U+0020.
SecretBytes from_utf16(const UChar* text, int32_t length, Spaces spaces) {
  SecretBytes out;
  out.reserve(static_cast<std::size_t>(length) * 3);  // no reallocation leaves copies behind
  bool pending = false;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(text, i, length, c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    if (unicode::is_white_space(static_cast<char32_t>(c))) {
      if (spaces == Spaces::Collapse && !out.empty()) pending = true;
      continue;
    }
    if (pending) {
      out.vector().push_back(0x20);
      pending = false;
    }
    append_utf8(out, c);
  }
  return out;
}

SecretBytes copy_text(std::string_view text) { return SecretBytes(as_bytes(text)); }

// ---- Keyed hash ---------------------------------------------------------------------------------

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// SipHash-2-4 of exactly 16 bytes.
std::uint64_t siphash16(const std::array<std::uint64_t, 2>& key, const std::uint8_t* m) {
  SipState s{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
             key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
  s.absorb(load_le64(m));
  s.absorb(load_le64(m + 8));
  s.absorb(std::uint64_t{16} << 56);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

SearchIndexHash random_index_hash() {
  std::array<std::uint8_t, 16> bytes{};
  crypto::random_bytes(bytes);
  SearchIndexHash hash;
  hash.key[0] = load_le64(bytes.data());
  hash.key[1] = load_le64(bytes.data() + 8);
  return hash;
}

void wipe_indexed_text(IndexedText& text) noexcept {
  text.normalized.clear();
  text.compact.clear();
  text.initials.clear();
}

std::size_t count_fields(std::span<const VaultRecord> records) {
  std::size_t fields = 0;
  for (const VaultRecord& record : records) fields += record.fields.size();
  return fields;
}

IndexedText clone_indexed_text(const IndexedText& text) {
  return IndexedText{text.normalized.clone(), text.compact.clone(), text.initials.clone()};
}

}  // namespace

SecretBytes normalize_search_text(std::string_view text) {
  bool ascii = true;
  bool fast = true;
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x80) {
      ascii = false;
      break;
    }
    if (is_fast_path_break(b)) fast = false;
  }
  if (fast && ascii) {
    SecretBytes out(as_bytes(text));
    for (std::uint8_t& b : out.span()) b = ascii_lower(b);
    return out;
  }
  if (ascii) {
    // ASCII is its own Normalization Form C and only A-Z have lower-case mappings, so the
    // general steps reduce to lowering and folding white space.
    SecretBytes out;
    out.reserve(text.size());
    bool pending = false;
    for (const char ch : text) {
      const auto b = static_cast<std::uint8_t>(ch);
      if (is_ascii_white_space(b)) {
        pending = !out.empty();
        continue;
      }
      if (pending) {
        out.vector().push_back(0x20);
        pending = false;
      }
      out.vector().push_back(ascii_lower(b));
    }
    return out;
  }

  ScratchUse use;
  UChar* utf16 = nullptr;
  int32_t length = to_utf16(text, use, utf16);
  if (length < 0) return copy_text(text);
  // The composed text is in buffer b, or still in a when it was composed already; the
  // lower-case mapping writes into the other one.
  UChar* composed = normalize_utf16(nfc_instance(), utf16, length, 3, use);
  const UChar* lowered = lower_utf16(composed, length, composed == utf16 ? Into::B : Into::A, use);
  return from_utf16(lowered, length, Spaces::Collapse);
}

SecretBytes strip_search_whitespace(std::string_view normalized) {
  bool ascii = true;
  for (const char ch : normalized) {
    if (static_cast<std::uint8_t>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    // ASCII is its own Normalization Form KC.
    SecretBytes out;
    out.reserve(normalized.size());
    for (const char ch : normalized) {
      const auto b = static_cast<std::uint8_t>(ch);
      if (!is_ascii_white_space(b)) out.vector().push_back(b);
    }
    return out;
  }
  ScratchUse use;
  UChar* utf16 = nullptr;
  int32_t length = to_utf16(normalized, use, utf16);
  if (length < 0) return copy_text(normalized);
  // Compatibility decompositions can be long; the second attempt takes the exact size.
  const UChar* folded = normalize_utf16(nfkc_instance(), utf16, length, 3, use);
  return from_utf16(folded, length, Spaces::Drop);
}

SecretBytes search_initials_form(std::string_view compact) {
  SecretBytes out;
  out.reserve(compact.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(compact.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(compact.size(), kMaxIcuUnits));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xFFFD;
    if (unicode::is_white_space(static_cast<char32_t>(c))) continue;
    if (c >= 0xAC00 && c <= 0xD7A3) c = 0x1100 + (c - 0xAC00) / 588;  // 21 vowels x 28 finals
    append_utf8(out, c);
  }
  return out;
}

IndexedText make_indexed_text(std::string_view stored) {
  IndexedText text;
  text.normalized = normalize_search_text(stored);
  text.compact = strip_search_whitespace(text.normalized.view());
  text.initials = search_initials_form(text.compact.view());
  return text;
}

bool is_plain_search_value(std::span<const std::uint8_t> value) noexcept {
  // Every text field's value is checked on each full index build.
  return no_byte_flagged<16>(value, not_plain_byte);
}

std::size_t SearchIndexHash::operator()(const Uuid& handle) const noexcept {
  return static_cast<std::size_t>(siphash16(key, handle.bytes.data()));
}

SearchIndex::SearchIndex() : map_(0, random_index_hash()) {}

namespace {

// Two loads and a compare, where Uuid's == calls memcmp once for every field of a search.
bool same_handle(const Uuid& a, const Uuid& b) noexcept {
  std::array<std::uint64_t, 2> x, y;
  std::memcpy(x.data(), a.bytes.data(), 16);
  std::memcpy(y.data(), b.bytes.data(), 16);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

}  // namespace

const SearchIndexEntry* SearchIndex::find(const Uuid& handle) const {
  const auto it = map_.find(handle);
  return it == map_.end() ? nullptr : &it->second;
}

const SearchIndexEntry* SearchIndex::find_at(std::size_t position, const Uuid& handle) {
  if (position < order_.size() && same_handle(order_[position].handle, handle)) {
    return order_[position].entry;
  }
  const SearchIndexEntry* entry = find(handle);
  if (position >= order_.size()) order_.resize(position + 1);
  order_[position] = {handle, entry};
  return entry;
}

void SearchIndex::insert_or_replace(const Uuid& handle, SearchIndexEntry entry) {
  order_.clear();
  auto [it, inserted] = map_.try_emplace(handle, std::move(entry));
  if (!inserted) {
    drop_search_index_entry(it->second);
    it->second = std::move(entry);
  }
}

void index_record_texts(const VaultRecord& record, SearchIndex& index) {
  // The record's label is the same for all its fields: its forms are made once.
  const IndexedText record_label = make_indexed_text(record.label);
  for (const SecretField& field : record.fields) {
    SearchIndexEntry entry;
    entry.texts[static_cast<std::size_t>(TextPart::FieldLabel)] = make_indexed_text(field.label);
    entry.texts[static_cast<std::size_t>(TextPart::RecordLabel)] = clone_indexed_text(record_label);
    entry.texts[static_cast<std::size_t>(TextPart::Description)] =
        make_indexed_text(field.description);
    entry.value_is_plain = field.kind == FieldKind::Text && is_plain_search_value(field.value);
    index.insert_or_replace(field.handle, std::move(entry));
  }
}

SearchIndex build_search_index(std::span<const VaultRecord> records) {
  SearchIndex index;
  index.reserve(count_fields(records));
  for (const VaultRecord& record : records) index_record_texts(record, index);
  return index;
}

namespace {

bool entry_value_is_plain(const SecretField& field) {
  return field.kind == FieldKind::Text && is_plain_search_value(field.value);
}

// The old fields, numbered in document order, and where each handle was: at the same place
// first (the common case of a save that changed a few fields), otherwise through a table of
// every old handle, made on first need.
class OldFields {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit OldFields(std::span<const VaultRecord> before) : before_(before) {
    starts_.reserve(before.size());
    for (const VaultRecord& record : before) {
      starts_.push_back(count_);
      count_ += record.fields.size();
    }
  }

  std::size_t count() const { return count_; }

  struct Found {
    std::size_t number = kNone;  // kNone: no old field has the handle
    const VaultRecord* record = nullptr;
    const SecretField* field = nullptr;
  };

  Found find(std::size_t record_index, std::size_t field_index, const Uuid& handle) {
    if (record_index < before_.size()) {
      const VaultRecord& record = before_[record_index];
      if (field_index < record.fields.size() && record.fields[field_index].handle == handle) {
        return {starts_[record_index] + field_index, &record, &record.fields[field_index]};
      }
    }
    if (!by_handle_) {
      by_handle_.emplace();
      by_handle_->reserve(count_);
      std::size_t number = 0;
      for (const VaultRecord& record : before_) {
        for (const SecretField& field : record.fields) {
          by_handle_->try_emplace(field.handle, number++);
        }
      }
    }
    const auto it = by_handle_->find(handle);
    return it == by_handle_->end() ? Found{} : at(it->second);
  }

  Found at(std::size_t number) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), number);
    const auto r = static_cast<std::size_t>(next - starts_.begin()) - 1;
    return {number, &before_[r], &before_[r].fields[number - starts_[r]]};
  }

 private:
  std::span<const VaultRecord> before_;
  std::vector<std::size_t> starts_;  // number of each record's first field
  std::size_t count_ = 0;
  std::optional<std::unordered_map<Uuid, std::size_t>> by_handle_;
};

SearchIndexEntry make_index_entry(const SecretField& field, const IndexedText& record_label) {
  SearchIndexEntry entry;
  entry.texts[static_cast<std::size_t>(TextPart::FieldLabel)] = make_indexed_text(field.label);
  entry.texts[static_cast<std::size_t>(TextPart::RecordLabel)] = clone_indexed_text(record_label);
  entry.texts[static_cast<std::size_t>(TextPart::Description)] =
      make_indexed_text(field.description);
  entry.value_is_plain = entry_value_is_plain(field);
  return entry;
}

void rebuild_search_index(SearchIndex& index, std::span<const VaultRecord> records) {
  drop_search_index_entries(index);
  index.reserve(count_fields(records));
  for (const VaultRecord& record : records) index_record_texts(record, index);
}

}  // namespace

void update_search_index(SearchIndex& index, std::span<const VaultRecord> before,
                         std::span<const VaultRecord> after) {
  OldFields old_fields(before);
  if (index.size() != old_fields.count()) return rebuild_search_index(index, after);
  std::vector<bool> kept(old_fields.count(), false);
  for (std::size_t r = 0; r < after.size(); ++r) {
    const VaultRecord& record = after[r];
    std::optional<IndexedText> record_label;  // made once per record, when a field needs it
    for (std::size_t f = 0; f < record.fields.size(); ++f) {
      const SecretField& field = record.fields[f];
      const OldFields::Found old = old_fields.find(r, f, field.handle);
      if (old.number != OldFields::kNone) {
        // A handle met twice in `after`: a full build settles which field wins.
        if (kept[old.number]) return rebuild_search_index(index, after);
        kept[old.number] = true;
        if (old.field->label == field.label && old.field->description == field.description &&
            old.record->label == record.label) {
          // Only these three texts make an entry's forms; the value's flag may still change.
          const bool plain = entry_value_is_plain(field);
          if (plain != entry_value_is_plain(*old.field)) {
            index.map_.find(field.handle)->second.value_is_plain = plain;
          }
          continue;
        }
      }
      if (!record_label) record_label = make_indexed_text(record.label);
      index.insert_or_replace(field.handle, make_index_entry(field, *record_label));
    }
  }
  // The old fields `after` no longer holds.
  for (std::size_t number = 0; number < kept.size(); ++number) {
    if (kept[number]) continue;
    const auto it = index.map_.find(old_fields.at(number).field->handle);
    drop_search_index_entry(it->second);
    index.map_.erase(it);
    index.order_.clear();
  }
}

void drop_search_index_entry(SearchIndexEntry& entry) noexcept {
  for (IndexedText& text : entry.texts) wipe_indexed_text(text);
  entry.value_is_plain = false;
}

void drop_search_index_entries(SearchIndex& index) noexcept {
  for (auto& [handle, entry] : index.map_) drop_search_index_entry(entry);
  index.map_.clear();  // frees the nodes, keeps the bucket array
  index.order_.clear();
}

void clear_search_index(SearchIndex& index) noexcept { drop_search_index_entries(index); }

void drop_search_index(SearchIndex& index) noexcept {
  drop_search_index_entries(index);
  SearchIndex::Map(0, index.map_.hash_function()).swap(index.map_);
  std::vector<SearchIndex::Placed>().swap(index.order_);
}

void drop_search_query(SearchQuery& query) noexcept {
  query.text.clear();
  query.normalized.clear();
  query.compact.clear();
  for (SecretBytes& token : query.tokens) token.clear();
  std::vector<SecretBytes>().swap(query.tokens);
  query.compact_chars = 0;
  query.normalized_ascii = false;
  query.initials_only = false;
  query.multiword = false;
}

void clear_search_session(std::optional<SearchSession>& session) noexcept {
  if (!session) return;
  drop_search_query(session->query);
  std::vector<SearchCandidate>().swap(session->candidates);
  session.reset();
}

}  // namespace tamberlyn::vault
