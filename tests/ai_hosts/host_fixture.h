// A private user for the host registrations: a home folder, an application data folder and a
// PATH of one empty folder, all under a temporary directory and set in the environment, so the
// code under test finds only the tools a test puts there. Also the real `claude` and `codex`
// that the test set-up installed from npm, stand-in tools written as shell scripts, and
// Python's json and tomllib to read what was written.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai_hosts/host_files.h"
#include "common/test_helpers.h"
#include "common/uuid.h"
#include "support/refusals.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "vault/model/error.h"

namespace tamberlyn::test {

using namespace tamberlyn::ai_hosts;

inline void write_text(const std::filesystem::path& path, std::string_view text,
                       mode_t mode = 0600) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

inline mode_t mode_of(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The files of a folder, by name; empty when there is no folder.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

template <class T>
::testing::AssertionResult succeeded(const std::expected<T, vault::VaultError>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << vault::debug_vault_error(result.error());
}

// Python reads the file (as `path`), runs `check` and prints "ok".
inline std::string python_check(const std::filesystem::path& file, const std::string& check) {
  const std::string script =
      "import json, sys, tomllib\npath = sys.argv[1]\n" + check + "\nprint('ok', end='')\n";
  const test::ChildResult peer = test::run_child({test::python_path(), "-c", script, file.string()},
                                                 "", {.merge_stderr = true});
  return peer.exit_code == 0 ? peer.out
                             : "exit " + std::to_string(peer.exit_code) + ": " + peer.out;
}

// A native CLI from the npm packages the test set-up installed, or why a test must skip or
// fail without it.
struct NpmCli {
  std::optional<std::filesystem::path> path;
  std::string skip;   // set when the registry could not be reached
  std::string fault;  // set when the set-up did not install what it should have
};

inline NpmCli npm_cli(std::string_view name) {
  const std::filesystem::path dir = TAMBERLYN_TEST_NPM_DIR;
  const std::filesystem::path modules = dir / "node_modules";
#if defined(__aarch64__)
  const std::string claude_pkg = "claude-code-linux-arm64";
  const std::string codex_pkg = "codex-linux-arm64";
  const std::string triple = "aarch64-unknown-linux-musl";
#else
  const std::string claude_pkg = "claude-code-linux-x64";
  const std::string codex_pkg = "codex-linux-x64";
  const std::string triple = "x86_64-unknown-linux-musl";
#endif
  const std::filesystem::path path =
      name == "claude" ? modules / "@anthropic-ai" / claude_pkg / "claude"
                       : modules / "@openai" / codex_pkg / "vendor" / triple / "bin" / "codex";
  NpmCli cli;
  if (std::filesystem::exists(dir / ".unreachable")) {
    cli.skip = "the npm registry could not be reached, so `" + std::string(name) +
               "` from npm is not installed (" + read_text(dir / ".unreachable") + ")";
  } else if (!std::filesystem::exists(dir / ".installed")) {
    cli.fault = "the npm packages of tests/npm are not installed in " + dir.string() +
                " (the ctest set-up test_peers_install runs tests/npm/install)";
  } else if (!std::filesystem::is_regular_file(path)) {
    cli.fault = path.string() + " is missing from the installed npm packages";
  } else {
    cli.path = path;
  }
  return cli;
}

#define TMBL_REQUIRE_NPM_CLI(var, name)                        \
  const auto var##_cli = ::tamberlyn::test::npm_cli(name);     \
  if (!var##_cli.skip.empty()) GTEST_SKIP() << var##_cli.skip; \
  ASSERT_TRUE(var##_cli.path) << var##_cli.fault;              \
  const std::filesystem::path var = *var##_cli.path

// Members are public so that tables of set-up steps can reach them.
class HostTest : public ::testing::Test {
 public:
  // For the real tools from npm: they run as long as they need, since node starts slowly on a
  // loaded machine, and the deadline has tests of its own with stand-ins.
  static HostOptions unhurried() {
    HostOptions options;
    options.tool_deadline = std::chrono::hours(1);
    return options;
  }

  void SetUp() override {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(data_dir());
    std::filesystem::permissions(data_dir(), std::filesystem::perms::owner_all);
    env_.set("HOME", home().string());
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
    env_.set("PATH", bin().string());
    env_.unset("XDG_CONFIG_HOME");
    env_.unset("CLAUDE_CONFIG_DIR");
    env_.unset("CODEX_HOME");
  }

  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path bin() const { return tmp_.path() / "bin"; }
  std::filesystem::path data_dir() const { return tmp_.path() / "data" / "com.wendrop.tamberlyn"; }
  std::filesystem::path bridge() const { return data_dir() / "ai-bridge" / "tamberlyn-mcp"; }
  const std::filesystem::path& tmp() const { return tmp_.path(); }
  ScopedEnv& env() { return env_; }

  // Puts `target` on the PATH as `name`.
  void put_on_path(const std::string& name, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, bin() / name);
  }

  // A stand-in tool on the PATH: a shell script that appends its arguments, its working folder
  // and the variables the registrations set to `log` (one line per run), then runs `body`.
  std::filesystem::path fake_tool(const std::string& name, const std::string& body) {
    const std::filesystem::path script = tmp() / ("fake-" + name);
    write_text(script,
               "#!/bin/sh\n"
               "printf '%s|%s|%s|%s|%s\\n' \"$*\" \"$(/bin/pwd)\" \"$DISABLE_AUTOUPDATER\" "
               "\"$CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC\" \"$CODEX_HOME\" >> " +
                   tool_log(name).string() + "\n" + body + "\n",
               0755);
    put_on_path(name, script);
    return script;
  }
  std::filesystem::path tool_log(const std::string& name) const {
    return tmp() / ("fake-" + name + ".log");
  }
  std::vector<std::string> tool_runs(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(tool_log(name)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  const Uuid id_ = *Uuid::parse("0e4f9f5c-4a28-4c51-9a5c-5c9a0d4d1d7b");
  const Uuid other_id_ = *Uuid::parse("6a0d1f4e-93b2-4c8e-8d6e-2f6b0c9a7e31");

 private:
  test::TempDir tmp_;
  ScopedEnv env_;
};

}  // namespace tamberlyn::test
