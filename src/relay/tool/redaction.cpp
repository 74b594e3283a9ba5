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

bool is_unreserved(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '_' || b == '.' || b == '~';
}

SecretBytes percent_variant(std::span<const std::uint8_t> value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto kept =
      static_cast<std::size_t>(std::count_if(value.begin(), value.end(), is_unreserved));
  SecretBytes out(kept + 3 * (value.size() - kept));
  std::uint8_t* p = out.data();
  for (std::uint8_t b : value) {
    if (is_unreserved(b)) {
      *p++ = b;
    } else {
      *p++ = '%';
      *p++ = static_cast<std::uint8_t>(kHex[b >> 4]);
      *p++ = static_cast<std::uint8_t>(kHex[b & 0x0f]);
    }
  }
  return out;
}

SecretBytes without_padding(const SecretBytes& padded) {
  std::size_t n = padded.size();
  while (n > 0 && padded.data()[n - 1] == '=') --n;
  return SecretBytes(padded.span().first(n));
}

SecretBytes url_safe(const SecretBytes& standard) {
  SecretBytes out = standard.clone();
  for (std::uint8_t& c : out.span()) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// The encodings a text can hold: the raw value only when it is well-formed UTF-8 (the others
// are ASCII by construction).
std::vector<SecretBytes> searchable_variants(std::span<const std::uint8_t> value) {
  std::vector<SecretBytes> variants = value_encoding_variants(value);
  if (!unicode::is_valid_utf8(as_text(value))) {
    std::erase_if(variants, [&](const SecretBytes& v) {
      return v.size() == value.size() && std::equal(value.begin(), value.end(), v.data());
    });
  }
  return variants;
}

bool contains(const SecretString& text, std::span<const std::uint8_t> needle) {
  return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// Every non-overlapping occurrence from the left becomes "***", in place: needles are longer
// than the mark, so the text only shrinks and the write position never passes the read one.
std::size_t replace_all(SecretString& text, std::span<const std::uint8_t> needle) {
  char* base = text.data();
  const std::size_t n = text.size();
  const std::size_t m = needle.size();
  std::size_t read = 0, write = 0, count = 0;
  for (;;) {
    const void* hit = ::memmem(base + read, n - read, needle.data(), m);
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
  std::memmove(base + write, base + read, n - read);
  write += n - read;
  secure_wipe(base + write, n - write);
  text.resize(write);
  return count;
}

// The longest tail of `text`, shorter than `needle`, that is the beginning of `needle`: the
// state of the needle's matching automaton after the last |needle| - 1 bytes of the text.
std::size_t longest_tail_starting(std::string_view text, std::span<const std::uint8_t> needle) {
  const std::size_t m = needle.size();
  if (m < 2 || text.empty()) return 0;
  std::vector<std::uint32_t, ZeroizingAllocator<std::uint32_t>> border(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = static_cast<std::uint32_t>(k);
  }
  const std::size_t tail = std::min(text.size(), m - 1);
  std::size_t state = 0;
  for (std::size_t i = text.size() - tail; i < text.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    while (state > 0 && c != needle[state]) state = border[state - 1];
    if (c == needle[state]) ++state;
  }
  return state;
}

bool is_word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '/' || c == '=' || c == '_';
}

std::string mask_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t word_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_word_byte(static_cast<unsigned char>(text[i]))) continue;
    // Bytes of a multi-byte character are never word bytes, so cutting here keeps characters
    // whole.
    mask_token_like_word(text.substr(word_start, i - word_start), out);
    out.push_back(text[i]);
    word_start = i + 1;
  }
  mask_token_like_word(text.substr(word_start), out);
  return out;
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

// redact_value_variants with the value's searchable encodings already made.
std::size_t redact_with(SecretString& text, std::size_t value_size,
                        const std::vector<SecretBytes>& variants) {
  if (value_size >= kMinReplacedBytes) {
    std::size_t count = 0;
    for (const SecretBytes& variant : variants) {
      if (variant.size() >= kMinReplacedBytes) count += replace_all(text, variant.span());
    }
    return count;
  }
  for (const SecretBytes& variant : variants) {
    if (!contains(text, variant.span())) continue;
    secure_wipe(text.data(), text.size());
    text.assign(kRedactedMark);
    return 1;
  }
  return 0;
}

std::size_t redact_cut_with(SecretString& text, std::span<const SecretBytes> values,
                            const std::vector<std::vector<SecretBytes>>& forms) {
  const std::string_view view(text.data(), text.size());
  std::size_t longest = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].size() < kMinReplacedBytes) continue;
    for (const SecretBytes& variant : forms[i]) {
      if (variant.size() <= kMinReplacedBytes) continue;
      longest = std::max(longest, longest_tail_starting(view, variant.span()));
    }
  }
  if (longest < kMinReplacedBytes) return 0;
  secure_wipe(text.data() + text.size() - longest, longest);
  text.resize(text.size() - longest);
  text.append(kRedactedMark);
  return 1;
}

}  // namespace

std::vector<SecretBytes> value_encoding_variants(std::span<const std::uint8_t> value) {
  std::vector<SecretBytes> variants;
  if (value.empty()) return variants;
  variants.reserve(6);
  std::string encoded = base64_encode(value, Base64Variant::Standard);
  SecretBytes standard(as_bytes(encoded));
  drop_zeroizing_bytes(encoded);
  SecretBytes url = url_safe(standard);
  variants.emplace_back(value);
  variants.push_back(without_padding(standard));
  variants.push_back(without_padding(url));
  variants.insert(variants.begin() + 1, std::move(standard));
  variants.insert(variants.begin() + 3, std::move(url));
  variants.push_back(percent_variant(value));
  // Longest first, equal lengths in the order above: an insertion sort of six is stable.
  for (std::size_t i = 1; i < variants.size(); ++i) {
    for (std::size_t j = i; j > 0 && variants[j - 1].size() < variants[j].size(); --j) {
      std::swap(variants[j - 1], variants[j]);
    }
  }
  auto same = [](const SecretBytes& a, const SecretBytes& b) { return a.view() == b.view(); };
  variants.erase(std::unique(variants.begin(), variants.end(), same), variants.end());
  return variants;
}

std::size_t redact_value_variants(SecretString& text, std::span<const std::uint8_t> value) {
  if (value.empty()) return 0;
  return redact_with(text, value.size(), searchable_variants(value));
}

std::size_t redact_values(SecretString& text, std::span<const SecretBytes> values) {
  std::size_t count = 0;
  for (const SecretBytes& value : values) count += redact_value_variants(text, value.span());
  return count;
}

std::size_t redact_cut_value_start(SecretString& text, std::span<const SecretBytes> values) {
  std::vector<std::vector<SecretBytes>> forms;
  for (const SecretBytes& value : values) forms.push_back(searchable_variants(value.span()));
  return redact_cut_with(text, values, forms);
}

void mask_token_like_word(std::string_view word, std::string& out) {
  // Most words are short: the length decides before anything is counted.
  if (word.size() < 20) {
    out.append(word);
    return;
  }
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
  const bool token = letter && digit && separators * 4 <= word.size() && distinct >= 10;
  out.append(token ? kMaskedToken : word);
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
  std::vector<std::vector<SecretBytes>> forms;
  forms.reserve(run.values.size());
  std::size_t found = 0;
  for (const SecretBytes& value : run.values) {
    forms.push_back(value.empty() ? std::vector<SecretBytes>{} : searchable_variants(value.span()));
    if (!value.empty()) found += redact_with(text, value.size(), forms.back());
  }
  if (effective_end == OutputEnd::Cut) found += redact_cut_with(text, run.values, forms);

  ToolRunResult out;
  out.full_log.assign(text.data(), text.size());
  text.clear();
  broker::ToolResult& result = out.result;
  result.log_bytes = out.full_log.size();
  result.log = mask_tokens(out.full_log);
  result.truncated = run.capture_truncated;
  if (result.log.size() > kMaxLogBytes) {
    result.log = shorten(result.log);
    result.truncated = true;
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
