#include "common/heap_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "support/temp_dir.h"

namespace tamberlyn {
namespace {

bool huge_pages_on_request() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.find("[madvise]") != std::string::npos;
}

struct ProbeRun {
  std::vector<std::string> starts;  // "pid tunables" per start
  std::string child_env;            // what a child of the started program gets
};

// Runs the probe with the given environment (`std::nullopt` leaves the variable unset).
ProbeRun run_probe(std::optional<std::string> tunables, std::optional<std::string> mark) {
  test::TempDir dir;
  const std::string log = (dir.path() / "starts").string();
  std::string command = "env -u GLIBC_TUNABLES -u TAMBERLYN_HEAP_RESTART";
  if (tunables) command += " 'GLIBC_TUNABLES=" + *tunables + "'";
  if (mark) command += " 'TAMBERLYN_HEAP_RESTART=" + *mark + "'";
  command += " '" TAMBERLYN_HEAP_START_PROBE "' '" + log + "'";
  ProbeRun run;
  FILE* out = ::popen(command.c_str(), "r");
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return run;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) run.child_env.append(buf, n);
  EXPECT_EQ(::pclose(out), 0);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) run.starts.push_back(line);
  return run;
}

std::string pid_of(const std::string& start) { return start.substr(0, start.find(' ')); }
std::string tunables_of(const std::string& start) { return start.substr(start.find(' ') + 1); }

bool has_line(const std::string& env, const std::string& line) {
  std::istringstream in(env);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}
bool has_name(const std::string& env, const std::string& name) {
  return env.starts_with(name + "=") || env.find("\n" + name + "=") != std::string::npos;
}

TEST(HeapStart, RestartsOnceWithTheTunableAndLeavesChildrenTheCallersEnvironment) {
  if (kAddressSanitizer || !huge_pages_on_request()) {
    GTEST_SKIP() << "no restart here: sanitizer build or huge pages not given on request";
  }
  struct Case {
    const char* name;
    std::optional<std::string> tunables;
    std::string restarted_with;
  };
  const Case cases[] = {
      {"no tunables", std::nullopt, "glibc.malloc.hugetlb=1"},
      {"empty tunables", "", "glibc.malloc.hugetlb=1"},
      {"other tunables", "glibc.malloc.tcache_count=0",
       "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = run_probe(c.tunables, std::nullopt);
    ASSERT_EQ(run.starts.size(), 2u);
    EXPECT_EQ(pid_of(run.starts[0]), pid_of(run.starts[1]));  // the same process, replaced
    EXPECT_EQ(tunables_of(run.starts[0]), c.tunables ? *c.tunables : "-");
    EXPECT_EQ(tunables_of(run.starts[1]), c.restarted_with);
    EXPECT_FALSE(has_name(run.child_env, "TAMBERLYN_HEAP_RESTART"));
    if (c.tunables) {
      EXPECT_TRUE(has_line(run.child_env, "GLIBC_TUNABLES=" + *c.tunables));
    } else {
      EXPECT_FALSE(has_name(run.child_env, "GLIBC_TUNABLES"));
    }
  }
}

TEST(HeapStart, NoRestartWhenTheCallerChoseOrAMarkIsThere) {
  struct Case {
    const char* name;
    std::optional<std::string> tunables;
    std::optional<std::string> mark;
    std::optional<std::string> child_tunables;
  };
  const Case cases[] = {
      // The caller's choice of the heap's pages stands, whatever it is.
      {"heap tunable set", "glibc.malloc.hugetlb=0", std::nullopt, "glibc.malloc.hugetlb=0"},
      // A mark without our addition (set by someone else, or the addition lost): no restart,
      // and the mark goes.
      {"mark alone", std::nullopt, "-", std::nullopt},
      {"mark with other tunables", "glibc.malloc.tcache_count=0", "=x",
       "glibc.malloc.tcache_count=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = run_probe(c.tunables, c.mark);
    ASSERT_EQ(run.starts.size(), 1u);
    EXPECT_FALSE(has_name(run.child_env, "TAMBERLYN_HEAP_RESTART"));
    if (c.child_tunables) {
      EXPECT_TRUE(has_line(run.child_env, "GLIBC_TUNABLES=" + *c.child_tunables));
    } else {
      EXPECT_FALSE(has_name(run.child_env, "GLIBC_TUNABLES"));
    }
  }
}

}  // namespace
}  // namespace tamberlyn
