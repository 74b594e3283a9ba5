// The send tests' HTTPS peer: tests/relay/send/https_echo_server.py in a child process, with a
// fresh CA and a leaf for its names, logging every request it receives.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_helpers.h"
#include "relay/proxy/address_policy.h"

namespace tamberlyn::relay::send_test {

inline std::string echo_server_script() {
  return std::string(TAMBERLYN_SOURCE_DIR) + "/tests/relay/send/https_echo_server.py";
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes ca.pem, server.pem and server.key for the names into `dir`.
inline bool make_test_certs(const std::filesystem::path& dir,
                            const std::vector<std::string>& names) {
  std::vector<std::string> argv = {test::python_path(), echo_server_script(), "certs",
                                   dir.string()};
  argv.insert(argv.end(), names.begin(), names.end());
  return test::run_child(argv, "").exit_code == 0;
}

class EchoServer {
 public:
  // Serves on each address with one port (0: a free one); certificates already in `dir`
  // unless `names` is given.
  EchoServer(std::filesystem::path dir, std::vector<std::string> addresses, std::uint16_t port,
             const std::vector<std::string>& names = {"echo.test", "localhost"})
      : dir_(std::move(dir)) {
    if (!names.empty() && !make_test_certs(dir_, names)) return;
    std::string joined;
    for (const auto& a : addresses) joined += (joined.empty() ? "" : ",") + a;
    std::vector<std::string> argv = {
        test::python_path(), echo_server_script(), "serve", dir_.string(), joined,
        std::to_string(port)};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    if (test::wait_for_child_file(pid_, dir_ / "port")) {
      port_ = static_cast<std::uint16_t>(std::stoi(read_file(dir_ / "port")));
    }
  }
  ~EchoServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  bool ready() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  std::string ca_pem() const { return read_file(dir_ / "ca.pem"); }

  // Every request received so far, in order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_file(dir_ / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A header of a logged request, by name in any case; empty when missing.
inline std::vector<std::string> logged_header(const nlohmann::json& request,
                                              std::string_view name) {
  std::vector<std::string> out;
  for (const auto& pair : request["headers"]) {
    std::string key = pair[0].get<std::string>();
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) out.push_back(pair[1].get<std::string>());
  }
  return out;
}

}  // namespace tamberlyn::relay::send_test
