// Backup benchmark: a backup archive of a vault with large attachments written, then read back
// and verified (every attachment extracted and checked against its size and SHA-256), against
// copy_file_range of the same bytes. The attachment total is TMBL_BENCH_BACKUP_MB (1024 when
// unset).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "vault/backup/backup.h"

namespace tamberlyn::vault::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t backup_megabytes() {
  const char* text = std::getenv("TMBL_BENCH_BACKUP_MB");
  return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 1024;
}

// copy_file_range of every file of the vault (vault.tmbl and attachments) into `target_dir`,
// each copy fsynced like the backup.
double copy_reference_seconds(const std::filesystem::path& vault_dir,
                              const std::filesystem::path& target_dir) {
  std::filesystem::create_directories(target_dir);
  auto start = Clock::now();
  int n = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(vault_dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == kVaultLockFileName) continue;
    int in = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open((target_dir / std::to_string(n++)).c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) std::abort();
    for (;;) {
      ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (copied < 0) std::abort();
      if (copied == 0) break;
    }
    ::fsync(out);
    ::close(in);
    ::close(out);
  }
  double s = seconds_since(start);
  std::filesystem::remove_all(target_dir);
  return s;
}

void BM_BackupWriteAndVerifiedRead(benchmark::State& state) {
  const std::size_t total = backup_megabytes() << 20;
  const std::size_t count =
      std::max<std::size_t>(1, total / (16u << 20));  // files are at most 25 MiB
  BenchVault vault(document_with_attachments(total, count));
  const VaultEnvelope& envelope = *vault.manager().envelope;
  double write_s = 0, read_s = 0, release_s = 0, ref_s = 0;
  for (auto _ : state) {
    const auto target = vault.temp_root() / "backup.tmbl";
    auto start = Clock::now();
    if (auto ok = write_backup_archive_file(target, envelope); !ok) die("backup", ok.error());
    write_s += seconds_since(start);
    start = Clock::now();
    {
      auto read = open_backup_file(target, vault.manager().storage);
      if (!read) die("read backup", read.error());
      read_s += seconds_since(start);
      start = Clock::now();
    }  // the extracted files are removed here: timed apart, as the copy's removal is not timed
    release_s += seconds_since(start);
    state.PauseTiming();
    std::filesystem::remove(target);
    ref_s += copy_reference_seconds(vault.dir(), vault.temp_root() / "copy");
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["attachment_mb"] = static_cast<double>(total >> 20);
  state.counters["write_ms"] = write_s / n * 1e3;
  state.counters["verified_read_ms"] = read_s / n * 1e3;
  state.counters["release_ms"] = release_s / n * 1e3;
  state.counters["copy_file_range_ms"] = ref_s / n * 1e3;
  state.counters["ratio_write"] = write_s / ref_s;
  state.counters["ratio_read"] = read_s / ref_s;
}
BENCHMARK(BM_BackupWriteAndVerifiedRead)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamberlyn::vault::bench

BENCHMARK_MAIN();
