// Redaction benchmark: `redact_values` over a run's output (256 KiB, 1 MiB, 4 MiB) with 1, 8 or
// 65 values of 16 B, 4 KiB or 64 KiB, in random text and in text full of near-matches (copies
// of the values and their encodings with the last byte changed), against memmem scanning the
// same bytes for the same strings in the same run.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "relay/tool/redaction.h"

namespace tamberlyn::relay::tool::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kValueAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~!@#$%^&*()+=/?";
constexpr char kTextAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \n.,:;-_/=+\"'()[]{}";

std::string random_text(std::mt19937_64& rng, std::size_t n, const char* alphabet,
                        std::size_t alphabet_size) {
  std::string s(n, ' ');
  for (char& c : s) c = alphabet[rng() % alphabet_size];
  return s;
}

std::vector<SecretBytes> make_values(std::mt19937_64& rng, std::size_t count, std::size_t size) {
  std::vector<SecretBytes> values;
  for (std::size_t i = 0; i < count; ++i) {
    values.emplace_back(
        as_bytes(random_text(rng, size, kValueAlphabet, sizeof kValueAlphabet - 1)));
  }
  return values;
}

// Copies of every value's encodings, each with its last byte changed, one after another.
std::string near_match_text(const std::vector<SecretBytes>& values, std::size_t n) {
  std::vector<std::string> pieces;
  for (const SecretBytes& v : values) {
    for (const SecretBytes& variant : value_encoding_variants(v.span())) {
      std::string p(variant.view());
      p.back() = p.back() == '#' ? '%' : '#';
      pieces.push_back(std::move(p));
    }
  }
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; s.size() < n; ++i) {
    s += pieces[i % pieces.size()];
    s += '\n';
  }
  s.resize(n);
  return s;
}

// What the redaction searches for: every encoding of every value (those of 4 bytes or more for
// a value of 4 bytes or more).
std::vector<std::string> searched_strings(const std::vector<SecretBytes>& values) {
  std::vector<std::string> out;
  for (const SecretBytes& v : values) {
    for (const SecretBytes& variant : value_encoding_variants(v.span())) {
      if (v.size() >= kMinReplacedBytes && variant.size() < kMinReplacedBytes) continue;
      out.emplace_back(variant.view());
    }
  }
  return out;
}

std::size_t memmem_scan(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t hits = 0;
  for (const std::string& needle : needles) {
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (const void* hit =
               ::memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size())) {
      ++hits;
      p = static_cast<const char*>(hit) + needle.size();
    }
  }
  return hits;
}

// Arguments: output KiB, number of values, value bytes, near-match text (0 or 1).
void BM_RedactValues(benchmark::State& state) {
  const auto output_bytes = static_cast<std::size_t>(state.range(0)) << 10;
  const auto count = static_cast<std::size_t>(state.range(1));
  const auto value_bytes = static_cast<std::size_t>(state.range(2));
  const bool near = state.range(3) != 0;
  std::mt19937_64 rng(42);
  const std::vector<SecretBytes> values = make_values(rng, count, value_bytes);
  const std::string text =
      near ? near_match_text(values, output_bytes)
           : random_text(rng, output_bytes, kTextAlphabet, sizeof kTextAlphabet - 1);
  const std::vector<std::string> needles = searched_strings(values);

  double redact_s = 0, memmem_s = 0;
  std::size_t replaced = 0, hits = 0;
  for (auto _ : state) {
    SecretString work(text.data(), text.size());
    auto start = Clock::now();
    replaced = redact_values(work, values);
    redact_s += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(work.data());
    start = Clock::now();
    hits = memmem_scan(text, needles);
    memmem_s += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(hits);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["redact_ms"] = redact_s / n * 1e3;
  state.counters["memmem_ms"] = memmem_s / n * 1e3;
  state.counters["ratio"] = redact_s / memmem_s;
  state.counters["ns_per_byte"] = redact_s / n * 1e9 / static_cast<double>(output_bytes);
  state.counters["replaced"] = static_cast<double>(replaced);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int near : {0, 1}) {
    for (int value_bytes : {16, 4096, 65536}) {
      for (int count : {1, 8, 65}) {
        for (int kib : {256, 1024, 4096}) b->Args({kib, count, value_bytes, near});
      }
    }
  }
  b->ArgNames({"out_kib", "values", "value_b", "near"});
  b->Unit(benchmark::kMillisecond);
  b->MinTime(0.2);
}

BENCHMARK(BM_RedactValues)->Apply(Arguments);

// The whole result of a 1 MiB capture (decoding, eight 16-byte values, token masking, the cut)
// against memmem over the same bytes for the same strings.
void BM_BuildToolResult(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const std::vector<SecretBytes> values = make_values(rng, 8, 16);
  const std::string text = random_text(rng, 1 << 20, kTextAlphabet, sizeof kTextAlphabet - 1);
  const std::vector<std::string> needles = searched_strings(values);
  double build_s = 0, memmem_s = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    ToolRunResult r = build_tool_result(RunRedaction{values, Clock::now(), true}, as_bytes(text), 0,
                                        false, OutputEnd::Cut, Clock::now());
    build_s += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(r.result.log.data());
    start = Clock::now();
    benchmark::DoNotOptimize(memmem_scan(text, needles));
    memmem_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["build_ms"] = build_s / n * 1e3;
  state.counters["memmem_ms"] = memmem_s / n * 1e3;
  state.counters["ratio"] = build_s / memmem_s;
}

BENCHMARK(BM_BuildToolResult)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace
}  // namespace tamberlyn::relay::tool::bench

BENCHMARK_MAIN();
