// The namespace's words as bwrap takes them, as root (as CI runs) and as an ordinary user (as
// people run): the program sees its own processes only, a hidden folder is empty but for the
// folder shown inside it, and the rest of the file system is as it was. can_exec answers what
// an exec would.
#include "common/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_helpers.h"

namespace tamberlyn::sandbox {
namespace {

namespace fsys = std::filesystem;

void write_text(const fsys::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(SandboxTest, TheProgramSeesItsOwnProcessesAndNotTheHiddenFolder) {
  const auto program = sandbox_program();
  if (!program) GTEST_SKIP() << "no PID namespace can be made here (bubblewrap, user namespaces)";
  test::TempDir dir;
  // Open to the other user of the second case.
  ::chmod(dir.path().c_str(), 0755);
  const fsys::path hidden = dir.path() / "hidden";
  fsys::create_directories(hidden / "own");
  fsys::create_directories(dir.path() / "open");
  write_text(hidden / "secret", "value");
  write_text(hidden / "own" / "mine", "mine");
  write_text(dir.path() / "open" / "file", "open");
  for (const fsys::path& p : {hidden, hidden / "own", dir.path() / "open"})
    ::chmod(p.c_str(), 0755);
  for (const fsys::path& p :
       {hidden / "secret", hidden / "own" / "mine", dir.path() / "open" / "file"}) {
    ::chmod(p.c_str(), 0644);
  }

  const std::string script =
      "n=0; for p in /proc/[0-9]*; do n=$((n+1)); done; echo \"pid=$$ processes=$n\"; "
      "[ -e /proc/" +
      std::to_string(::getpid()) +
      " ] && echo sees-the-test; "
      "ls -A '" +
      hidden.string() + "'; cat '" + (hidden / "own" / "mine").string() +
      "'; echo; "
      "cat '" +
      (dir.path() / "open" / "file").string() +
      "'; echo; "
      "cat '" +
      (hidden / "secret").string() + "' 2>/dev/null || echo no-secret";
  const SandboxView view{{hidden}, {hidden / "own"}};
  struct Case {
    const char* name;
    std::vector<std::string> as;  // how the user is changed first
  };
  const std::vector<Case> cases = {
      {"as the user running the tests", {}},
      {"as another user, in a user namespace",
       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.as.empty() && ::geteuid() != 0) continue;  // only root can become another user
    std::vector<std::string> argv = c.as;
    for (std::string& word : sandbox_arguments(*program, view)) {
      argv.push_back(std::move(word));
    }
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    const auto r = test::run_child(argv, "", {.merge_stderr = true});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "pid=2 processes=2\nown\nmine\nopen\nno-secret\n");
  }
}

TEST(SandboxTest, CanExecAnswersWhatAnExecWould) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"a script with an interpreter", "#!/bin/sh\necho hi\n", 0700, true},
      {"a script with arguments to its interpreter", "#! /bin/sh -e\necho hi\n", 0700, true},
      {"a missing interpreter", "#!/nonexistent/interpreter\n", 0700, false},
      {"not executable", "#!/bin/sh\n", 0600, false},
      {"a binary format the kernel knows by itself",
       "\x7f"
       "ELF",
       0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fsys::path path = dir.path() / "program";
    fsys::remove(path);
    write_text(path, c.content);
    ::chmod(path.c_str(), c.mode);
    EXPECT_EQ(can_exec(path), c.runs);
  }
  EXPECT_FALSE(can_exec(dir.path()));
  EXPECT_FALSE(can_exec(dir.path() / "missing"));
  EXPECT_TRUE(can_exec("/bin/true"));
}

}  // namespace
}  // namespace tamberlyn::sandbox
