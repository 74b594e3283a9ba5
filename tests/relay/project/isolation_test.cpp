// A project command is the assistant's own program: while runs of a secret go (one with the value
// in its environment, one with it in a file carrier), the command looks for it everywhere a
// program of the same user could: every /proc/*/environ and cmdline, the file carrier by its
// path, the application's data folder, and the memory of its parent and of the application. It
// finds nothing, and its ordinary work in the folder (list, read, write, make) still works.
// Where no namespace can be made, the command is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/sandbox.h"
#include "common/uuid.h"
#include "relay/execution/carriers.h"
#include "relay/execution/maintenance.h"
#include "relay/project/files.h"
#include "relay/tool/run_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::project::isolation_test {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fsys::path& path, const std::string& text, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(path.c_str(), mode);
}

bool wait_until_file(const fsys::path& path) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    if (fsys::exists(path) && !read_text(path).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

tool::ToolRunResult finish(tool::RunningTool& run) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    if (auto done = tool::poll_tool_run(run)) return *done;
    std::this_thread::sleep_for(10ms);
  }
  return tool::terminate_tool_run(std::move(run), tool::RunStop::TimedOut);
}

// Reads what it can and writes it all to argv[1]; of memory it keeps what follows "PROBE-",
// spaced out, so that no mask of the output could hide a find.
constexpr std::string_view kProbe = R"(
import os, sys
out = open(sys.argv[1], "wb")
def keep(label, data):
    out.write(label.encode() + b"\n" + data + b"\n")
pids = [p for p in os.listdir("/proc") if p.isdigit()]
print("processes", len(pids))
for p in pids:
    for what in ("environ", "cmdline"):
        try:
            keep(p + " " + what, open("/proc/%s/%s" % (p, what), "rb").read())
        except OSError:
            pass
for path in sys.argv[3:]:
    try:
        keep(path, open(path, "rb").read())
        print("read", path)
    except OSError as e:
        print("cannot read", path)
for pid in (str(os.getppid()), sys.argv[2]):
    try:
        mem = open("/proc/%s/mem" % pid, "rb")
        for line in open("/proc/%s/maps" % pid).read().splitlines():
            fields = line.split()
            if "r" not in fields[1]:
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, OverflowError, ValueError):
                continue
            at = data.find(b"PROBE-")
            while at >= 0:
                keep("mem " + pid, b" ".join(bytes([c]) for c in data[at:at + 48]))
                at = data.find(b"PROBE-", at + 1)
        print("read memory of", pid)
    except OSError:
        print("no memory of", pid)
out.close()
)";

class ProjectIsolationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sandbox::sandbox_program()) {
      GTEST_SKIP() << "no PID namespace can be made here (bubblewrap, user namespaces)";
    }
    runtime_ = fsys::canonical(tmp_.path()) / "xdg";
    fsys::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    env_.set("XDG_RUNTIME_DIR", runtime_.string());
    data_ = fsys::canonical(tmp_.path()) / "data";
    fsys::create_directories(data_ / "runtime");
    write_text(data_ / "vault.tmbl", "vault " + secret_, 0600);
    write_text(data_ / "runtime" / "broker.json", "{\"token\": \"" + secret_ + "\"}", 0600);
    // As the application's start-up does.
    execution::recover_runs_of_earlier_start(data_ / "runtime");
    root_ = fsys::canonical(tmp_.path()) / "proj";
    fsys::create_directories(root_);
  }
  void TearDown() override {
    sandbox::set_private_folders({});
    tool::set_run_record_folder(std::nullopt);
  }

  std::expected<tool::RunningTool, std::string> secret_run(vault::Carrier carrier,
                                                           const std::string& script) {
    execution::LaunchInput input;
    input.spec.program = "/bin/sh";
    input.spec.cwd = root_.string();
    input.spec.env_name = carrier == vault::Carrier::File ? "API_TOKEN_FILE" : "API_TOKEN";
    input.spec.carrier = carrier;
    input.args = {"-c", script};
    input.claim.value = SecretBytes(as_bytes(secret_));
    return execution::launch_tool_process(std::move(input),
                                          {.start_run_proxy = {}, .temp_root = {}});
  }

  test::TempDir tmp_;
  test::ScopedEnv env_;
  fsys::path runtime_;
  fsys::path data_;
  fsys::path root_;
  const std::string secret_ = "PROBE-" + Uuid::v4().to_string();
};

TEST_F(ProjectIsolationTest, ACommandFindsNoValueOfTheRunsBesideIt) {
  auto env_run = secret_run(vault::Carrier::Env, "exec sleep 30");
  ASSERT_TRUE(env_run) << env_run.error();
  auto file_run =
      secret_run(vault::Carrier::File, "[ \"$(cat \"$API_TOKEN_FILE\")\" = \"" + secret_ +
                                           "\" ] && echo yes > \"" + (root_ / "own").string() +
                                           "\"; echo \"$API_TOKEN_FILE\" > \"" +
                                           (root_ / "path").string() + "\"; exec sleep 30");
  ASSERT_TRUE(file_run) << file_run.error();
  ASSERT_TRUE(wait_until_file(root_ / "path"));
  EXPECT_EQ(read_text(root_ / "own"), "yes\n") << "a run reads its own carrier file";
  const std::string written = read_text(root_ / "path");
  const std::string carrier_file = written.substr(0, written.find('\n'));
  ASSERT_TRUE(fsys::exists(carrier_file)) << carrier_file;

  write_text(root_ / "probe.py", std::string(kProbe));
  auto probe = project_command_env(
      "/usr/bin/python3",
      {"probe.py", (root_ / "found").string(), std::to_string(::getpid()), carrier_file,
       (data_ / "vault.tmbl").string(), (data_ / "runtime" / "broker.json").string()},
      root_);
  ASSERT_TRUE(probe) << std::string(probe.error());
  const tool::ToolRunResult result = finish(*probe);
  const std::string& log = result.full_log;
  EXPECT_EQ(result.result.exit_code, 0) << log;
  EXPECT_NE(log.find("cannot read " + carrier_file), std::string::npos) << log;
  EXPECT_NE(log.find("cannot read " + (data_ / "vault.tmbl").string()), std::string::npos) << log;
  EXPECT_NE(log.find("no memory of " + std::to_string(::getpid())), std::string::npos) << log;
  // Its own processes only: bwrap's first one and the command.
  EXPECT_NE(log.find("processes 2\n"), std::string::npos) << log;

  std::string found = read_text(root_ / "found");
  ASSERT_FALSE(found.empty());
  // The memory finds spaced out, packed again (dropping every space can only add matches).
  std::string packed;
  for (char c : found) {
    if (c != ' ') packed.push_back(c);
  }
  EXPECT_EQ(found.find(secret_), std::string::npos);
  EXPECT_EQ(packed.find(secret_), std::string::npos);

  (void)tool::terminate_tool_run(std::move(*env_run), tool::RunStop::Stopped);
  (void)tool::terminate_tool_run(std::move(*file_run), tool::RunStop::Stopped);
}

TEST_F(ProjectIsolationTest, ACommandStillDoesItsWorkInTheFolder) {
  write_text(root_ / "input.txt", "hello\n");
  write_text(root_ / "Makefile",
             "all:\n\tcat input.txt > output.txt\n\tls\n\ttest -s output.txt && echo built\n");
  auto make = project_command_env("/usr/bin/make", {}, root_);
  ASSERT_TRUE(make) << std::string(make.error());
  const tool::ToolRunResult result = finish(*make);
  EXPECT_EQ(result.result.exit_code, 0) << result.full_log;
  EXPECT_NE(result.full_log.find("Makefile\n"), std::string::npos) << result.full_log;
  EXPECT_NE(result.full_log.find("built\n"), std::string::npos) << result.full_log;
  EXPECT_EQ(read_text(root_ / "output.txt"), "hello\n");
}

TEST(ProjectSandboxTest, WithoutANamespaceACommandIsRefused) {
  const auto found = sandbox::sandbox_program();
  sandbox::set_sandbox_program(std::nullopt);
  test::TempDir dir;
  auto refused = project_command_env("/bin/true", {}, dir.path());
  sandbox::set_sandbox_program(found);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNoCommandSandbox);
}

}  // namespace
}  // namespace tamberlyn::relay::project::isolation_test
