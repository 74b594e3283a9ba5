// The updater tests' peers and inputs: key pairs made in the test (never a private key in the
// tree), signed manifests, a trust anchor over the test keys, a local HTTPS release site
// (release_site.py, with a CA of its own from the send tests' certificate maker), release
// archives made by Python's zipfile, and an installed tree laid out like `cmake --install`.
#pragma once

#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/test_helpers.h"
#include "support/temp_dir.h"
#include "updater/check.h"
#include "updater/files.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/settings.h"
#include "updater/state.h"
#include "updater/tree_swap.h"

namespace tamberlyn::updater_test {

namespace fsys = std::filesystem;
using namespace tamberlyn::updater;

struct TestKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static TestKey generate() {
    crypto::ensure_initialized();
    TestKey k;
    crypto::random_bytes(k.seed);
    crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), k.seed.data());
    return k;
  }
  std::string public_b64() const { return base64_encode(public_key, Base64Variant::Standard); }
  std::string seed_hex() const { return crypto::hex_lower(seed); }
  std::array<std::uint8_t, 64> sign(std::string_view message) const {
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr,
                         reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                         secret_key.data());
    return sig;
  }
};

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string read_text(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fsys::path& path, std::string_view text) {
  fsys::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string manifest_payload(std::string_view version, std::string_view sha256,
                                    std::uint64_t archive_bytes,
                                    std::string_view target = kReleaseTarget) {
  return std::string(R"({"product":"Tamberlyn","version":")") + std::string(version) +
         R"(","target":")" + std::string(target) + R"(","sha256":")" + std::string(sha256) +
         R"(","archive_bytes":)" + std::to_string(archive_bytes) + "}";
}

// {"payload", "signature"} over `context` + payload.
inline std::string sign_manifest(const TestKey& key, std::string_view context,
                                 std::string_view payload) {
  const auto sig = key.sign(std::string(context) + std::string(payload));
  return std::string(R"({"payload":")") + base64_encode(bytes_of(payload), Base64Variant::Standard) +
         R"(","signature":")" + base64_encode(sig, Base64Variant::Standard) + "\"}";
}

inline std::string trust_json(const TestKey& manifest_key, const TestKey& bundle_key) {
  return std::string("{\n  \"manifest_public_key\": \"") + manifest_key.public_b64() +
         "\",\n  \"windows_publisher\": null,\n  \"macos_team_id\": null,\n"
         "  \"linux_bundle_key\": \"" + bundle_key.public_b64() + "\"\n}\n";
}

struct TestKeys {
  TestKey manifest = TestKey::generate();
  TestKey bundle = TestKey::generate();

  UpdaterSettings settings() const {
    UpdaterSettings s = built_in_updater_settings();
    s.trust_json = trust_json(manifest, bundle);
    s.site_origin = "https://localhost:1";
    s.connect_timeout = std::chrono::milliseconds(3'000);
    s.request_timeout = std::chrono::milliseconds(10'000);
    return s;
  }
  std::string signed_manifest(std::string_view version, std::string_view archive) const {
    return sign_manifest(manifest, built_in_updater_settings().manifest_context,
                         manifest_payload(version, archive_sha256_hex(bytes_of(archive)),
                                          archive.size()));
  }
};

inline std::string release_site_script() {
  return std::string(TAMBERLYN_SOURCE_DIR) + "/tests/updater/release_site.py";
}

// The release site in a child process, serving `dir`/site.
class ReleaseSite {
 public:
  ReleaseSite() {
    const std::vector<std::string> certs = {
        test::python_path(), std::string(TAMBERLYN_SOURCE_DIR) + "/tests/relay/send/https_echo_server.py",
        "certs", dir_.path().string(), "localhost"};
    if (test::run_child(certs, "").exit_code != 0) return;
    fsys::create_directories(dir_.path() / "site");
    std::vector<std::string> argv = {test::python_path(), release_site_script(), "serve",
                                     dir_.path().string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    if (test::wait_for_child_file(pid_, dir_.path() / "port")) {
      port_ = std::stoi(read_text(dir_.path() / "port"));
    }
  }
  ~ReleaseSite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ReleaseSite(const ReleaseSite&) = delete;
  ReleaseSite& operator=(const ReleaseSite&) = delete;

  bool ready() const { return port_ != 0; }
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }
  std::string ca_pem() const { return read_text(dir_.path() / "ca.pem"); }

  // Serves `body` at the site path (starting with "/").
  void put(std::string_view path, std::string_view body) {
    write_text(dir_.path() / "site" / std::string(path.substr(1)), body);
  }
  void answer_status(std::string_view path, int status) {
    write_text(dir_.path() / "site" / (std::string(path.substr(1)) + ".status"),
               std::to_string(status));
  }
  void declare_length(std::string_view path, std::uint64_t length) {
    write_text(dir_.path() / "site" / (std::string(path.substr(1)) + ".length"),
               std::to_string(length));
  }
  // Nothing published any more.
  void clear() {
    fsys::remove_all(dir_.path() / "site");
    fsys::create_directories(dir_.path() / "site");
  }
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::istringstream lines(read_text(dir_.path() / "requests.log"));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  }

 private:
  test::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// One entry of a release archive, as release_site.py takes it.
struct ArchiveEntry {
  ArchiveEntry(std::string name_in, std::string text_in, unsigned mode_in = 0644,
               std::string kind_in = "file")
      : name(std::move(name_in)), text(std::move(text_in)), mode(mode_in), kind(std::move(kind_in)) {}
  std::string name;
  std::string text;
  unsigned mode = 0644;
  std::string kind = "file";
  std::optional<std::string> signed_text;  // what the signature covers instead of `text`
};

inline std::vector<ArchiveEntry> good_release_entries(std::string_view version = "0.1.55") {
  return {
      {"Tamberlyn/", "", 0755, "dir"},
      {"Tamberlyn/bin/", "", 0755, "dir"},
      {"Tamberlyn/bin/tamberlyn",
       "#!/bin/sh\n[ \"$1\" = --self-test ] && exit 0\necho " + std::string(version) + "\n", 0755},
      {"Tamberlyn/share/applications/com.wendrop.tamberlyn.desktop",
       "[Desktop Entry]\nName=Tamberlyn " + std::string(version) + "\n"},
      {"Tamberlyn/share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png", "png " +
                                                                                std::string(version)},
  };
}

// A ZIP made by Python's zipfile, signed with the bundle key unless `sign` is false.
inline std::string make_release_archive(const TestKeys& keys, const std::vector<ArchiveEntry>& entries,
                                        bool sign = true) {
  test::TempDir dir;
  const fsys::path out = dir.path() / "release.zip";
  nlohmann::json spec;
  spec["out"] = out.string();
  spec["seed"] = keys.bundle.seed_hex();
  const std::string& context = built_in_updater_settings().bundle_context;
  spec["context"] = context;
  spec["sign"] = sign;
  for (const ArchiveEntry& e : entries) {
    nlohmann::json j = {{"name", e.name}, {"text", e.text}, {"mode", e.mode}, {"kind", e.kind}};
    if (e.signed_text) j["signed_text"] = *e.signed_text;
    spec["entries"].push_back(j);
  }
  auto made = test::run_child({test::python_path(), release_site_script(), "release"}, spec.dump(),
                              {.merge_stderr = true});
  if (made.exit_code != 0) return "python failed: " + made.out;
  return read_text(out);
}

// A data directory with `updates`, and an installed tree laid out like `cmake --install`.
struct InstallFixture {
  test::TempDir root;
  TestKeys keys;

  fsys::path prefix() const { return root.path() / "prefix"; }
  fsys::path program() const { return prefix() / kInstalledProgram; }
  fsys::path data_dir() const { return root.path() / "data"; }
  fsys::path updates() const { return data_dir() / "updates"; }

  InstallFixture() {
    write_text(program(), "#!/bin/sh\necho 0.1.54\n");
    fsys::permissions(program(), fsys::perms(0755));
    write_text(prefix() / kInstalledDesktopEntry, "[Desktop Entry]\nName=Tamberlyn 0.1.54\n");
    write_text(prefix() / "share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png", "png 0.1.54");
    write_text(prefix() / "share/other-program.txt", "not ours");
  }

  UpdaterSettings settings() const {
    UpdaterSettings s = keys.settings();
    s.executable = program();
    s.verification_timeout = std::chrono::milliseconds(2'000);
    return s;
  }
  std::shared_ptr<UpdaterState> state() const {
    auto loaded = load_updater_preferences(data_dir(), settings());
    return loaded ? *loaded : nullptr;
  }
  // pending.bin and pending.json as a check would leave them.
  void stage(std::string_view archive, std::string_view version = "0.1.55") const {
    fsys::create_directories(updates());
    write_text(updates() / kPendingArchiveFile, archive);
    write_text(updates() / kPendingManifestFile, keys.signed_manifest(version, archive));
  }
};

inline nlohmann::json python_json_file(const fsys::path& path) {
  auto read = test::run_child(
      {test::python_path(), "-c",
       "import json,sys; print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))))",
       path.string()},
      "");
  if (read.exit_code != 0) return nullptr;
  return nlohmann::json::parse(read.out);
}

}  // namespace tamberlyn::updater_test
