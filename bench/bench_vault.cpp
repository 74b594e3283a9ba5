// Vault benchmarks: unlock, save, the security journal's append, the audit chain's check and the
// peak memory of an unlock. Each figure is reported next to a physical reference measured in the
// same run (Argon2id, XChaCha20-Poly1305 with write and fsync, HMAC-SHA-256), and as their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

#include "bench_support.h"
#include "common/heap_start.h"
#include "common/json.h"
#include "common/time.h"
#include "vault/manager/search.h"
#include "vault/manager/security_journal.h"
#include "vault/manager/unlock.h"
#include "vault/model/audit.h"
#include "vault/model/audit_log.h"
#include "vault/model/decode.h"
#include "vault/model/validate.h"

namespace tamberlyn::vault::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Vaults are built once per size: creating one runs Argon2id and writes the files.
BenchVault& fields_vault(std::size_t fields) {
  static std::map<std::size_t, std::unique_ptr<BenchVault>> vaults;
  auto& slot = vaults[fields];
  if (!slot) slot = std::make_unique<BenchVault>(document_with_fields(fields));
  return *slot;
}

BenchVault& large_vault() {
  static std::unique_ptr<BenchVault> vault =
      std::make_unique<BenchVault>(document_with_attachments(40u << 20, 4));
  return *vault;
}

// Unlock by password: read vault.tmbl, Argon2id, unwrap, decrypt, parse, decode, verify the audit
// chain, validate, check attachment files and the rollback anchor. Reference: one Argon2id run
// with the vault's parameters.
void BM_Unlock(benchmark::State& state) {
  BenchVault& vault = fields_vault(static_cast<std::size_t>(state.range(0)));
  VaultManager& manager = vault.manager();
  const KdfParams kdf = manager.envelope->kdf;
  double unlock_s = 0, kdf_s = 0;
  // Argon2id's own time varies from run to run on a shared host by more than the rest of the
  // unlock takes, so each unlock is also divided by the Argon2id run right after it.
  std::vector<double> ratios;
  for (auto _ : state) {
    auto start = Clock::now();
    vault.open_session();
    const double unlock = seconds_since(start);
    state.PauseTiming();
    end_vault_session(manager);
    const double argon = argon2id_seconds(kdf);
    unlock_s += unlock;
    kdf_s += argon;
    ratios.push_back(unlock / argon);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["unlock_ms"] = unlock_s / n * 1e3;
  state.counters["argon2id_ms"] = kdf_s / n * 1e3;
  state.counters["ratio"] = unlock_s / kdf_s;
  std::sort(ratios.begin(), ratios.end());
  state.counters["pair_ratio_min"] = ratios.front();
  state.counters["pair_ratio_median"] = ratios[ratios.size() / 2];
  state.counters["file_bytes"] = static_cast<double>(vault.vault_file_bytes());
}
BENCHMARK(BM_Unlock)->Arg(1000)->Arg(10000)->Iterations(11)->Unit(benchmark::kMillisecond);

// The product's whole unlock, unlock_vault_with_password: the above plus the throttle, the
// journal, the unlock's audit entry and the save that installs the session.
void BM_UnlockFull(benchmark::State& state) {
  BenchVault& vault = fields_vault(static_cast<std::size_t>(state.range(0)));
  VaultManager& manager = vault.manager();
  const KdfParams kdf = manager.envelope->kdf;
  double unlock_s = 0, kdf_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    end_vault_session(manager);
    state.ResumeTiming();
    auto start = Clock::now();
    if (auto ok = unlock_vault_with_password(manager, SecretBytes(as_bytes(kPassword))); !ok) {
      die("unlock", ok.error());
    }
    unlock_s += seconds_since(start);
    state.PauseTiming();
    kdf_s += argon2id_seconds(kdf);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["unlock_ms"] = unlock_s / n * 1e3;
  state.counters["argon2id_ms"] = kdf_s / n * 1e3;
  state.counters["ratio"] = unlock_s / kdf_s;
}
BENCHMARK(BM_UnlockFull)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Where the unlock's time goes beyond Argon2id: the file read and envelope parse, the base64
// decoding of the body, its decryption, json::parse, the document reader and the rest of
// open_vault_body (audit chain, validation, attachment checks) under the known root key.
void BM_UnlockStages(benchmark::State& state) {
  BenchVault& vault = fields_vault(static_cast<std::size_t>(state.range(0)));
  VaultManager& manager = vault.manager();
  if (!manager.session) vault.open_session();
  const Key32 root_key(manager.session->root_key.span());
  double read_s = 0, b64_s = 0, decrypt_s = 0, parse_s = 0, decode_s = 0, open_s = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto envelope = read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
    if (!envelope) die("read", envelope.error());
    read_s += seconds_since(start);
    start = Clock::now();
    auto ciphertext = decode_vault_base64(envelope->body_ciphertext);
    b64_s += seconds_since(start);
    auto body_key = derive_vault_subkey(root_key.span(), envelope->vault_id, kBodyKeyLabel);
    auto nonce = decode_base64_24(envelope->body_nonce);
    const auto aad = build_body_aad(envelope->vault_id);
    SecretBytes body(ciphertext->size() - 16);
    start = Clock::now();
    if (!crypto::xchacha20poly1305_decrypt(body_key->span(), *nonce, aad, *ciphertext,
                                           body.span())) {
      std::abort();
    }
    decrypt_s += seconds_since(start);
    start = Clock::now();
    auto value = json::parse(std::span<const std::uint8_t>(body.data(), body.size()));
    parse_s += seconds_since(start);
    if (!value) std::abort();
    start = Clock::now();
    auto decoded = decode_vault_body(body.span());
    decode_s += seconds_since(start);  // parse again, upgrade, read the document
    if (!decoded) die("decode", decoded.error());
    drop_vault_document(decoded->document);
    start = Clock::now();
    auto session =
        open_vault_body(*envelope, root_key.span(), manager.kdf_policy, AttachmentFileCheck::Check);
    open_s += seconds_since(start);
    if (!session) die("open body", session.error());
    release_vault_session(*session);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_envelope_ms"] = read_s / n * 1e3;
  state.counters["base64_ms"] = b64_s / n * 1e3;
  state.counters["decrypt_ms"] = decrypt_s / n * 1e3;
  state.counters["json_parse_ms"] = parse_s / n * 1e3;
  state.counters["decode_body_ms"] = decode_s / n * 1e3;
  state.counters["open_body_ms"] = open_s / n * 1e3;
}
BENCHMARK(BM_UnlockStages)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Save of one changed field, broken into its steps, against XChaCha20-Poly1305 over the body's
// bytes plus one write and fsync of as many bytes.
void run_save(benchmark::State& state, BenchVault& vault) {
  VaultManager& manager = vault.manager();
  if (!manager.session) vault.open_session();
  // A session the product opened has its search index, which each save brings up to date;
  // open_session leaves it out.
  if (manager.search_index.empty()) {
    manager.search_index = build_search_index(manager.session->document.records);
  }
  double clone_s = 0, json_s = 0, encrypt_s = 0, files_s = 0, anchor_s = 0, save_s = 0, ref_s = 0;
  double check_s = 0, index_s = 0, release_s = 0;
  std::size_t body_bytes = 0;
  for (auto _ : state) {
    // The whole save, as a change runs it.
    auto start = Clock::now();
    VaultSession working = clone_vault_session(*manager.session);
    SecretField& field = working.document.records.front().fields.front();
    field.value = bytes_of("rotated-" + Uuid::v4().to_string());
    field.revision = Uuid::v4();
    if (auto saved = save_unlocked_vault(manager, std::move(working)); !saved) {
      die("save", saved.error());
    }
    save_s += seconds_since(start);

    // The same steps one by one (not part of the save's time).
    state.PauseTiming();
    start = Clock::now();
    VaultSession copy = clone_vault_session(*manager.session);
    clone_s += seconds_since(start);
    VaultSessionRelease release(copy);
    start = Clock::now();
    if (auto ok = check_vault_document(copy.document); !ok) die("check", ok.error());
    check_s += seconds_since(start);
    {
      SearchIndex index = build_search_index(manager.session->document.records);
      start = Clock::now();
      update_search_index(index, manager.session->document.records, copy.document.records);
      index_s += seconds_since(start);
      drop_search_index_entries(index);
    }
    {
      // The save releases the session it replaces.
      VaultSession dropped = clone_vault_session(copy);
      start = Clock::now();
      release_vault_session(dropped);
      release_s += seconds_since(start);
    }
    start = Clock::now();
    SecretString body = write_vault_document_json(copy.document);
    json_s += seconds_since(start);
    body_bytes = body.size();
    VaultEnvelope envelope = *manager.envelope;
    start = Clock::now();
    if (auto ok = encrypt_vault_body(envelope, copy, manager.storage.dir); !ok) {
      die("encrypt", ok.error());
    }
    encrypt_s += seconds_since(start);
    start = Clock::now();
    if (auto ok = write_vault_files(manager.storage, envelope); !ok) die("write", ok.error());
    files_s += seconds_since(start);
    // Put the session's own file back so the next save sees what it expects.
    if (auto ok = write_vault_files(manager.storage, *manager.envelope); !ok) {
      die("write back", ok.error());
    }
    start = Clock::now();
    if (auto ok = manager.anchor_store->store(
            rollback_anchor_state(manager.envelope->vault_id, manager.session->document));
        !ok) {
      die("anchor", ok.error());
    }
    anchor_s += seconds_since(start);
    ref_s += xchacha_seconds(body_bytes) + write_fsync_seconds(vault.temp_root(), body_bytes);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = save_s / n * 1e3;
  state.counters["clone_ms"] = clone_s / n * 1e3;
  state.counters["json_ms"] = json_s / n * 1e3;
  state.counters["encrypt_ms"] = encrypt_s / n * 1e3;  // includes its own JSON writing
  state.counters["write_fsync_ms"] = files_s / n * 1e3;
  state.counters["anchor_ms"] = anchor_s / n * 1e3;
  state.counters["check_ms"] = check_s / n * 1e3;
  state.counters["index_ms"] = index_s / n * 1e3;
  state.counters["release_ms"] = release_s / n * 1e3;
  state.counters["reference_ms"] = ref_s / n * 1e3;
  state.counters["ratio"] = save_s / ref_s;
  state.counters["body_bytes"] = static_cast<double>(body_bytes);
}

void BM_SaveOneField(benchmark::State& state) {
  run_save(state, fields_vault(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_SaveOneField)->Arg(1000)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SaveOneField40MB(benchmark::State& state) { run_save(state, large_vault()); }
BENCHMARK(BM_SaveOneField40MB)->Iterations(10)->Unit(benchmark::kMillisecond);

// One append to a journal holding 2,047 events (the file written, fsynced and anchored), against
// one write and fsync of the journal file's size.
void BM_JournalAppend(benchmark::State& state) {
  TempDir tmp;
  auto keychain = std::make_shared<test::MemoryKeychain>();
  auto journal = open_security_journal(tmp.path(), keychain);
  if (!journal) die("open journal", journal.error());
  double append_s = 0, ref_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Back to 2,047 held events: a fresh journal filled again when an append has folded.
    while (journal->events().size() < 2047) {
      if (auto ok = append_security_journal_event(*journal, "unlock-attempt", "failed"); !ok) {
        die("fill journal", ok.error());
      }
    }
    state.ResumeTiming();
    auto start = Clock::now();
    if (auto ok = append_security_journal_event(*journal, "unlock-attempt", "failed"); !ok) {
      die("append", ok.error());
    }
    append_s += seconds_since(start);
    state.PauseTiming();
    const auto bytes = std::filesystem::file_size(tmp.path() / kSecurityJournalFileName);
    ref_s += write_fsync_seconds(tmp.path(), bytes);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["append_ms"] = append_s / n * 1e3;
  state.counters["reference_ms"] = ref_s / n * 1e3;
  state.counters["ratio"] = append_s / ref_s;
}
BENCHMARK(BM_JournalAppend)->Iterations(3)->Unit(benchmark::kMillisecond);

// The audit chain check of 1,024 entries, against 1,024 HMAC-SHA-256 runs over inputs of the
// entries' size.
void BM_AuditVerify(benchmark::State& state) {
  VaultDocument document;
  crypto::random_bytes(document.audit_key.span());
  ManualWallClock clock;
  clock.set_ms(1'760'000'000'000);
  for (int i = 0; i < 1024; ++i) {
    if (auto ok = append_audit_event(document, AuditActorKind::Agent, AuditAction::Read,
                                     Uuid::v4().to_string(), "ok", clock);
        !ok) {
      die("append audit", ok.error());
    }
    clock.advance_ms(1000);
  }
  if (document.audit.size() != 1024) std::abort();
  std::vector<std::uint8_t> input(8 + 8 + 14 + 1 + 36 + 2 + 32, 0x11);
  double verify_s = 0, ref_s = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (auto ok = verify_audit_chain(document, document.audit_key.span()); !ok)
      die("verify", ok.error());
    verify_s += seconds_since(start);
    state.PauseTiming();
    start = Clock::now();
    for (int i = 0; i < 1024; ++i) {
      benchmark::DoNotOptimize(crypto::hmac_sha256(document.audit_key.span(), input));
    }
    ref_s += seconds_since(start);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["verify_us"] = verify_s / n * 1e6;
  state.counters["reference_us"] = ref_s / n * 1e6;
  state.counters["ratio"] = verify_s / ref_s;
}
BENCHMARK(BM_AuditVerify)->Iterations(50)->Unit(benchmark::kMicrosecond);

// Peak resident memory of an unlock, measured in a child process started from a fresh exec, as
// the child's own VmHWM (getrusage's ru_maxrss would include the parent's memory: Linux carries
// the old address space's peak across fork and exec). Reported less the peak of a child that
// exits at once, as a multiple of the vault file's size and of the vault's bytes on disk
// (vault.tmbl and attachment files).
double unlock_peak_rss_bytes(const std::filesystem::path& dir) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + exe + "' --tmbl-unlock-child '" + dir.string() + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) std::abort();
  unsigned long long kib = 0;
  const int got = std::fscanf(child, "%llu", &kib);
  if (::pclose(child) != 0 || got != 1) {
    std::fprintf(stderr, "unlock child failed\n");
    std::abort();
  }
  return static_cast<double>(kib) * 1024.0;
}

// The baseline: the child that exits before reading anything.
double idle_peak_rss_bytes() { return unlock_peak_rss_bytes("-"); }

void rss_case(benchmark::State& state, BenchVault& vault) {
  // The child opens the same directory, so the parent's lock must go first.
  const auto dir = vault.dir();
  double peak = 0, idle = 0;
  for (auto _ : state) {
    vault.manager().storage.lock_file.reset();
    peak = unlock_peak_rss_bytes(dir);
    idle = idle_peak_rss_bytes();
    vault.open_manager();
  }
  const double file = static_cast<double>(vault.vault_file_bytes());
  const double total = static_cast<double>(vault.total_bytes());
  state.counters["peak_rss_mb"] = peak / 1048576.0;
  state.counters["idle_rss_mb"] = idle / 1048576.0;
  state.counters["vault_file_mb"] = file / 1048576.0;
  state.counters["on_disk_mb"] = total / 1048576.0;
  state.counters["ratio_file"] = (peak - idle) / file;
  state.counters["ratio_on_disk"] = (peak - idle) / total;
}

void BM_UnlockPeakRss40MB(benchmark::State& state) { rss_case(state, large_vault()); }
BENCHMARK(BM_UnlockPeakRss40MB)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_UnlockPeakRss10000(benchmark::State& state) { rss_case(state, fields_vault(10000)); }
BENCHMARK(BM_UnlockPeakRss10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The child of the memory case: opens the vault in `dir` (keychain-less: the anchor is not
// checked, it lives in the parent's in-memory keychain) and exits.
int unlock_child_body(const char* dir) {
  if (std::string_view(dir) == "-") return 0;
  const std::filesystem::path path(dir);
  auto envelope = read_vault_envelope(path, path / kVaultFileName);
  if (!envelope) return 2;
  auto session = unlock_envelope_with_password(*envelope, as_bytes(kPassword), KdfPolicy{},
                                               AttachmentFileCheck::Check);
  if (!session) return 3;
  release_vault_session(*session);
  return 0;
}

// Runs the child's work, then prints its peak resident memory in KiB.
int unlock_child(const char* dir) {
  const int rc = unlock_child_body(dir);
  if (rc != 0) return rc;
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 4;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) break;
  }
  std::fclose(status);
  std::printf("%llu\n", kib);
  return 0;
}

}  // namespace
}  // namespace tamberlyn::vault::bench

int main(int argc, char** argv) {
  // The heap as the product's executables start with it.
  tamberlyn::start_with_huge_page_heap(argv);
  if (argc == 3 && std::string_view(argv[1]) == "--tmbl-unlock-child") {
    return tamberlyn::vault::bench::unlock_child(argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
