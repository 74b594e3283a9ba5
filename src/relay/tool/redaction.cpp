#include "relay/tool/redaction.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>

#include "common/base64.h"
#include "common/unicode.h"

namespace tamberlyn::relay::tool {
namespace {

// Letters, digits and "-_.~" stay as they are in the percent form; every other byte becomes %XX.
constexpr bool is_unreserved(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '_' || b == '.' || b == '~';
}

// Each byte's percent form (padded to three bytes) and its length: sizing and encoding by table
// are one load per byte, without branches.
struct PercentTable {
  std::array<std::array<std::uint8_t, 3>, 256> text{};
  std::array<std::uint8_t, 256> size{};
};

constexpr PercentTable make_percent_table() {
  constexpr char kHex[] = "0123456789ABCDEF";
  PercentTable t;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (is_unreserved(byte)) {
      t.text[b] = {byte, 0, 0};
      t.size[b] = 1;
    } else {
      t.text[b] = {'%', static_cast<std::uint8_t>(kHex[b >> 4]),
                   static_cast<std::uint8_t>(kHex[b & 0x0f])};
      t.size[b] = 3;
    }
  }
  return t;
}

constexpr PercentTable kPercent = make_percent_table();

std::size_t percent_size(std::span<const std::uint8_t> value) {
  std::size_t n = 0;
  for (std::uint8_t b : value) n += kPercent.size[b];
  return n;
}

// Percent-encodes bytes of `value` from the start until at least `limit` characters are
// written; returns how many were. `out` has room for limit + 2: every byte writes three.
std::size_t percent_encode_to(std::span<const std::uint8_t> value, std::uint8_t* out,
                              std::size_t limit) {
  std::uint8_t* p = out;
  for (std::size_t i = 0; i < value.size() && static_cast<std::size_t>(p - out) < limit; ++i) {
    const std::uint8_t b = value[i];
    std::memcpy(p, kPercent.text[b].data(), 3);
    p += kPercent.size[b];
  }
  return static_cast<std::size_t>(p - out);
}

// Whether the raw value can occur in a text at all.
bool is_utf8_text(std::span<const std::uint8_t> value) {
  return no_byte_flagged<64>(value,
                             [](std::uint8_t b) { return static_cast<std::uint8_t>(b >> 7); }) ||
         unicode::is_valid_utf8(as_text(value));
}

// The six encodings of a value, in the order that breaks ties between equal lengths. The
// unpadded base64 forms are the beginnings of the padded ones.
enum class Form : std::uint8_t {
  Raw,
  Standard,
  StandardUnpadded,
  UrlSafe,
  UrlSafeUnpadded,
  Percent
};

bool is_url_safe(Form f) { return f == Form::UrlSafe || f == Form::UrlSafeUnpadded; }

struct FormPlan {
  std::array<Form, 6> forms{};
  std::array<std::size_t, 6> sizes{};
  std::size_t count = 0;
};

// The encodings to search for, longest first (ties in Form order), from sizes alone. Leaves out
// the raw value when asked, and the forms that are known to equal one before them by their
// sizes: unpadded base64 without padding to drop, percent-encoding that kept every byte. Other
// repeats need not go: a form holds no '*', so searching it again finds nothing new.
FormPlan plan_forms(std::span<const std::uint8_t> value, bool with_raw) {
  const std::size_t n = value.size();
  const std::size_t padded = base64_encoded_size(n, Base64Variant::Standard);
  const std::size_t unpadded = base64_encoded_size(n, Base64Variant::StandardNoPadding);
  const std::size_t percent = percent_size(value);
  FormPlan plan;
  const auto add = [&](Form f, std::size_t size) {
    std::size_t i = plan.count++;
    // Insertion by size, after every entry at least as long: stable.
    for (; i > 0 && plan.sizes[i - 1] < size; --i) {
      plan.forms[i] = plan.forms[i - 1];
      plan.sizes[i] = plan.sizes[i - 1];
    }
    plan.forms[i] = f;
    plan.sizes[i] = size;
  };
  if (with_raw) add(Form::Raw, n);
  add(Form::Standard, padded);
  if (unpadded != padded) add(Form::StandardUnpadded, unpadded);
  add(Form::UrlSafe, padded);
  if (unpadded != padded) add(Form::UrlSafeUnpadded, unpadded);
  if (percent != n) add(Form::Percent, percent);
  return plan;
}

// The longest encoding a text can hold of `value`: the padded base64 or the percent form (the
// raw value is never longer than its base64).
std::size_t longest_form_size(std::span<const std::uint8_t> value) {
  return std::max(base64_encoded_size(value.size(), Base64Variant::Standard), percent_size(value));
}

// A buffer for one encoding at a time, grown only, wiped on release.
class Scratch {
 public:
  std::uint8_t* at_least(std::size_t n) {
    if (bytes_.size() < n) bytes_.resize(n);
    return bytes_.data();
  }

 private:
  ZeroizingVector bytes_;
};

// An encoding up to this length is searched for at once. A longer one is made only when its
// first kAnchorBytes occur: most outputs hold no value, and the encodings of a 64 KiB value are
// several hundred kilobytes to write. The beginning is long enough that glibc's two-way search
// skips as far as it does for the whole.
constexpr std::size_t kAnchorBytes = 16'384;

// The encodings of one value, made on demand into buffers that serve one value after another.
class FormMaker {
 public:
  void start(std::span<const std::uint8_t> value) {
    value_ = value;
    standard_ = url_ = percent_ = false;
  }

  // The whole form, `size` bytes.
  std::span<const std::uint8_t> whole(Form f, std::size_t size) {
    switch (f) {
      case Form::Raw:
        return value_;
      case Form::Standard:
      case Form::StandardUnpadded:
        return base64(standard_buffer_, standard_, Base64Variant::Standard).first(size);
      case Form::UrlSafe:
      case Form::UrlSafeUnpadded:
        return base64(url_buffer_, url_, Base64Variant::UrlSafe).first(size);
      case Form::Percent:
        if (!percent_) {
          percent_size_ = percent_encode_to(value_, percent_buffer_.at_least(size + 2), size);
          percent_ = true;
        }
        return {percent_buffer_.at_least(0), percent_size_};
    }
    return {};
  }

  // The first bytes of a form longer than kAnchorBytes: at least kAnchorBytes of them.
  std::span<const std::uint8_t> beginning(Form f) {
    switch (f) {
      case Form::Raw:
        return value_.first(kAnchorBytes);
      case Form::Standard:
      case Form::StandardUnpadded:
      case Form::UrlSafe:
      case Form::UrlSafeUnpadded: {
        const bool url = is_url_safe(f);
        if (url ? url_ : standard_) return whole(f, kAnchorBytes);
        std::uint8_t* anchor = anchor_buffer_.at_least(kAnchorBytes);
        // Whole groups of three bytes encode to the beginning of every base64 form.
        base64_encode_to(value_.first(kAnchorBytes / 4 * 3),
                         url ? Base64Variant::UrlSafe : Base64Variant::Standard,
                         reinterpret_cast<char*>(anchor));
        return {anchor, kAnchorBytes};
      }
      case Form::Percent:
        if (percent_) return {percent_buffer_.at_least(0), kAnchorBytes};
        std::uint8_t* anchor = anchor_buffer_.at_least(kAnchorBytes + 2);
        return {anchor, percent_encode_to(value_, anchor, kAnchorBytes)};
    }
    return {};
  }

  // True once the standard base64 form is made and has no '+' or '/': the URL-safe forms are
  // then the same bytes.
  bool url_safe_repeats_standard() {
    if (!standard_) return false;
    const auto* p = standard_buffer_.at_least(0);
    const std::size_t n = base64_encoded_size(value_.size(), Base64Variant::Standard);
    return std::memchr(p, '+', n) == nullptr && std::memchr(p, '/', n) == nullptr;
  }

 private:
  std::span<const std::uint8_t> base64(Scratch& buffer, bool& made, Base64Variant variant) {
    const std::size_t n = base64_encoded_size(value_.size(), variant);
    std::uint8_t* p = buffer.at_least(n);
    if (!made) {
      base64_encode_to(value_, variant, reinterpret_cast<char*>(p));
      made = true;
    }
    return {p, n};
  }

  std::span<const std::uint8_t> value_;
  bool standard_ = false, url_ = false, percent_ = false;
  std::size_t percent_size_ = 0;
  Scratch standard_buffer_, url_buffer_, percent_buffer_, anchor_buffer_;
};

// Replaces values in a text, in place. Only occurrences that start before `keep` count: at a
// cut the bytes from there on are dropped, and a match that starts before it and runs into them
// stays a whole "***". `keep` moves with the replacements; without a cut it is the text's end.
class Redactor {
 public:
  Redactor(SecretString& text, std::size_t keep) : text_(text), keep_(keep) {}

  std::size_t redact(std::span<const std::uint8_t> value) {
    if (value.empty()) return 0;
    forms_.start(value);
    const FormPlan plan = plan_forms(value, is_utf8_text(value));
    if (value.size() < kMinReplacedBytes) return withhold_if_found(plan);
    std::size_t count = 0;
    bool url_repeats = false;
    for (std::size_t i = 0; i < plan.count; ++i) {
      const Form f = plan.forms[i];
      const std::size_t size = plan.sizes[i];
      if (url_repeats && is_url_safe(f)) continue;
      std::size_t from = 0;
      if (size > kAnchorBytes) {
        const std::optional<std::size_t> at = find(forms_.beginning(f));
        if (!at) continue;
        from = *at;
      }
      count += replace_from(forms_.whole(f, size), from);
      if (f == Form::Standard) url_repeats = forms_.url_safe_repeats_standard();
    }
    return count;
  }

  std::size_t keep() const { return keep_; }
  bool withheld() const { return withheld_; }

 private:
  // A value of 1 to 3 bytes is too common to replace in place: any of its forms anywhere
  // withholds the whole text.
  std::size_t withhold_if_found(const FormPlan& plan) {
    for (std::size_t i = 0; i < plan.count; ++i) {
      if (!find(forms_.whole(plan.forms[i], plan.sizes[i]))) continue;
      secure_wipe(text_.data(), text_.size());
      text_.assign(kRedactedMark);
      keep_ = text_.size();
      withheld_ = true;
      return 1;
    }
    return 0;
  }

  // The first occurrence that starts before keep_.
  std::optional<std::size_t> find(std::span<const std::uint8_t> needle) const {
    const std::size_t m = needle.size();
    if (keep_ == 0 || m == 0) return std::nullopt;
    const std::size_t end = std::min(text_.size(), keep_ + m - 1);
    const void* hit = ::memmem(text_.data(), end, needle.data(), m);
    if (hit == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
  }

  // Every non-overlapping occurrence from the left, none before `from`, becomes "***", in
  // place: needles are longer than the mark, so the text only shrinks and the write position
  // never passes the read one.
  std::size_t replace_from(std::span<const std::uint8_t> needle, std::size_t from) {
    char* base = text_.data();
    const std::size_t n = text_.size();
    const std::size_t m = needle.size();
    const std::size_t k = keep_;
    std::size_t read = from, write = from, count = 0;
    while (read < k) {
      const std::size_t end = std::min(n, k + m - 1);
      if (end < read + m) break;
      const void* hit = ::memmem(base + read, end - read, needle.data(), m);
      if (hit == nullptr) break;
      const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      if (write != read) std::memmove(base + write, base + read, pos - read);
      write += pos - read;
      std::memcpy(base + write, kRedactedMark.data(), kRedactedMark.size());
      write += kRedactedMark.size();
      read = pos + m;
      ++count;
    }
    if (count == 0) return 0;
    // A last match that ran past keep ends the kept text with its mark.
    keep_ = read <= k ? write + (k - read) : write;
    std::memmove(base + write, base + read, n - read);
    write += n - read;
    secure_wipe(base + write, n - write);
    text_.resize(write);
    return count;
  }

  SecretString& text_;
  std::size_t keep_;
  bool withheld_ = false;
  FormMaker forms_;
};

constexpr bool is_word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '/' || c == '=' || c == '_';
}

constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = is_word_byte(static_cast<unsigned char>(c));
  return t;
}();

bool looks_like_token(std::string_view word) {
  // Most words are short: the length decides before anything is counted.
  if (word.size() < 20) return false;
  bool letter = false, digit = false;
  std::size_t separators = 0;
  std::array<std::uint64_t, 4> seen{};
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    letter = letter || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    digit = digit || (c >= '0' && c <= '9');
    if (c == '-' || c == '/') ++separators;
    seen[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  std::size_t distinct = 0;
  for (std::uint64_t bits : seen) distinct += static_cast<std::size_t>(std::popcount(bits));
  return letter && digit && separators * 4 <= word.size() && distinct >= 10;
}

// Words are runs of word bytes; bytes of a multi-byte character never are, so a cut between
// words keeps characters whole. In place, since a mask is shorter than the word it replaces;
// what is not masked moves in stretches, and not at all before the first mask.
void mask_tokens(SecretString& text) {
  char* base = text.data();
  const std::size_t n = text.size();
  std::size_t read = 0, write = 0, i = 0;
  while (i < n) {
    while (i < n && !kWordBytes[static_cast<unsigned char>(base[i])]) ++i;
    const std::size_t start = i;
    while (i < n && kWordBytes[static_cast<unsigned char>(base[i])]) ++i;
    if (!looks_like_token(std::string_view(base + start, i - start))) continue;
    if (write != read) std::memmove(base + write, base + read, start - read);
    write += start - read;
    std::memcpy(base + write, kMaskedToken.data(), kMaskedToken.size());
    write += kMaskedToken.size();
    read = i;
  }
  if (read == 0) return;
  std::memmove(base + write, base + read, n - read);
  text.resize(write + (n - read));
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Head and tail of a long log around the marker line, each cut at a character boundary.
std::string shorten(std::string_view text) {
  std::size_t head_end = kLogHeadBytes;
  while (head_end > 0 && is_continuation(text[head_end])) --head_end;
  std::size_t tail_start = text.size() - kLogTailBytes;
  while (tail_start < text.size() && is_continuation(text[tail_start])) ++tail_start;
  std::string out;
  out.reserve(head_end + kOmittedMarker.size() + 2 + (text.size() - tail_start));
  out.append(text.substr(0, head_end));
  out.push_back('\n');
  out.append(kOmittedMarker);
  out.push_back('\n');
  out.append(text.substr(tail_start));
  return out;
}

enum class SequenceKind { Valid, Invalid, Incomplete };

struct Sequence {
  std::size_t length;  // the valid sequence, or the maximal invalid subpart (at least 1)
  SequenceKind kind;
};

// The UTF-8 sequence at the start of p[0..n), n > 0, by the well-formed byte ranges.
Sequence sequence_at(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b = p[0];
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b < 0x80) return {1, SequenceKind::Valid};
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, SequenceKind::Invalid};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= n) return {i, SequenceKind::Incomplete};
    const std::uint8_t c = p[i];
    const bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return {i, SequenceKind::Invalid};
  }
  return {need, SequenceKind::Valid};
}

}  // namespace

std::vector<SecretBytes> value_encoding_variants(std::span<const std::uint8_t> value) {
  std::vector<SecretBytes> variants;
  if (value.empty()) return variants;
  const FormPlan plan = plan_forms(value, true);
  FormMaker forms;
  forms.start(value);
  variants.reserve(plan.count);
  for (std::size_t i = 0; i < plan.count; ++i) {
    SecretBytes form(forms.whole(plan.forms[i], plan.sizes[i]));
    // Equal forms are next to each other: equal lengths keep their order.
    if (!variants.empty() && variants.back().view() == form.view()) continue;
    variants.push_back(std::move(form));
  }
  return variants;
}

std::size_t redact_value_variants(SecretString& text, std::span<const std::uint8_t> value) {
  return Redactor(text, text.size()).redact(value);
}

std::size_t redact_values(SecretString& text, std::span<const SecretBytes> values) {
  return redact_output(text, values, OutputEnd::Complete);
}

std::size_t redact_output(SecretString& text, std::span<const SecretBytes> values, OutputEnd end) {
  std::size_t keep = text.size();
  std::size_t longest = 0;
  if (end == OutputEnd::Cut) {
    for (const SecretBytes& value : values) {
      if (!value.empty()) longest = std::max(longest, longest_form_size(value.span()));
    }
  }
  // Without a value there is nothing a cut could have split.
  const bool cut = longest > 0 && !text.empty();
  if (cut) {
    const std::size_t drop = std::max(longest, kMinReplacedBytes) - 1;
    keep = text.size() > drop ? text.size() - drop : 0;
    while (keep > 0 && is_continuation(text[keep])) --keep;
  }
  Redactor redactor(text, keep);
  std::size_t count = 0;
  for (const SecretBytes& value : values) count += redactor.redact(value.span());
  if (cut && !redactor.withheld()) {
    secure_wipe(text.data() + redactor.keep(), text.size() - redactor.keep());
    text.resize(redactor.keep());
    text.append(kRedactedMark);
  }
  return count;
}

void mask_token_like_word(std::string_view word, std::string& out) {
  out.append(looks_like_token(word) ? kMaskedToken : word);
}

SecretString decode_output_text(std::span<const std::uint8_t> bytes, OutputEnd end) {
  SecretString out;
  out.reserve(bytes.size() + 16);
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII go across whole.
    std::size_t run = i;
    while (run < n && p[run] < 0x80) ++run;
    if (run > i) {
      out.append(reinterpret_cast<const char*>(p + i), run - i);
      i = run;
      continue;
    }
    const Sequence seq = sequence_at(p + i, n - i);
    if (seq.kind == SequenceKind::Valid) {
      out.append(reinterpret_cast<const char*>(p + i), seq.length);
    } else if (seq.kind == SequenceKind::Incomplete && end == OutputEnd::Cut) {
      break;
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += seq.length;
  }
  return out;
}

ToolRunResult build_tool_result(const RunRedaction& run, std::span<const std::uint8_t> output,
                                std::optional<std::int32_t> exit_code, bool timed_out,
                                OutputEnd end, MonoTime now) {
  const OutputEnd effective_end = run.capture_truncated ? OutputEnd::Cut : end;
  SecretString text = decode_output_text(output, effective_end);
  const std::size_t found = redact_output(text, run.values, effective_end);

  ToolRunResult out;
  out.full_log.assign(text.data(), text.size());
  broker::ToolResult& result = out.result;
  result.log_bytes = out.full_log.size();
  mask_tokens(text);
  result.truncated = run.capture_truncated;
  const std::string_view masked(text.data(), text.size());
  if (masked.size() > kMaxLogBytes) {
    result.log = shorten(masked);
    result.truncated = true;
  } else {
    result.log.assign(masked);
  }
  result.exit_code = exit_code;
  result.timed_out = timed_out;
  const auto elapsed = now > run.started ? now - run.started : MonoTime::duration::zero();
  result.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  result.value_in_output = found != 0;
  result.log_withheld = false;
  result.withheld_reason.reset();
  result.running = false;
  return out;
}

}  // namespace tamberlyn::relay::tool
