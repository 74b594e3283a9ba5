// The project path and file tools on real folders: the resolver's refusals and acceptances,
// links anywhere on a path, special and oversized files, the edit that notices a change made
// meanwhile, kept permissions, and the reduced environment of a project command.
#include "relay/project/files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "relay/project/state.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::project {
namespace {

namespace fsys = std::filesystem;

void write_text(const fsys::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProjectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fsys::canonical(tmp_.path()) / "proj";
    fsys::create_directories(root_ / "src");
    write_text(root_ / "src" / "main.rs", "fn main() {}\n");
  }

  std::expected<ProjectPath, Refusal> resolve(std::string_view relative,
                                              PathFor use = PathFor::Existing) {
    return resolve_project_path(root_, relative, use);
  }

  test::TempDir tmp_;
  fsys::path root_;
};

TEST(ProjectNames, SecretNamesAndControlCharacters) {
  for (const char* name : {".ENV.production", "Id_Rsa", "server.PEM", "vault.tmbl", ".tmbl",
                           ".env", ".envrc", ".git", "credentials", "a.P12", "old.tambl"}) {
    EXPECT_TRUE(is_secret_file_name(name)) << name;
  }
  for (const char* name : {"env", ".en", "key", "notes.keys", "", "id_rsa.pub", ".gitignore"}) {
    EXPECT_FALSE(is_secret_file_name(name)) << name;
  }
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("a\x7f"));
  EXPECT_TRUE(has_control_character("a\xc2\x85"));  // U+0085
  EXPECT_FALSE(has_control_character("a\xc2\xa0"));  // U+00A0
  EXPECT_FALSE(has_control_character("plain é"));
}

TEST(ProjectLog, CapCutsAtACharacterBoundary) {
  struct Case {
    std::string log;
    std::size_t kept;
    bool truncated;
  };
  const Case cases[] = {
      {std::string(8'193, 'a'), 8'192, true},
      {std::string(8'191, 'a') + "\xc3\xa9" + "b", 8'191, true},  // é over bytes 8,191..8,192
      {std::string(8'192, 'a'), 8'192, false},
      {"short", 5, false},
  };
  for (const Case& c : cases) {
    broker::ToolResult r;
    r.log = c.log;
    cap_project_log(r);
    EXPECT_EQ(r.log.size(), c.kept);
    EXPECT_EQ(r.truncated, c.truncated);
  }
}

TEST_F(ProjectFilesTest, ResolverRefusesWhatLeavesOrHidesAndAcceptsTheRest) {
  fsys::create_directories(root_ / "docs");
  const std::pair<std::string, std::string_view> refused[] = {
      {"/etc/hosts", kProjectRelativePathRefusal},
      {"a\\b", kProjectRelativePathRefusal},
      {"c:x", kProjectRelativePathRefusal},
      {std::string(2'049, 'a'), kProjectRelativePathRefusal},
      {"../x", kStayInsideRefusal},
      {"a/../b", kStayInsideRefusal},
      {"./a", kStayInsideRefusal},
      {"docs/.git/config", kPrivateNameRefusal},
      {"keys/server.pem", kPrivateNameRefusal},
      {"con.txt", kPrivateNameRefusal},
      {"Lpt1.log", kPrivateNameRefusal},
      {"name.", kPrivateNameRefusal},
      {"name ", kPrivateNameRefusal},
      {"a*b", kPrivateNameRefusal},
      {"tab\there", kPrivateNameRefusal},
      {"bad\xff", kUtf8NamesRefusal},
      {"missing.txt", kNotFoundRefusal},
  };
  for (const auto& [path, refusal] : refused) {
    auto r = resolve(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), refusal) << path;
  }
  for (const char* path : {"src/main.rs", "src//main.rs", "src/./main.rs", "src/"}) {
    auto r = resolve(path);
    ASSERT_TRUE(r) << path << ": " << r.error();
    EXPECT_EQ(r->components.front(), "src");
  }
  auto root = resolve("");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->components.empty());
  // COM followed by two digits is not a device.
  auto created = resolve("com10.txt", PathFor::Creation);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->absolute(), root_ / "com10.txt");
  EXPECT_EQ(resolve("new/file.txt", PathFor::Creation).error(), kExistingFoldersRefusal);
}

TEST_F(ProjectFilesTest, LinksAreRefusedWhereverTheyAre) {
  fsys::create_directory_symlink("/etc", root_ / "etc");
  fsys::create_symlink(root_ / "src" / "main.rs", root_ / "alias.rs");
  EXPECT_EQ(resolve("etc/hosts").error(), kLinkedPathRefusal);
  EXPECT_EQ(resolve("etc/new.txt", PathFor::Creation).error(), kLinkedPathRefusal);
  EXPECT_EQ(resolve("alias.rs").error(), kLinkedPathRefusal);
  // A path whose last components do not exist yet passes the link check.
  EXPECT_FALSE(reject_linked_path(root_, root_ / "src" / "not" / "yet"));
  EXPECT_EQ(reject_linked_path(root_, root_ / "etc" / "x"), kLinkedPathRefusal);

  // A folder swapped for a link after the check is not followed.
  auto checked = resolve("src/main.rs");
  ASSERT_TRUE(checked);
  fsys::rename(root_ / "src", root_ / "src.old");
  fsys::create_directory_symlink("/etc", root_ / "src");
  write_text(tmp_.path() / "outside", "x");
  EXPECT_FALSE(read_project_text_file(*checked));
  EXPECT_FALSE(save_project_file(*checked, "y", std::nullopt));
}

// A project under a linked home: links on the way to the project folder pass where no one else
// could have placed or changed them; below it, none does.
TEST_F(ProjectFilesTest, LinksAboveTheProjectOnlyWhereNoOneElseCouldChangeThem) {
  fsys::create_directories(tmp_.path() / "var" / "home");
  fsys::rename(root_, tmp_.path() / "var" / "home" / "proj");
  fsys::create_directory_symlink("var/home", tmp_.path() / "home");
  const fsys::path linked_root = fsys::canonical(tmp_.path()) / "home" / "proj";
  fsys::create_symlink(linked_root / "src" / "main.rs", linked_root / "alias.rs");

  EXPECT_FALSE(reject_linked_path(linked_root, linked_root / "src" / "main.rs"));
  EXPECT_FALSE(reject_linked_path(linked_root, linked_root / "src" / "new.rs"));
  EXPECT_FALSE(reject_linked_path(linked_root / "", linked_root));
  EXPECT_EQ(reject_linked_path(linked_root, linked_root / "alias.rs"), kLinkedPathRefusal);
  // Not below the root: every link counts.
  EXPECT_EQ(reject_linked_path(linked_root / "src", tmp_.path() / "home" / "x"),
            kLinkedPathRefusal);

  // A folder on the way that its group may write to.
  fsys::permissions(tmp_.path() / "var", fsys::perms::group_write, fsys::perm_options::add);
  EXPECT_EQ(reject_linked_path(linked_root, linked_root / "src" / "main.rs"), kLinkedPathRefusal);
  fsys::permissions(tmp_.path() / "var", fsys::perms::group_write, fsys::perm_options::remove);
  if (::geteuid() == 0) {
    // The link planted by another user.
    ASSERT_EQ(::lchown((tmp_.path() / "home").c_str(), 65534, 65534), 0);
    EXPECT_EQ(reject_linked_path(linked_root, linked_root / "src" / "main.rs"),
              kLinkedPathRefusal);
  }
}

TEST_F(ProjectFilesTest, ReadTakesOnlySmallUtf8TextFiles) {
  write_text(root_ / "empty.txt", "");
  write_text(root_ / "big.txt", std::string(kMaxProjectTextFile + 1, 'a'));
  write_text(root_ / "nul.txt", std::string("a\0b", 3));
  write_text(root_ / "latin1.txt", "caf\xe9");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  const auto at = [&](std::string name) { return ProjectPath{root_, {std::move(name)}}; };
  for (const char* name : {"src", "big.txt", "nul.txt", "fifo"}) {
    EXPECT_EQ(read_project_text_file(at(name)).error(), kTextFileRefusal) << name;
  }
  EXPECT_EQ(read_project_text_file(at("latin1.txt")).error(), kNotUtf8Refusal);
  EXPECT_EQ(read_project_text_file(at("empty.txt")).value(), "");
  // A listed socket is a special file too.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = (root_ / "sock").string();
  ASSERT_LT(sock.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(read_project_text_file(at("sock")).error(), kTextFileRefusal);
  ::close(s);
}

TEST_F(ProjectFilesTest, SaveKeepsModesAndNeverOverwritesAChangeMadeMeanwhile) {
  const fsys::path script = root_ / "run.sh";
  write_text(script, "echo one\n");
  ::chmod(script.c_str(), 0755);
  const ProjectPath path{root_, {"run.sh"}};
  ASSERT_TRUE(save_project_file(path, "echo two\n", std::string("echo one\n")));
  EXPECT_EQ(read_text(script), "echo two\n");
  struct ::stat st {};
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The file as the caller read it is no longer there: nothing is written.
  EXPECT_EQ(save_project_file(path, "echo three\n", std::string("echo one\n")).error(),
            kFileChangedDuringEdit);
  EXPECT_EQ(save_project_file(path, "x", std::nullopt).error(), kFileChangedDuringEdit);
  EXPECT_EQ(read_text(script), "echo two\n");

  // A new file: created only when none is expected, and with the umask's mode.
  const ProjectPath fresh{root_, {"new.txt"}};
  EXPECT_EQ(save_project_file(fresh, "x", std::string("old")).error(), kFileChangedDuringEdit);
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(save_project_file(fresh, "hello", std::nullopt));
  ::umask(old_mask);
  EXPECT_EQ(read_text(root_ / "new.txt"), "hello");
  ASSERT_EQ(::stat((root_ / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // No temporary is left beside the files.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fsys::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 3u);  // src, run.sh, new.txt
}

TEST_F(ProjectFilesTest, CommandsSeeOnlyTheAllowListAndAFreshMarker) {
  test::ScopedEnv env;
  env.set("PATH", "/usr/bin:/bin");
  env.set("LANG", "C.UTF-8");
  env.set("TMBL_PROJECT_TEST_SECRET", "leak");
  auto env_of_run = [&] {
    auto run = project_command_env("/usr/bin/env", {}, root_);
    EXPECT_TRUE(run);
    if (!run) return std::string();
    std::optional<tool::ToolRunResult> ended;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = tool::poll_tool_run(*run);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    // The full log: the assistant's copy masks token-like words such as the marker.
    return ended ? ended->full_log : std::string();
  };
  const std::string first = env_of_run();
  EXPECT_NE(first.find("PATH=/usr/bin:/bin\n"), std::string::npos) << first;
  EXPECT_NE(first.find("LANG=C.UTF-8\n"), std::string::npos);
  EXPECT_EQ(first.find("TMBL_PROJECT_TEST_SECRET"), std::string::npos);
  const auto marker = [](const std::string& log) {
    const auto at = log.find("TMBL_RUN=");
    return at == std::string::npos ? std::string() : log.substr(at + 9, log.find('\n', at) - at - 9);
  };
  const std::string m1 = marker(first);
  ASSERT_EQ(m1.size(), 32u);
  EXPECT_EQ(m1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(marker(env_of_run()), m1);
  EXPECT_EQ(project_command_env("/nonexistent/program", {}, root_).error(),
            tool::kCouldNotStartExecutable);
}

}  // namespace
}  // namespace tamberlyn::relay::project
