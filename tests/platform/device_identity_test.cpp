#include "platform/device_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/crypto.h"

namespace tamberlyn::platform {
namespace {

class DeviceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tmbl-devid-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write_machine_id(const std::string& text) {
    auto path = dir_ / "machine-id";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
};

// The same rule computed by Python's hmac and uuid modules.
std::string python_device_id(const std::string& machine_id) {
  const char* python = std::getenv("TAMBERLYN_PYTHON");
  std::string cmd = std::string(python != nullptr ? python : "/usr/bin/python3") +
                    " -c 'import hmac, hashlib, uuid, sys\n"
                    "d = bytearray(hmac.new(sys.argv[1].encode(), "
                    "b\"com.wendrop.tamberlyn/device-id/v1\", hashlib.sha256).digest()[:16])\n"
                    "d[6] = (d[6] & 0x0f) | 0x40\n"
                    "d[8] = (d[8] & 0x3f) | 0x80\n"
                    "print(uuid.UUID(bytes=bytes(d)))' " +
                    machine_id;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::array<char, 128> buffer{};
  std::string out;
  while (fgets(buffer.data(), buffer.size(), p) != nullptr) out += buffer.data();
  pclose(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(DeviceIdentityTest, DerivedFromMachineIdAsPythonComputesIt) {
  const std::string machine_id = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  auto id = device_identity({write_machine_id(machine_id + "\n"), dir_ / "data"});
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(id->to_string(), python_device_id(machine_id));
  EXPECT_EQ(id->version(), 4u);
  EXPECT_EQ(id->bytes[8] & 0xC0, 0x80);
  // Stable, and the same without the line end; nothing is kept on disk.
  auto again = device_identity({write_machine_id(machine_id), dir_ / "data"});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *id);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
  auto other = device_identity({write_machine_id("00000000000000000000000000000001"), dir_});
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *id);
}

TEST_F(DeviceIdentityTest, FallbackIsKeptInDeviceIdFile) {
  struct Case {
    const char* name;
    std::optional<std::string> machine_id;  // none: no file
  } cases[] = {{"missing", std::nullopt}, {"empty", ""}, {"uninitialized", "uninitialized\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = dir_ / c.name / "com.wendrop.tamberlyn";
    auto machine = c.machine_id ? write_machine_id(*c.machine_id) : dir_ / "no-such-file";
    mode_t old = umask(022);
    auto first = device_identity({machine, data});
    umask(old);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->version(), 4u);
    struct stat st {};
    ASSERT_EQ(lstat((data / "device-id").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(data / "device-id"), first->to_string() + "\n");
    auto second = device_identity({machine, data});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
  }
}

TEST_F(DeviceIdentityTest, DamagedDeviceIdFileIsReplaced) {
  auto data = dir_ / "data";
  std::filesystem::create_directories(data);
  std::ofstream(data / "device-id") << "not a uuid";
  auto id = device_identity({dir_ / "no-such-file", data});
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(read_file(data / "device-id"), id->to_string() + "\n");
}

TEST_F(DeviceIdentityTest, RacingFirstStartsAgree) {
  auto data = dir_ / "data";
  constexpr int kProcesses = 6;
  int pipes[kProcesses][2];
  pid_t pids[kProcesses];
  for (int i = 0; i < kProcesses; ++i) {
    ASSERT_EQ(pipe(pipes[i]), 0);
    pids[i] = fork();
    if (pids[i] == 0) {
      auto id = device_identity({dir_ / "no-such-file", data});
      std::string text = id ? id->to_string() : "error";
      _exit(write(pipes[i][1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                              : 1);
    }
    close(pipes[i][1]);
  }
  std::set<std::string> seen;
  for (int i = 0; i < kProcesses; ++i) {
    char buffer[64] = {};
    ssize_t n = read(pipes[i][0], buffer, sizeof buffer);
    close(pipes[i][0]);
    int status = 0;
    waitpid(pids[i], &status, 0);
    ASSERT_GT(n, 0);
    seen.insert(std::string(buffer, static_cast<std::size_t>(n)));
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(*seen.begin() + "\n", read_file(data / "device-id"));
}

}  // namespace
}  // namespace tamberlyn::platform
