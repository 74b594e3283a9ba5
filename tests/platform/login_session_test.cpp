// The login session's parts from /proc-shaped files: the session of a cgroup text (cgroup v1
// and v2 layouts, user services without a session), the XDG_SESSION_ID fallback, and the boot
// id's checks.
#include "platform/login_session.h"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tamberlyn::platform {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(LoginSession, SessionOfACgroupText) {
  struct Case {
    const char* name;
    const char* cgroup;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"v2", "0::/user.slice/user-1000.slice/session-3.scope\n", "3"},
      {"v2 greeter-style id", "0::/user.slice/user-1000.slice/session-c2.scope\n", "c2"},
      {"v1 systemd line",
       "12:pids:/\n1:name=systemd:/user.slice/user-1000.slice/session-42.scope\n", "42"},
      {"user service", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/x.service\n",
       std::nullopt},
      {"root", "0::/\n", std::nullopt},
      {"empty id", "0::/user.slice/session-.scope\n", std::nullopt},
      {"not an id", "0::/user.slice/session-3;rm.scope\n", std::nullopt},
      {"no colons", "session-3.scope\n", std::nullopt},
      {"no line end", "0::/user.slice/user-1000.slice/session-7.scope", "7"},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_id_from_cgroup(c.cgroup), c.expected);
  }
}

TEST(LoginSession, CgroupFirstThenTheEnvironment) {
  test::TempDir tmp;
  LoginSessionSources sources;
  sources.cgroup_path = tmp.path() / "cgroup";
  write(sources.cgroup_path, "0::/user.slice/user-1000.slice/session-5.scope\n");
  sources.xdg_session_id = "9";
  EXPECT_EQ(read_logind_session_id(sources), "5");

  write(sources.cgroup_path, "0::/user.slice/user-1000.slice/user@1000.service/app.slice\n");
  EXPECT_EQ(read_logind_session_id(sources), "9");
  sources.xdg_session_id = "9/../x";
  EXPECT_EQ(read_logind_session_id(sources), std::nullopt);
  sources.cgroup_path = tmp.path() / "missing";
  sources.xdg_session_id.reset();
  EXPECT_EQ(read_logind_session_id(sources), std::nullopt);
}

TEST(LoginSession, BootId) {
  test::TempDir tmp;
  const auto path = tmp.path() / "boot_id";
  write(path, "1cd96e0e-9ce6-4edc-b8d6-ec7fb77fec7b\n");
  EXPECT_EQ(read_boot_id(path), "1cd96e0e-9ce6-4edc-b8d6-ec7fb77fec7b");
  write(path, "1CD96E0E-9CE6-4EDC-B8D6-EC7FB77FEC7B\n");
  EXPECT_EQ(read_boot_id(path), std::nullopt);
  write(path, "not a boot id\n");
  EXPECT_EQ(read_boot_id(path), std::nullopt);
  EXPECT_EQ(read_boot_id(tmp.path() / "missing"), std::nullopt);
  // The kernel's own file, read through /proc.
  EXPECT_TRUE(read_boot_id("/proc/sys/kernel/random/boot_id").has_value());
}

}  // namespace
}  // namespace tamberlyn::platform
