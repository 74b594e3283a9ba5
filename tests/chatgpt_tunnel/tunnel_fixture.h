// The tunnel tests' world: a release archive made by Python's zipfile around a stand-in client
// (stand_in_client.py, which behaves on the outside as the real client does), a local HTTPS
// download site (tunnel_site.py, with certificates from the send tests' maker), a private data
// directory, a private HOME for the client, the in-memory keychain and a release that pins the
// archive the test made.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chatgpt_tunnel/private_path.h"
#include "chatgpt_tunnel/release.h"
#include "common/base64.h"
#include "common/test_helpers.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace tamberlyn::tunnel_test {

namespace fsys = std::filesystem;
using namespace tamberlyn::chatgpt_tunnel;

// Empty when the file cannot be read. A /proc file of a process that ends between the open and
// the read fails with ESRCH, which libstdc++'s filebuf throws whatever the stream's mask says:
// for a test scanning /proc on a busy machine that is a process gone, not an error.
inline std::string read_file_text(const fsys::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

inline void write_file_text(const fsys::path& path, std::string_view text, mode_t mode = 0600) {
  fsys::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ::chmod(path.c_str(), mode);
}

inline mode_t file_mode(const fsys::path& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string tests_dir() { return std::string(TAMBERLYN_SOURCE_DIR) + "/tests"; }

// Polls `done` every 10 ms for up to `limit`.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(8'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Gone, or a zombie nobody here waits for.
inline bool process_gone(pid_t pid) {
  return wait_until([pid] {
    const std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() ||
           (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
  });
}

// The processes, zombies left out, whose PID namespace is `ns` ("pid:[N]").
inline std::vector<pid_t> processes_in_namespace(const std::string& ns) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (fsys::read_symlink(e.path() / "ns" / "pid", link_ec).string() != ns) continue;
    const pid_t pid = std::stoi(name);
    const std::string stat = read_file_text(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z') continue;
    out.push_back(pid);
  }
  return out;
}

struct ZipItem {
  std::string name;
  std::string content;
  bool deflate = true;
};

// The archive Python's zipfile writes for `items`, in their order.
inline std::vector<std::uint8_t> make_zip(const std::vector<ZipItem>& items) {
  test::TempDir dir;
  nlohmann::json spec;
  spec["out"] = (dir.path() / "a.zip").string();
  spec["entries"] = nlohmann::json::array();
  for (const ZipItem& item : items) {
    spec["entries"].push_back({{"name", item.name},
                               {"b64", base64_encode(bytes_of(item.content), Base64Variant::Standard)},
                               {"deflate", item.deflate}});
  }
  const test::ChildResult made = test::run_child(
      {test::python_path(), tests_dir() + "/chatgpt_tunnel/tunnel_site.py", "zip"}, spec.dump(),
      {.merge_stderr = true});
  if (made.exit_code != 0) return {};
  const std::string text = read_file_text(dir.path() / "a.zip");
  return {text.begin(), text.end()};
}

inline std::string stand_in_client() {
  return read_file_text(tests_dir() + "/chatgpt_tunnel/stand_in_client.py");
}

inline constexpr std::string_view kVersion = "v0.0.14";
inline constexpr std::string_view kLicencesName = "tunnel-client-runtime-v0.0.14-linux-amd64-licenses.txt";

// The entries of a good release: the stand-in client and the three licence files.
inline std::vector<ZipItem> release_items(const std::string& client = stand_in_client()) {
  return {{"tunnel-client-runtime", client},
          {"LICENSE", "Licensed for the tests.\n"},
          {"NOTICE", "Notice for the tests.\n"},
          {std::string(kLicencesName), "Third-party licences.\n"}};
}

// The download site in a child process, serving `dir`/site over HTTPS on localhost.
class TunnelSite {
 public:
  TunnelSite() {
    const std::vector<std::string> certs = {
        test::python_path(), tests_dir() + "/relay/send/https_echo_server.py", "certs",
        dir_.path().string(), "localhost"};
    if (test::run_child(certs, "").exit_code != 0) return;
    fsys::create_directories(dir_.path() / "site");
    std::vector<std::string> argv = {test::python_path(),
                                     tests_dir() + "/chatgpt_tunnel/tunnel_site.py", "serve",
                                     dir_.path().string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    if (test::wait_for_child_file(pid_, dir_.path() / "port")) {
      port_ = std::stoi(read_file_text(dir_.path() / "port"));
    }
  }
  ~TunnelSite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  TunnelSite(const TunnelSite&) = delete;
  TunnelSite& operator=(const TunnelSite&) = delete;

  bool ready() const { return port_ != 0; }
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }
  std::string ca_pem() const { return read_file_text(dir_.path() / "ca.pem"); }

  void put(std::string_view path, std::span<const std::uint8_t> body) {
    write_file_text(site(path), std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }
  void option(std::string_view path, std::string_view suffix, std::string_view value) {
    write_file_text(site(path).string() + std::string(suffix), value);
  }
  void clear_option(std::string_view path, std::string_view suffix) {
    fsys::remove(site(path).string() + std::string(suffix));
  }
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::istringstream lines(read_file_text(dir_.path() / "requests.log"));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  }

 private:
  fsys::path site(std::string_view path) const {
    return dir_.path() / "site" / std::string(path.substr(1));
  }
  test::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

inline constexpr std::string_view kDownloadPath =
    "/openai/tunnel-client/releases/download/v0.0.14/tunnel-client-runtime-v0.0.14-linux-amd64.zip";

// A private data directory and HOME, the keychain, and a release pinning `archive`.
class TunnelWorld {
 public:
  TunnelWorld() {
    fsys::create_directories(data_dir());
    ::chmod(data_dir().c_str(), 0700);
    fsys::create_directories(home());
  }

  fsys::path data_dir() const { return tmp_.path() / "data"; }
  fsys::path home() const { return tmp_.path() / "home"; }
  fsys::path runtime_dir() const { return data_dir() / "chatgpt-tunnel"; }
  fsys::path executable() const { return runtime_dir() / "v0.0.14-tunnel-client-runtime"; }
  fsys::path bridge() const { return data_dir() / "ai-bridge" / "tamberlyn-mcp"; }
  const fsys::path& tmp() const { return tmp_.path(); }
  test::MemoryKeychain& keychain() { return keychain_; }

  // The release of `archive`, downloaded from `origin`; the executable digest is that of `client`.
  TunnelRelease release(std::string_view origin, std::span<const std::uint8_t> archive,
                        std::string_view client, std::string ca_pem) const {
    TunnelRelease r;
    r.download_base = std::string(origin) + "/openai/tunnel-client/releases/download";
    r.asset_host = "assets.invalid";
    r.version = std::string(kVersion);
    r.platform = "linux-amd64";
    r.archive_sha256 = sha256_hex(archive);
    r.executable_sha256 = sha256_hex(bytes_of(client));
    r.licence_files = {"LICENSE", "NOTICE", std::string(kLicencesName)};
    r.api_origin = "https://api.invalid";
    r.ca_pem = std::move(ca_pem);
    return r;
  }

  TunnelEnvironment environment(TunnelRelease release) {
    TunnelEnvironment e;
    e.release = std::move(release);
    const fsys::path bridge_path = bridge();
    e.bridge_executable_path = [bridge_path]() -> std::expected<fsys::path, vault::VaultError> {
      return bridge_path;
    };
    e.install_bridge = [this, bridge_path]() -> std::expected<fsys::path, vault::VaultError> {
      ++bridge_installs;
      if (fail_bridge) return std::unexpected(vault::VaultError::invalid_input("bridge"));
      write_file_text(bridge_path, "#!/bin/sh\n", 0700);
      return bridge_path;
    };
    e.keychain = &keychain_;
    e.poll_interval = std::chrono::milliseconds(40);
    return e;
  }

  // Installs `client` directly as the installed executable, private and executable.
  void install_client(std::string_view client) {
    fsys::create_directories(runtime_dir());
    ::chmod(runtime_dir().c_str(), 0700);
    write_file_text(executable(), client, 0700);
  }

  bool fail_bridge = false;
  int bridge_installs = 0;

 private:
  test::TempDir tmp_;
  test::MemoryKeychain keychain_;
};

}  // namespace tamberlyn::tunnel_test
