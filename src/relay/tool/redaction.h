// Redaction of what a run or a send hands back to an AI client: every secret value of the run
// and each of its common encodings becomes "***", long token-like words become "[…]", and a long
// log is cut to its head and its tail. The encodings are shared with the run proxy, which masks
// values reflected in responses.
//
// Every search is linear in the text: glibc's memmem is two-way for needles over 256 bytes and
// below that a hashed shift whose worst case per text byte is bounded by the needle's length.
// One pass per encoding and value, so a run's 1 MiB of output costs at most six passes per
// value whatever the text looks like (an encoding over 16 KiB is looked for by its first 16 KiB,
// and made and searched for whole only from where they first occur).
//
// Pure functions, thread-safe. Texts that held a value before redaction live in zeroizing
// storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/views.h"
#include "common/bytes.h"
#include "common/time.h"

namespace tamberlyn::relay::tool {

inline constexpr std::string_view kRedactedMark = "***";
inline constexpr std::string_view kMaskedToken = "[\u2026]";
inline constexpr std::string_view kOmittedMarker = "\u2026(middle omitted)";
// A log longer than this is cut to its first 16 KiB and its last 48 KiB.
inline constexpr std::size_t kMaxLogBytes = 65'536;
inline constexpr std::size_t kLogHeadBytes = 16'384;
inline constexpr std::size_t kLogTailBytes = 49'152;
// Values (and encodings) shorter than this are too common to replace in place: a short value
// anywhere withholds the whole text.
inline constexpr std::size_t kMinReplacedBytes = 4;

// The distinct encodings of a value, longest first (a stable sort, so equal lengths keep this
// order): the raw bytes, base64 standard with and without padding, base64 URL-safe with and
// without padding, and percent-encoding (letters, digits and "-_.~" kept, every other byte as
// %XX in upper case). Empty for an empty value.
[[nodiscard]] std::vector<SecretBytes> value_encoding_variants(std::span<const std::uint8_t> value);

// Replaces the value and its encodings in `text`, which must be well-formed UTF-8 and stays so.
// A value of 4 bytes or more: each encoding of 4 bytes or more in turn, every non-overlapping
// occurrence from the left, later encodings searched in the already replaced text. A value of
// 1 to 3 bytes: when any encoding occurs anywhere, the whole text becomes "***". A raw value
// that is not well-formed UTF-8 cannot occur in the text and is found only through its
// encodings. Returns the number of replacements (1 for a withheld text); an empty value
// changes nothing.
std::size_t redact_value_variants(SecretString& text, std::span<const std::uint8_t> value);

// redact_value_variants for each value in order; the sum of the counts.
std::size_t redact_values(SecretString& text, std::span<const SecretBytes> values);

// Where captured output ended: at the program's own end, or at a cut (the 1 MiB capture limit,
// a snapshot of a run still writing, a run that was killed) that may have split a value.
enum class OutputEnd { Complete, Cut };

// redact_values, and at a cut more: the last L - 1 bytes of the text go whatever they hold (L
// being the longest encoding of any value, at least 4; a little more to keep a character
// whole) and "***" marks the cut. Any encoding that starts in what is kept ends inside the text
// and is found whole; a match that runs into the dropped bytes stays as one "***". Only matches
// that start in the kept text count, so the result is the same whatever the dropped bytes were:
// a program that never saw a value cannot learn it by ending its output on a guess. Without a
// value nothing is dropped.
std::size_t redact_output(SecretString& text, std::span<const SecretBytes> values, OutputEnd end);

// Appends `word` to `out`, or "[…]" in its place when it looks like a token: at least 20 bytes,
// an ASCII letter and an ASCII digit in it, "-" and "/" at most a quarter of its bytes, and at
// least 10 distinct bytes. Nothing for an empty word.
void mask_token_like_word(std::string_view word, std::string& out);

// `bytes` as text, each maximal invalid UTF-8 subpart replaced by U+FFFD, into zeroizing
// storage. With OutputEnd::Cut an incomplete sequence at the very end (the cut went through a
// character) is dropped rather than shown as U+FFFD.
[[nodiscard]] SecretString decode_output_text(std::span<const std::uint8_t> bytes, OutputEnd end);

// What a run hands back: the result for the AI client and, never sent to one, the full text
// with the values replaced (tokens not masked, not shortened) for the user's run log.
struct ToolRunResult {
  broker::ToolResult result;
  std::string full_log;
};

// The inputs of a result that come from the run itself.
struct RunRedaction {
  std::span<const SecretBytes> values;  // the run's secret values, in binding order
  MonoTime started{};                   // the monotonic instant right after the spawn
  bool capture_truncated = false;       // the capture dropped bytes past its limit
};

// The captured output as a result: decoded, values replaced (redact_output, at a cut when `end`
// says so or the capture dropped bytes), tokens masked, shortened past 64 KiB; `duration_ms` from
// `started` to `now`. log_withheld false, no withheld reason, running false.
[[nodiscard]] ToolRunResult build_tool_result(const RunRedaction& run,
                                              std::span<const std::uint8_t> output,
                                              std::optional<std::int32_t> exit_code, bool timed_out,
                                              OutputEnd end, MonoTime now);

}  // namespace tamberlyn::relay::tool
