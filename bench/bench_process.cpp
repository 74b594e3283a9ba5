// The whole process of one look at a secret: a fresh process opens the vault storage, unlocks by
// password through the product's unlock (journal, audit entry, save), reads one field's value,
// locks (the lock's audit entry and save) and exits. Reference: a fresh process of the same
// program that runs one Argon2id with the vault's parameters and exits, so that start-up and
// exit of the program are on both sides and the ratio shows what the vault adds.
//
// Every run starts from the same state: the vault directory and the in-memory keychain (saved
// to a file the child loads) are copied afresh before each child, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/heap_start.h"
#include "common/time.h"
#include "vault/manager/unlock.h"
#include "vault/manager/unlock_throttle.h"

namespace tamberlyn::vault::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view kRevealChild = "--tmbl-reveal-child";
constexpr std::string_view kArgon2idChild = "--tmbl-argon2id-child";

// A vault of `fields` fields kept as a pristine copy: its directory, its keychain file and the
// handle of the field the child reads.
struct PristineVault {
  TempDir tmp;
  fs::path dir;
  fs::path keychain_file;
  std::string handle;
  KdfParams kdf;
  std::uint64_t file_bytes = 0;
};

PristineVault& pristine_vault(std::size_t fields) {
  static std::map<std::size_t, std::unique_ptr<PristineVault>> vaults;
  auto& slot = vaults[fields];
  if (slot) return *slot;
  slot = std::make_unique<PristineVault>();
  PristineVault& p = *slot;
  p.dir = p.tmp.path() / "vault";
  p.keychain_file = p.tmp.path() / "keychain";
  {
    VaultDocument document = document_with_fields(fields);
    // A field in the middle of the vault.
    p.handle = document.records[document.records.size() / 2].fields.front().handle.to_string();
    BenchVault vault(std::move(document));
    fs::copy(vault.dir(), p.dir, fs::copy_options::recursive);
    // The lock file is the live vault's; the child takes its own.
    fs::remove(p.dir / kVaultLockFileName);
    if (!vault.keychain().save_to(p.keychain_file.string())) std::abort();
    p.kdf = vault.manager().envelope->kdf;
    p.file_bytes = vault.vault_file_bytes();
  }
  return p;
}

// Starts this program with `args` (through the shell, as on both sides), waits for it and
// returns the wall time from the start to its end; `phases` receives the numbers it prints.
double run_child_seconds(const std::vector<std::string>& args, std::vector<double>* phases) {
  static const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string command = "exec '" + exe + "'";
  for (const auto& a : args) command += " '" + a + "'";
  const auto start = Clock::now();
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) std::abort();
  double v = 0;
  while (std::fscanf(child, "%lf", &v) == 1) {
    if (phases != nullptr) phases->push_back(v);
  }
  const int status = ::pclose(child);
  const double s = seconds_since(start);
  if (status != 0) {
    std::fprintf(stderr, "child %s failed: status %d\n", args.front().c_str(), status);
    std::abort();
  }
  return s;
}

void BM_ProcessReveal(benchmark::State& state) {
  PristineVault& p = pristine_vault(static_cast<std::size_t>(state.range(0)));
  TempDir work;
  const fs::path dir = work.path() / "vault";
  const fs::path keychain = work.path() / "keychain";
  double reveal_s = 0, kdf_s = 0;
  double phase_s[4] = {};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::copy(p.dir, dir, fs::copy_options::recursive);
    fs::copy_file(p.keychain_file, keychain, fs::copy_options::overwrite_existing);
    std::vector<double> phases;
    reveal_s += run_child_seconds(
        {std::string(kRevealChild), dir.string(), keychain.string(), p.handle}, &phases);
    if (phases.size() != 4) std::abort();
    for (std::size_t i = 0; i < 4; ++i) phase_s[i] += phases[i];
    kdf_s += run_child_seconds({std::string(kArgon2idChild), std::to_string(p.kdf.memory_kib),
                                std::to_string(p.kdf.iterations),
                                std::to_string(p.kdf.parallelism)},
                               nullptr);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["process_ms"] = reveal_s / n * 1e3;
  state.counters["argon2id_process_ms"] = kdf_s / n * 1e3;
  state.counters["ratio"] = reveal_s / kdf_s;
  // Inside the child: opening the storage, the unlock, the read, the lock.
  state.counters["open_ms"] = phase_s[0] / n * 1e3;
  state.counters["unlock_ms"] = phase_s[1] / n * 1e3;
  state.counters["read_ms"] = phase_s[2] / n * 1e3;
  state.counters["lock_ms"] = phase_s[3] / n * 1e3;
  state.counters["file_bytes"] = static_cast<double>(p.file_bytes);
}
BENCHMARK(BM_ProcessReveal)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The child: what the program does for one look at a secret from start to exit.
// Prints the seconds of its four steps on its output for the parent's breakdown.
int reveal_child(const char* dir, const char* keychain_file, const char* handle_text) {
  auto start = Clock::now();
  auto keychain = std::make_shared<test::MemoryKeychain>();
  if (!keychain->load_from(keychain_file)) return 2;
  auto storage = open_vault_storage(dir);
  if (!storage) return 3;
  auto journal = open_storage_security_journal(*storage, keychain);
  if (!journal) return 4;
  auto envelope = read_vault_envelope(storage->dir, storage->vault_path);
  if (!envelope) return 5;
  const UnlockThrottle throttle =
      rebuild_unlock_throttle(journal->events(), now_ms(), system_monotonic_clock().now());
  VaultManager manager(std::move(*storage), std::move(*journal), std::move(*envelope), throttle,
                       std::make_shared<KeychainAnchorStore>(keychain));
  install_reason_backups(manager);
  const double open_s = seconds_since(start);
  start = Clock::now();
  if (!unlock_vault_with_password(manager, SecretBytes(as_bytes(kPassword)))) return 6;
  const double unlock_s = seconds_since(start);
  start = Clock::now();
  if (!check_vault_access_and_touch(manager)) return 7;
  const auto handle = Uuid::parse(handle_text);
  if (!handle) return 8;
  ZeroizingVector value;
  for (const auto& record : manager.session->document.records) {
    for (const auto& field : record.fields) {
      if (field.handle == *handle) value.assign(field.value.begin(), field.value.end());
    }
  }
  if (value.empty()) return 9;
  benchmark::DoNotOptimize(value.data());
  const double read_s = seconds_since(start);
  start = Clock::now();
  if (!close_vault_session(manager, "manual")) return 10;
  const double lock_s = seconds_since(start);
  std::printf("%.6f %.6f %.6f %.6f\n", open_s, unlock_s, read_s, lock_s);
  return 0;
}

// Copies a pristine vault of `fields` fields to `out` (out/vault, out/keychain) and prints the
// reveal child's arguments, so one child can be run by hand under a profiler.
int make_vault(const char* fields, const char* out) {
  PristineVault& p = pristine_vault(std::strtoul(fields, nullptr, 10));
  const fs::path dir(out);
  fs::create_directories(dir);
  fs::copy(p.dir, dir / "vault", fs::copy_options::recursive);
  fs::copy_file(p.keychain_file, dir / "keychain", fs::copy_options::overwrite_existing);
  std::printf("%s %s %s %s\n", kRevealChild.data(), (dir / "vault").c_str(),
              (dir / "keychain").c_str(), p.handle.c_str());
  std::printf("%s %u %u %u\n", kArgon2idChild.data(), p.kdf.memory_kib, p.kdf.iterations,
              p.kdf.parallelism);
  return 0;
}

int argon2id_child(const char* memory_kib, const char* iterations, const char* parallelism) {
  KdfParams kdf;
  kdf.memory_kib = static_cast<std::uint32_t>(std::strtoul(memory_kib, nullptr, 10));
  kdf.iterations = static_cast<std::uint32_t>(std::strtoul(iterations, nullptr, 10));
  kdf.parallelism = static_cast<std::uint32_t>(std::strtoul(parallelism, nullptr, 10));
  (void)argon2id_seconds(kdf);
  return 0;
}

}  // namespace
}  // namespace tamberlyn::vault::bench

int main(int argc, char** argv) {
  using namespace tamberlyn::vault::bench;
  // Both children start as the product's executables do.
  tamberlyn::start_with_huge_page_heap(argv);
  if (argc == 5 && std::string_view(argv[1]) == kRevealChild) {
    return reveal_child(argv[2], argv[3], argv[4]);
  }
  if (argc == 5 && std::string_view(argv[1]) == kArgon2idChild) {
    return argon2id_child(argv[2], argv[3], argv[4]);
  }
  if (argc == 4 && std::string_view(argv[1]) == "--tmbl-make-vault") {
    return make_vault(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
