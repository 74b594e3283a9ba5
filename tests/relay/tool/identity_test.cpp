// Executable identity: resolving a run request's program and working directory, the digest of
// the program (against Python's hashlib), the size limit, the approval-time cache and its
// eviction, and detection of a program rewritten after it was measured.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/request_validation.h"
#include "common/crypto.h"
#include "relay/tool/identity.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::tool {
namespace {

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Python's own digest of the file.
std::string hashlib_digest(const std::filesystem::path& path) {
  const char* py = std::getenv("TAMBERLYN_PYTHON");
  const std::string cmd = std::string(py ? py : "/usr/bin/python3") +
                          " -c 'import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],\"rb\")"
                          ".read()).hexdigest())' '" +
                          path.string() + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::array<char, 128> buf{};
  std::string out;
  while (pipe != nullptr && std::fgets(buf.data(), buf.size(), pipe) != nullptr) out += buf.data();
  if (pipe != nullptr) ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Gives the file back the modification time it had, as a careful rewrite would.
void set_mtime(const std::filesystem::path& path, const struct timespec& when) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct timespec mtime_of(const std::filesystem::path& path) {
  struct ::stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

class IdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(dir_.path());
    program_ = root_ / "tool";
    write_file(program_, "#!/bin/sh\necho one\n");
    ::chmod(program_.c_str(), 0755);
  }

  broker::ToolRequest request(std::string program, std::string cwd) const {
    broker::ToolRequest r;
    r.program = std::move(program);
    r.cwd = std::move(cwd);
    r.env_name = "API_TOKEN";
    r.args = {"--flag"};
    return r;
  }

  test::TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path program_;
  ExecutableIdentityCache cache_;
};

TEST_F(IdentityTest, ResolvesCanonicalPathsAndTheProgramsDigest) {
  std::filesystem::create_directory(root_ / "work");
  std::filesystem::create_symlink(program_, root_ / "link");
  auto spec =
      resolve_program_and_cwd(request((root_ / "link").string(), (root_ / "work/.").string()),
                              IdentityRead::Cached, cache_);
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->program, program_.string());
  EXPECT_EQ(spec->cwd, (root_ / "work").string());
  ASSERT_TRUE(spec->script_hash);
  EXPECT_EQ(spec->script_hash->path, program_.string());
  EXPECT_EQ(spec->script_hash->sha256, hashlib_digest(program_));
  EXPECT_EQ(spec->env_name, "API_TOKEN");
  EXPECT_FALSE(spec->publisher);
  EXPECT_FALSE(spec->distro);

  auto run = resolve_run_program(request((root_ / "link").string(), root_.string()), cache_);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->spec.script_hash, spec->script_hash);
  ASSERT_TRUE(run->executable);
  EXPECT_TRUE(run->executable->fd);
  EXPECT_TRUE(run->executable->interpreted);
  EXPECT_EQ(::fcntl(run->executable->fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(IdentityTest, RefusalsCarryTheirMessages) {
  const std::string dir = root_.string();
  write_file(root_ / "file", "x");
  struct Row {
    const char* name;
    broker::ToolRequest req;
    std::string message;
  };
  broker::ToolRequest bad_name = request(program_.string(), dir);
  bad_name.env_name = "bad-name";
  broker::ToolRequest wsl_missing = request((root_ / "missing").string(), dir);
  wsl_missing.distro = "Debian";
  broker::ToolRequest wsl_cwd = request(program_.string(), (root_ / "file").string());
  wsl_cwd.distro = "Debian";
  const Row rows[] = {
      {"relative_program", request("tool", dir), std::string(kExecutableNotFound)},
      {"missing_program", request((root_ / "missing").string(), dir),
       std::string(kExecutableNotFound)},
      {"directory_as_program", request(dir, dir), std::string(kExecutableNotFound)},
      {"file_as_cwd", request(program_.string(), (root_ / "file").string()),
       std::string(kWorkingDirectoryNotFound)},
      {"invalid_env_name", bad_name, std::string(ai::kEnvNameMessage)},
      {"wsl_missing_program", wsl_missing, std::string(kExecutableNotFoundInWsl)},
      {"wsl_file_as_cwd", wsl_cwd, std::string(kWorkingDirectoryNotFoundInWsl)},
  };
  for (const Row& row : rows) {
    auto spec = resolve_program_and_cwd(row.req, IdentityRead::Cached, cache_);
    ASSERT_FALSE(spec) << row.name;
    EXPECT_EQ(spec.error(), row.message) << row.name;
  }
  // The empty program is the validator's own refusal.
  EXPECT_FALSE(resolve_program_and_cwd(request("", dir), IdentityRead::Cached, cache_));

  // A WSL run's paths are checked here; it has no local descriptor to execute.
  broker::ToolRequest wsl = request(program_.string(), dir);
  wsl.distro = "Debian";
  auto resolved = resolve_run_program(wsl, cache_);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->spec.distro, "Debian");
  EXPECT_FALSE(resolved->executable);
}

TEST_F(IdentityTest, SizeLimitAndTheEmptyFile) {
  const auto empty = root_ / "empty";
  write_file(empty, "");
  auto id = read_executable_identity(empty.string(), IdentityRead::Fresh, cache_);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Sparse files: no disk is used.
  const auto limit = root_ / "limit";
  write_file(limit, "");
  std::filesystem::resize_file(limit, kMaxExecutableBytes);
  auto at_limit = read_executable_identity(limit.string(), IdentityRead::Fresh, cache_);
  ASSERT_TRUE(at_limit) << at_limit.error();
  crypto::Sha256 zeros;
  const std::vector<std::uint8_t> block(1 << 20, 0);
  for (std::uint64_t i = 0; i < kMaxExecutableBytes / block.size(); ++i) zeros.update(block);
  EXPECT_EQ(at_limit->sha256, crypto::hex_lower(zeros.finish()));

  std::filesystem::resize_file(limit, kMaxExecutableBytes + 1);
  auto over = read_executable_identity(limit.string(), IdentityRead::Fresh, cache_);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kExecutableTooLarge);

  // Something that is not a regular file is refused, never waited on.
  const auto fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refused = read_executable_identity(fifo.string(), IdentityRead::Fresh, cache_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kCouldNotReadExecutable);
  EXPECT_EQ(
      read_executable_identity((root_ / "missing").string(), IdentityRead::Fresh, cache_).error(),
      kCouldNotReadExecutable);
}

TEST_F(IdentityTest, AProgramRewrittenAfterItWasMeasuredIsDetected) {
  const auto when = mtime_of(program_);
  auto approved = read_executable_identity(program_.string(), IdentityRead::Cached, cache_);
  ASSERT_TRUE(approved);

  // Same size, same modification time: approval-time lookups still see the old digest...
  write_file(program_, "#!/bin/sh\necho two\n");
  set_mtime(program_, when);
  EXPECT_EQ(read_executable_identity(program_.string(), IdentityRead::Cached, cache_)->sha256,
            approved->sha256);
  // ...but the check before the run reads the file and sees the change.
  auto fresh = resolve_run_program(request(program_.string(), root_.string()), cache_);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->spec.script_hash->sha256, approved->sha256);
  EXPECT_EQ(fresh->spec.script_hash->sha256, hashlib_digest(program_));

  // A touched but unchanged file misses the cache and keeps its digest.
  const auto before = read_executable_identity(program_.string(), IdentityRead::Cached, cache_);
  set_mtime(program_, {when.tv_sec + 100, 0});
  const auto touched = read_executable_identity(program_.string(), IdentityRead::Cached, cache_);
  EXPECT_EQ(touched->sha256, before->sha256);
  ASSERT_EQ(cache_.entries().size(), 1u);
  EXPECT_EQ(cache_.entries()[0].modified, (FileTime{when.tv_sec + 100, 0}));
}

TEST_F(IdentityTest, CacheHoldsSixtyFourOldestOutFirst) {
  std::vector<std::string> paths;
  for (int i = 0; i < 65; ++i) {
    paths.push_back((root_ / ("p" + std::to_string(i))).string());
    write_file(paths.back(), "content " + std::to_string(i));
  }
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(read_executable_identity(paths[i], IdentityRead::Cached, cache_));
  }
  // A hit does not move the entry: the first one is still the oldest.
  ASSERT_TRUE(read_executable_identity(paths[0], IdentityRead::Cached, cache_));
  ASSERT_TRUE(read_executable_identity(paths[64], IdentityRead::Cached, cache_));
  const auto entries = cache_.entries();
  ASSERT_EQ(entries.size(), 64u);
  EXPECT_EQ(entries.front().path, paths[1]);
  EXPECT_EQ(entries.back().path, paths[64]);
}

TEST(IdentityCache, PathsCompareByComponentsAndEvictionCoversWhatLiesUnder) {
  EXPECT_TRUE(same_path("/a//b", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/bc"));

  ExecutableIdentityCache cache;
  for (const char* p : {"/opt/tool", "/opt/tool/bin/run", "/opt/toolbox", "/usr/bin/tool"}) {
    cache.store(IdentityCacheEntry{p, FileTime{1, 2}, 10, "d"});
  }
  EXPECT_EQ(cache.find("/opt//tool", 10, FileTime{1, 2}), "d");
  EXPECT_FALSE(cache.find("/opt/tool", 11, FileTime{1, 2}));
  EXPECT_FALSE(cache.find("/opt/tool", 10, std::nullopt));
  evict_executable_identity("/opt/tool", cache);
  std::vector<std::string> left;
  for (const auto& e : cache.entries()) left.push_back(e.path);
  EXPECT_EQ(left, (std::vector<std::string>{"/opt/toolbox", "/usr/bin/tool"}));

  // Storing a path again replaces its entry.
  cache.store(IdentityCacheEntry{"/usr//bin/tool", std::nullopt, 3, "e"});
  ASSERT_EQ(cache.entries().size(), 2u);
  EXPECT_EQ(cache.find("/usr/bin/tool", 3, std::nullopt), "e");
}

TEST_F(IdentityTest, APoisonedCacheStillHashes) {
  cache_.poison_for_test();
  auto id = read_executable_identity(program_.string(), IdentityRead::Cached, cache_);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->sha256, hashlib_digest(program_));
  EXPECT_TRUE(cache_.entries().empty());
  evict_executable_identity(program_.string(), cache_);  // does nothing, does not hang
}

}  // namespace
}  // namespace tamberlyn::relay::tool
