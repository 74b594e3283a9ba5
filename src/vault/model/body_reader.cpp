#include "vault/model/body_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/side_task.h"
#include "vault/model/opening_threads.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {
namespace {

// The generic reader's limit, and how deep the members read here sit: the top-level object is
// level 1, a record 3, a field 5.
constexpr std::size_t kMaxDepth = 127;
constexpr std::size_t kTopLevel = 1;
constexpr std::size_t kRecordLevel = 3;
constexpr std::size_t kFieldLevel = 5;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where another thread may start reading records: the start of a record object as the writer
// puts it after another one. A match may also lie inside another member, after the records or in
// a broken text: the records read from there are only taken when the reading before it reaches
// that very position as the start of a record.
constexpr std::string_view kRecordStart = R"(},{"id":")";

// The starts of a large record list's parts, in order (the first is the list's own), and a stop
// request for each: a part whose start turns out to lie inside a record is not needed.
struct RecordParts {
  std::array<const char*, kMaxOpeningThreads> starts{};
  std::size_t count = 1;
  std::array<std::atomic<bool>, kMaxOpeningThreads> stop{};
};

// How a run of records ended: at the list's ']', at the start of a later part (whose own run
// goes on from there), at a fault, or on a stop request.
enum class RunEnd { Closed, HandedOver, Failed, Stopped };

// One part's records as read on its own thread.
struct RecordRun {
  RunEnd end = RunEnd::Failed;
  std::size_t next = 0;  // HandedOver: the part whose start was reached
  std::vector<VaultRecord> records;
  const char* after = nullptr;  // Closed: just past the list's ']'
};

// Every member function returns false to hand the whole body to the generic decoder: for a
// fault as much as for anything it does not read itself.
class BodyReader {
 public:
  BodyReader(std::string_view text, std::size_t split_from_bytes, std::size_t threads)
      : p_(text.data()),
        end_(text.data() + text.size()),
        split_from_bytes_(split_from_bytes),
        threads_(std::min(threads, kMaxOpeningThreads)) {}
  BodyReader(const char* p, const char* end) : p_(p), end_(end) {}

  bool read(json::Value& rest, std::vector<VaultRecord>& records) {
    space();
    if (!consume('{')) return false;
    rest = json::Value::object();
    auto& members = rest.get_ref<json::Object&>();
    bool has_records = false;
    space();
    if (at('}')) return false;  // no members: the generic decoder names the missing one
    for (;;) {
      SecretString key;
      if (!read_key(key)) return false;
      if (std::string_view(key.data(), key.size()) == "records") {
        if (has_records || !read_records(records)) return false;
        has_records = true;
      } else {
        json::Value member;
        if (!read_generic(member, kTopLevel)) return false;
        if (!members.try_emplace(std::move(key), std::move(member)).second) return false;
      }
      space();
      if (consume(',')) {
        space();
        continue;
      }
      if (!consume('}')) return false;
      break;
    }
    space();
    return p_ == end_ && has_records;
  }

 private:
  bool at(char c) const { return p_ != end_ && *p_ == c; }

  bool consume(char c) {
    if (!at(c)) return false;
    ++p_;
    return true;
  }

  [[gnu::always_inline]] void space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  // The string at p_ without decoding: `raw` is what lies between the quotation marks, and
  // `plain` says it holds neither an escape nor a byte outside ASCII (so it is its own text).
  bool string_token(std::string_view& raw, bool& plain) {
    if (!consume('"')) return false;
    const char* start = p_;
    plain = true;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        plain = false;
        if (++p_ == end_) return false;
      } else if (c >= 0x80) {
        plain = false;
      }
      ++p_;
    }
    return false;
  }

  // A string with escapes or non-ASCII text goes through the generic reader, which checks and
  // decodes it exactly as it would in a whole body.
  template <class String>
  bool read_string(String& out) {
    const char* start = p_;
    std::string_view raw;
    bool plain = false;
    if (!string_token(raw, plain)) return false;
    if (plain) {
      out.assign(raw.data(), raw.size());
      return true;
    }
    auto parsed = json::parse(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    if (!parsed || !parsed->is_string()) return false;
    const auto& text = parsed->get_ref<const SecretString&>();
    out.assign(text.data(), text.size());
    return true;
  }

  template <class String>
  bool read_key(String& key) {
    if (!read_string(key)) return false;
    space();
    if (!consume(':')) return false;
    space();
    return true;
  }

  bool read_u64(std::uint64_t& out) {
    if (p_ == end_ || !is_digit(*p_)) return false;
    std::uint64_t v = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) {
        const auto d = static_cast<std::uint64_t>(*p_ - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
        ++p_;
      }
    }
    if (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = v;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool read_bool(bool& out) {
    if (literal("true")) {
      out = true;
      return true;
    }
    if (literal("false")) {
      out = false;
      return true;
    }
    return false;
  }

  bool read_null() { return literal("null"); }

  bool read_uuid(Uuid& out) {
    std::string_view raw;
    bool plain = false;
    if (!string_token(raw, plain) || !plain) return false;
    const auto parsed = Uuid::parse(raw);
    if (!parsed) return false;
    out = *parsed;
    return true;
  }

  // A plain string naming one of an enumeration's variants.
  template <class T>
  bool read_variant(ReadResult<T> (*match)(std::string_view), T& out) {
    std::string_view raw;
    bool plain = false;
    if (!string_token(raw, plain) || !plain) return false;
    auto matched = match(raw);
    if (!matched) return false;
    out = *matched;
    return true;
  }

  // [] or a list of numbers 0..255 written without sign, fraction, exponent or leading zero.
  // Values are most of a body's text: read with local pointers into a small buffer that is
  // appended in runs (and wiped).
  bool read_bytes(ZeroizingVector& out) {
    if (!consume('[')) return false;
    space();
    if (consume(']')) {
      out.clear();
      return true;
    }
    out.clear();
    out.reserve(last_value_size_);
    std::array<std::uint8_t, 256> run;
    std::size_t n = 0;
    const char* p = p_;
    const char* const e = end_;
    bool closed = false;
    for (;;) {
      if (p == e || !is_digit(*p)) break;
      unsigned v = static_cast<unsigned>(*p++ - '0');
      if (v != 0) {
        for (int i = 0; i < 2 && p != e && is_digit(*p); ++i) {
          v = v * 10 + static_cast<unsigned>(*p++ - '0');
        }
      }
      if (v > 255) break;
      if (p != e && (is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E')) break;
      run[n++] = static_cast<std::uint8_t>(v);
      if (n == run.size()) {
        out.insert(out.end(), run.begin(), run.end());
        n = 0;
      }
      while (p != e && is_space(*p)) ++p;
      if (p != e && *p == ',') {
        ++p;
        while (p != e && is_space(*p)) ++p;
        continue;
      }
      closed = p != e && *p == ']';
      if (closed) ++p;
      break;
    }
    out.insert(out.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n));
    secure_wipe(run.data(), std::min(out.size(), run.size()));
    p_ = p;
    if (!closed) return false;
    last_value_size_ = out.size();
    return true;
  }

  // Moves p_ past one value without checking it; read_generic's parse checks it.
  bool skip_value() {
    if (p_ == end_) return false;
    std::string_view raw;
    bool plain = false;
    if (*p_ == '"') return string_token(raw, plain);
    if (*p_ == '[' || *p_ == '{') {
      std::size_t depth = 0;
      while (p_ != end_) {
        const char c = *p_;
        if (c == '"') {
          if (!string_token(raw, plain)) return false;
          continue;
        }
        ++p_;
        if (c == '[' || c == '{') {
          ++depth;
        } else if (c == ']' || c == '}') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    const char* start = p_;
    while (p_ != end_ && !is_space(*p_) && *p_ != ',' && *p_ != ']' && *p_ != '}') ++p_;
    return p_ != start;
  }

  // One member value of any kind through the generic reader, with the nesting it has left at
  // `level` and the body's rules.
  bool read_generic(json::Value& out, std::size_t level) {
    const char* start = p_;
    if (!skip_value()) return false;
    auto parsed = json::parse(std::string_view(start, static_cast<std::size_t>(p_ - start)),
                              json::ParseOptions{.duplicates = json::DuplicateKeys::KeepLast,
                                                 .max_depth = kMaxDepth - level,
                                                 .byte_array_member = "value",
                                                 .number_text = json::NumberText::Keep});
    if (!parsed) return false;
    out = std::move(*parsed);
    return true;
  }

  // Members of an object in a loop: `member` reads the value of each key. Each known member
  // may come once (`bit` from `member`'s own table); a repeat goes to the generic decoder.
  template <class Member>
  bool read_object(Member member) {
    if (!consume('{')) return false;
    space();
    if (at('}')) return false;  // required members missing
    for (;;) {
      if (!read_key(key_)) return false;
      if (!member(std::string_view(key_.data(), key_.size()))) return false;
      space();
      if (consume(',')) {
        space();
        continue;
      }
      return consume('}');
    }
  }

  // Marks member `bit` as seen; false when it was seen before.
  static bool first_time(std::uint32_t& seen, unsigned bit) {
    const std::uint32_t mask = std::uint32_t{1} << bit;
    if ((seen & mask) != 0) return false;
    seen |= mask;
    return true;
  }

  bool read_field(SecretField& f) {
    enum : unsigned {
      kHandle, kSlot, kRevision, kLabel, kDescription, kKind, kInputKind, kMediaType,
      kAiEnabled, kAiValueShared, kUpdatedAt, kAccessCount, kValue, kAttachment, kDestination
    };
    std::uint32_t seen = 0;
    const bool read = read_object([&](std::string_view key) -> bool {
      if (key == "handle") return first_time(seen, kHandle) && read_uuid(f.handle);
      if (key == "management_slot") return first_time(seen, kSlot) && read_u64(f.management_slot);
      if (key == "revision") return first_time(seen, kRevision) && read_uuid(f.revision);
      if (key == "label") return first_time(seen, kLabel) && read_string(f.label);
      if (key == "description") return first_time(seen, kDescription) && read_string(f.description);
      if (key == "kind") return first_time(seen, kKind) && read_variant(match_field_kind_name, f.kind);
      if (key == "input_kind") {
        return first_time(seen, kInputKind) && read_variant(match_input_kind_name, f.input_kind);
      }
      if (key == "media_type") {
        if (!first_time(seen, kMediaType)) return false;
        if (read_null()) return true;
        f.media_type.emplace();
        return read_string(*f.media_type);
      }
      if (key == "ai_enabled") return first_time(seen, kAiEnabled) && read_bool(f.ai_enabled);
      if (key == "ai_value_shared") {
        return first_time(seen, kAiValueShared) && read_bool(f.ai_value_shared);
      }
      if (key == "updated_at_ms") return first_time(seen, kUpdatedAt) && read_u64(f.updated_at_ms);
      if (key == "access_count") return first_time(seen, kAccessCount) && read_u64(f.access_count);
      if (key == "value") return first_time(seen, kValue) && read_bytes(f.value);
      if (key == "attachment") {
        if (!first_time(seen, kAttachment)) return false;
        if (read_null()) return true;
        json::Value v;
        if (!read_generic(v, kFieldLevel)) return false;
        auto attachment = read_attachment(v);
        if (!attachment) return false;
        f.attachment = std::move(*attachment);
        return true;
      }
      json::Value v;
      if (key == "destination") {
        // An old member that is read and dropped.
        return first_time(seen, kDestination) && read_generic(v, kFieldLevel);
      }
      if (!read_generic(v, kFieldLevel)) return false;
      f.extra_fields.set(key, v);
      return true;
    });
    // A field without revision gets a random one; the generic decoder gives it.
    constexpr std::uint32_t kRequired =
        (1u << kHandle) | (1u << kRevision) | (1u << kLabel) | (1u << kKind);
    return read && (seen & kRequired) == kRequired;
  }

  // [] or a list of elements, each read by `element` into a new last item of `items`.
  template <class T, class Element>
  bool read_list(std::vector<T>& items, Element element) {
    if (!consume('[')) return false;
    space();
    if (consume(']')) return true;
    for (;;) {
      if (!element(items.emplace_back())) return false;
      space();
      if (consume(',')) {
        space();
        continue;
      }
      return consume(']');
    }
  }

  bool read_fields(std::vector<SecretField>& fields) {
    fields.reserve(last_field_count_);
    if (!read_list(fields, [this](SecretField& f) { return read_field(f); })) return false;
    last_field_count_ = fields.size();
    return true;
  }

  bool read_record(VaultRecord& r) {
    enum : unsigned { kId, kLabel, kFolder, kStandalone, kFields, kIcon, kExpanded, kUpdatedAt };
    std::uint32_t seen = 0;
    const bool read = read_object([&](std::string_view key) -> bool {
      if (key == "id") return first_time(seen, kId) && read_uuid(r.id);
      if (key == "label") return first_time(seen, kLabel) && read_string(r.label);
      if (key == "folder_id") {
        if (!first_time(seen, kFolder)) return false;
        if (read_null()) return true;
        return read_uuid(r.folder_id.emplace());
      }
      if (key == "standalone") return first_time(seen, kStandalone) && read_bool(r.standalone);
      if (key == "fields") return first_time(seen, kFields) && read_fields(r.fields);
      if (key == "icon") {
        if (!first_time(seen, kIcon)) return false;
        if (read_null()) return true;
        json::Value v;
        if (!read_generic(v, kRecordLevel)) return false;
        auto icon = read_record_icon(v);
        if (!icon) return false;
        r.icon = std::move(*icon);
        return true;
      }
      if (key == "expanded") return first_time(seen, kExpanded) && read_bool(r.expanded);
      if (key == "updated_at_ms") return first_time(seen, kUpdatedAt) && read_u64(r.updated_at_ms);
      json::Value v;
      if (!read_generic(v, kRecordLevel)) return false;
      r.extra_fields.set(key, v);
      return true;
    });
    constexpr std::uint32_t kRequired = (1u << kId) | (1u << kLabel) | (1u << kFields);
    return read && (seen & kRequired) == kRequired;
  }

  bool read_records(std::vector<VaultRecord>& records) {
    const auto one_thread = [&] {
      return read_list(records, [this](VaultRecord& r) { return read_record(r); });
    };
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    if (split_from_bytes_ == kNoSplit || left < split_from_bytes_ || threads_ < 2) {
      return one_thread();
    }
    // The first record start after each k-th share of the text: other threads read the records
    // from there while this one reads up to the first of them.
    RecordParts parts;
    parts.starts[0] = p_;
    for (std::size_t k = 1; k < threads_; ++k) {
      const char* from = std::max(p_ + left / threads_ * k, parts.starts[parts.count - 1] + 1);
      if (from >= end_) break;
      const std::string_view after(from, static_cast<std::size_t>(end_ - from));
      const std::size_t found = after.find(kRecordStart);
      if (found == std::string_view::npos) break;
      parts.starts[parts.count++] = from + found + 2;  // at its '{'
    }
    if (parts.count == 1) return one_thread();
    std::array<std::optional<SideTask<RecordRun>>, kMaxOpeningThreads> runs;
    for (std::size_t k = 1; k < parts.count; ++k) {
      runs[k].emplace("tamberlyn-body-read", [k, &parts, this] {
        RecordRun run;
        BodyReader reader(parts.starts[k], end_);
        run.next = k + 1;
        run.end = reader.read_record_run(run.records, parts, run.next, &parts.stop[k]);
        run.after = reader.p_;
        return run;
      });
    }
    struct StopOnExit {
      RecordParts& parts;
      ~StopOnExit() {
        for (auto& stop : parts.stop) stop.store(true, std::memory_order_relaxed);
      }
    } stop_on_exit{parts};

    if (!consume('[')) return false;
    space();
    if (consume(']')) return true;
    std::size_t next = 1;
    for (;;) {
      const RunEnd end = read_record_run(records, parts, next, nullptr);
      if (end != RunEnd::HandedOver) return end == RunEnd::Closed;
      // The part that starts here read on from here as this thread would have.
      for (;;) {
        RecordRun run = runs[next]->take();
        if (run.end == RunEnd::Failed) return false;
        if (run.end == RunEnd::Stopped) {
          // Not needed when it was asked to stop, after all: read on from its start here.
          p_ = parts.starts[next++];
          break;
        }
        records.reserve(records.size() + run.records.size());
        std::move(run.records.begin(), run.records.end(), std::back_inserter(records));
        if (run.end == RunEnd::Closed) {
          p_ = run.after;
          return true;
        }
        next = run.next;
      }
    }
  }

  // Records from p_ on, as read_list reads them after its '[' or a ',': each followed by ',' or
  // by the list's ']' (Closed). A run hands over (HandedOver, `next` naming the part) where p_
  // is at a later part's start between two records; a part's start that it passes lay inside a
  // record, and that part is asked to stop. A run with a `stop` ends as soon as it is set.
  RunEnd read_record_run(std::vector<VaultRecord>& records, RecordParts& parts, std::size_t& next,
                         const std::atomic<bool>* stop) {
    for (;;) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return RunEnd::Stopped;
      for (; next < parts.count && p_ > parts.starts[next]; ++next) {
        parts.stop[next].store(true, std::memory_order_relaxed);
      }
      if (next < parts.count && p_ == parts.starts[next]) return RunEnd::HandedOver;
      if (!read_record(records.emplace_back())) return RunEnd::Failed;
      space();
      if (consume(',')) {
        space();
        continue;
      }
      return consume(']') ? RunEnd::Closed : RunEnd::Failed;
    }
  }

  static constexpr std::size_t kNoSplit = ~std::size_t{0};

  const char* p_;
  const char* end_;
  SecretString key_;  // the member key being read, reused
  std::size_t last_value_size_ = 0;
  std::size_t last_field_count_ = 0;
  std::size_t split_from_bytes_ = kNoSplit;
  std::size_t threads_ = 1;
};

}  // namespace

std::optional<DecodedVaultBody> read_current_vault_body(std::span<const std::uint8_t> body,
                                                        std::size_t split_from_bytes,
                                                        std::size_t threads) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  json::Value rest;
  std::vector<VaultRecord> records;
  BodyReader reader(text, split_from_bytes, threads);
  if (!reader.read(rest, records)) {
    json::dispose(rest);
    return std::nullopt;
  }
  // Only the current version is read here; older ones are rewritten on the generic value.
  auto& members = rest.get_ref<json::Object&>();
  const auto version = members.find("format_version");
  if (version == members.end() || !version->second.is_number_unsigned() ||
      version->second.get<std::uint64_t>() != kVaultDocumentFormatVersion) {
    json::dispose(rest);
    return std::nullopt;
  }
  // The rest goes through the same steps as a whole generic body, with the records left out.
  members.emplace(SecretString("records"), json::Value::array());
  const auto stored = upgrade_vault_body_value(rest);
  if (!stored || *stored != kVaultDocumentFormatVersion) {
    json::dispose(rest);
    return std::nullopt;
  }
  auto document = read_vault_document(rest);
  json::dispose(rest);
  if (!document) return std::nullopt;
  document->records = std::move(records);
  document->upgraded = false;
  document->stored_version = kVaultDocumentFormatVersion;
  return DecodedVaultBody{.document = std::move(*document),
                          .upgraded = false,
                          .stored_version = kVaultDocumentFormatVersion};
}

}  // namespace tamberlyn::vault
