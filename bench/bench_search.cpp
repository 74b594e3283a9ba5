// The field search as the page drives it: for every keystroke of a query typed letter by letter,
// cancel_search of the previous search and then one search_fields call for the first page
// (limit 20), through the command dispatcher and its frame, against an unlocked vault of 10,000
// fields (bench_support.h's fields: labels like API_TOKEN_123, a 55-character description, an
// 81-byte value, records of ten). A call scans up to three slices of about 20 ms; its time is
// what the page waits for the first page of that keystroke.
//
// The typed queries hit labels, descriptions, record labels and values in each way the matcher
// knows (exact, prefix, substring, all words, compact, typos, Korean initials) and miss too,
// which costs the most: every text is tried for a typo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/app_fixture.h"

namespace tamberlyn::records {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFields = 10'000;

const std::vector<std::string>& typed_queries() {
  static const std::vector<std::string> queries = {
      "api token 4242",     "API_TOKEN_77",      "staging cluster", "service account 512",
      "deploy tkoen",       "rotated quartelry", "passwrod",        "사업자 등록번호",
      "\u3145\u3147\u3148", "token_9999",        "sk-live-",        "cluster staging deploy"};
  return queries;
}

class Env {
 public:
  static Env& get() {
    static Env env;
    return env;
  }

  // One keystroke: the previous search cancelled, then the first page of the new text.
  double keystroke(const std::string& text, bool include_values) {
    if (cursor_) {
      (void)app_.invoke("cancel_search", "{\"cursor\":\"" + *cursor_ + "\"}");
    }
    SecretString args;
    json::Writer w(args);
    w.begin_object();
    w.key("query");
    w.string(text);
    w.key("includeValues");
    w.boolean(include_values);
    w.key("limit");
    w.u64(20);
    w.end_object();
    const auto start = Clock::now();
    const commands::CommandReply reply =
        app_.invoke("search_fields", std::string_view(args.data(), args.size()));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply) {
      std::fprintf(stderr, "search_fields: %s\n", reply.error().c_str());
      std::abort();
    }
    auto page = json::parse(std::string_view(reply->data(), reply->size()));
    if (!page) std::abort();
    cursor_ = (*page)["cursor"].get<std::string>();
    last_complete_ = (*page)["complete"].get<bool>();
    return ms;
  }
  // Whether the last keystroke's first page was the whole answer.
  bool last_complete() const { return last_complete_; }

 private:
  Env() {
    commands::AppServices services = app_.services();
    services.monotonic_clock = &system_monotonic_clock();  // the slices end on the real clock
    services.wall_clock = &system_wall_clock();
    if (!app_.setup(std::move(services))) std::abort();
    app_.with_vault([](vault::VaultManager& manager) {
      test::create_vault(manager, vault::bench::document_with_fields(kFields));
    });
    app_.unlock(std::chrono::seconds(0));
    // As the save that records an unlock does.
    app_.with_vault([](vault::VaultManager& manager) {
      manager.search_index = vault::build_search_index(manager.session->document.records);
    });
  }

  test::AppFixture app_;
  std::optional<std::string> cursor_;
  bool last_complete_ = false;
};

double quantile(std::vector<double> xs, double q) {
  std::sort(xs.begin(), xs.end());
  return xs[static_cast<std::size_t>(q * static_cast<double>(xs.size() - 1))];
}

void BM_SearchKeystrokes(benchmark::State& state) {
  const bool include_values = state.range(0) != 0;
  Env& env = Env::get();
  std::vector<double> samples;
  int complete = 0;
  for (auto _ : state) {
    for (const std::string& query : typed_queries()) {
      // Every prefix that ends on a whole code point, as the search box holds them.
      for (std::size_t n = 1; n <= query.size(); ++n) {
        if (n < query.size() && (static_cast<unsigned char>(query[n]) & 0xC0) == 0x80) continue;
        samples.push_back(env.keystroke(query.substr(0, n), include_values));
        complete += env.last_complete() ? 1 : 0;
      }
    }
  }
  state.counters["p50_ms"] = quantile(samples, 0.50);
  state.counters["p90_ms"] = quantile(samples, 0.90);
  state.counters["p99_ms"] = quantile(samples, 0.99);
  state.counters["max_ms"] = quantile(samples, 1.0);
  state.counters["keystrokes"] = static_cast<double>(samples.size());
  state.counters["complete_share"] = complete / static_cast<double>(samples.size());
}

BENCHMARK(BM_SearchKeystrokes)
    ->ArgName("values")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tamberlyn::records

BENCHMARK_MAIN();
