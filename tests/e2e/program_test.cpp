// The two executables as a user, an assistant host and a release checker meet them: the
// self-test report read by Python's json, digests checked with sha256sum, the bridge's own
// command line, and the entry's dispatch with and without a web view to load.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai_bridge/embedded.h"
#include "common/test_helpers.h"
#include "support/temp_dir.h"

namespace tamberlyn::e2e {
namespace {

const std::string kProgram = TAMBERLYN_PROGRAM;
const std::string kNoWebViewProgram = TAMBERLYN_NO_WEBVIEW_PROGRAM;
const std::string kBridge = TAMBERLYN_BRIDGE;

constexpr std::string_view kWebViewMessage =
    "운영체제 WebView를 사용할 수 없어 Tamberlyn를 시작하지 못했습니다.\n";

test::ChildResult run(const std::string& program, const std::vector<std::string>& args,
                      bool merge_stderr = true) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // No display: nothing here may need one. The messages in the Korean they are written in.
  return test::run_child(argv, "",
                         {.set = {"LANG=ko_KR.UTF-8"},
                          .unset = {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES"},
                          .merge_stderr = merge_stderr});
}

std::string sha256sum(const std::string& path) {
  auto r = test::run_child({"/usr/bin/sha256sum", path}, "");
  EXPECT_EQ(r.exit_code, 0);
  return r.out.substr(0, r.out.find(' '));
}

// The WebKitGTK version as the library itself reports it to Python, or none without it.
std::optional<std::string> webkit_version_from_python() {
  auto r = test::run_python(
      "import ctypes\n"
      "try:\n"
      "    w = ctypes.CDLL('libwebkit2gtk-4.1.so.0')\n"
      "except OSError:\n"
      "    raise SystemExit(3)\n"
      "print('%d.%d.%d' % (w.webkit_get_major_version(), w.webkit_get_minor_version(),"
      " w.webkit_get_micro_version()))\n",
      "");
  if (r.exit_code != 0) return std::nullopt;
  return r.out.substr(0, r.out.size() - 1);
}

// Checks the report with Python: compact, keys sorted at every level, every member with its
// value. Prints "<sha256> <revision>" on success.
test::ChildResult check_report(const std::string& line, const std::string& status,
                               const std::string& runtime) {
  const std::string script = R"(
import json, re, sys
line = sys.stdin.read()
assert line.endswith("\n") and line.count("\n") == 1, repr(line)
r = json.loads(line)
assert json.dumps(r, separators=(",", ":"), sort_keys=True, ensure_ascii=False) + "\n" == line
assert list(r) == ["ai_bridge", "external_browser", "loopback_server", "product", "schema",
                   "single_executable", "status", "subcommands", "system_webview", "transport",
                   "version", "webview_runtime"], list(r)
b = r["ai_bridge"]
assert list(b) == ["revision", "sha256"]
assert re.fullmatch("[0-9a-f]{64}", b["sha256"]), b
expected = {"external_browser": False, "loopback_server": False, "product": "Tamberlyn",
            "schema": 1, "single_executable": True, "status": sys.argv[1],
            "subcommands": ["agent", "human", "mcp"], "system_webview": True,
            "transport": "webkitgtk-desktop", "version": "0.1.54", "webview_runtime": sys.argv[2]}
for k, v in expected.items():
    assert r[k] == v and type(r[k]) is type(v), (k, r[k])
print(b["sha256"], b["revision"])
)";
  return test::run_child({test::python_path(), "-c", script, status, runtime}, line,
                         {.merge_stderr = true});
}

TEST(SelfTest, ReportsTheEmbeddedBridgeAndTheWebView) {
  const std::optional<std::string> webkit = webkit_version_from_python();
  auto r = run(kProgram, {"--self-test"}, false);
  EXPECT_EQ(r.exit_code, webkit ? 0 : 3);
  auto checked =
      check_report(r.out, webkit ? "ok" : "WEBVIEW2_REQUIRED", webkit.value_or("unavailable"));
  ASSERT_EQ(checked.exit_code, 0) << checked.out << "\nreport: " << r.out;
  if (!webkit) GTEST_SKIP() << "WebKitGTK is not installed; the report said so";

  // The digest is that of the bridge as built and the revision that of the bridge's own report.
  const std::string digest = checked.out.substr(0, 64);
  EXPECT_EQ(checked.out.substr(65), "25\n");
  EXPECT_EQ(digest, sha256sum(kBridge));
  auto bridge = run(kBridge, {"selftest"}, false);
  EXPECT_EQ(bridge.exit_code, 0);
  EXPECT_EQ(bridge.out,
            "{\"execution_protocol\":6,\"kind\":\"tamberlyn-mcp\",\"metadata_protocol\":5,"
            "\"revision\":25}\n");
}

// The build's one version is the one the program reports, by the self-test and by --version.
TEST(SelfTest, ReportsTheProjectsVersion) {
  auto report = run(kNoWebViewProgram, {"--self-test"}, false);
  auto version = test::run_python(
      "import json, sys\nprint(json.loads(sys.stdin.read())['version'])\n", report.out);
  EXPECT_EQ(version.out, std::string(TAMBERLYN_PROJECT_VERSION) + "\n");
  EXPECT_EQ(run(kNoWebViewProgram, {"--version"}, false).out,
            "Tamberlyn " + std::string(TAMBERLYN_PROJECT_VERSION) + "\n");
}

TEST(SelfTest, WithoutAWebViewReportsItAndFails) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--self-test"}, {"--self-test", "mcp", "--connection"}}) {
    auto r = run(kNoWebViewProgram, args, false);
    EXPECT_EQ(r.exit_code, 3);
    auto checked = check_report(r.out, "WEBVIEW2_REQUIRED", "unavailable");
    EXPECT_EQ(checked.exit_code, 0) << checked.out << "\nreport: " << r.out;
  }
}

TEST(SelfTest, TheInstalledBridgeIsTheOneReported) {
  test::TempDir home;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  const std::filesystem::path data = home.path() / "com.wendrop.tamberlyn";
  std::filesystem::create_directory(data);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all);
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  auto installed = ai_bridge_install::install_ai_bridge();
  saved ? ::setenv("XDG_DATA_HOME", saved->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(installed) << vault::debug_vault_error(installed.error());
  EXPECT_EQ(*installed, data / "ai-bridge" / "tamberlyn-mcp");

  auto report = run(kNoWebViewProgram, {"--self-test"}, false);
  const std::string reported = check_report(report.out, "WEBVIEW2_REQUIRED", "unavailable").out;
  EXPECT_EQ(sha256sum(installed->string()) + " 25\n", reported);
  EXPECT_EQ(sha256sum(installed->string()), sha256sum(kBridge));
  // The installed copy is a working bridge.
  EXPECT_EQ(run(installed->string(), {"selftest"}).exit_code, 0);
}

TEST(Bridge, RefusesEveryOtherCommandLine) {
  const std::string usage = "사용법: tamberlyn-mcp mcp --connection 연결-ID\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {{}, 64, usage},
      {{"mcp"}, 64, usage},
      {{"selftest", "extra"}, 64, usage},
      {{"SELFTEST"}, 64, usage},
      {{"mcp", "--conn", "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e"}, 64, usage},
      {{"mcp", "--connection"}, 64, usage},
      {{"mcp", "--connection", "123"}, 64, "AI 연결 ID를 확인하세요\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(kBridge, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
  }
  // A valid id in any standard form gets past the checks.
  for (const char* id :
       {"0190F5F4-8A8E-7C6A-9F2D-3F1C2B4A5D6E", "{0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e}",
        "urn:uuid:0190f5f4-8a8e-4c6a-9f2d-3f1c2b4a5d6e"}) {
    SCOPED_TRACE(id);
    auto r = run(kBridge, {"mcp", "--connection", id});
    EXPECT_NE(r.exit_code, 64) << r.out;
  }
}

TEST(Entry, DispatchesOnTheArgumentsAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool with_webview;
    enum { Report, Refused, Desktop } outcome;
  };
  const Case cases[] = {
      {"no arguments", {}, false, Case::Refused},
      {"--autostart", {"--autostart"}, false, Case::Refused},
      {"self-test as second argument", {"x", "--self-test"}, false, Case::Refused},
      {"role in another case", {"MCP"}, false, Case::Refused},
      {"self-test with more arguments", {"--self-test", "--autostart"}, true, Case::Report},
      {"desktop start", {"--autostart"}, true, Case::Desktop},
      {"self-test as second argument, web view there", {"x", "--self-test"}, true, Case::Desktop},
  };
  const bool webkit = webkit_version_from_python().has_value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.with_webview && !webkit) continue;
    auto r = run(c.with_webview ? kProgram : kNoWebViewProgram, c.args);
    switch (c.outcome) {
      case Case::Report:
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.out.starts_with("{\"ai_bridge\":")) << r.out;
        break;
      case Case::Refused:
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(r.out, kWebViewMessage);
        EXPECT_EQ(r.out.size(), 88u);
        break;
      case Case::Desktop:
        // The desktop module is loaded and finds no display to open the window on.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "Tamberlyn: no display to show the window on\n");
        break;
    }
  }
}

// Answered before the web view, the window and the vault: the build without a web view and a
// home without a data folder print the same, and the home stays empty.
TEST(Entry, HelpAndVersionPrintAndExit) {
  const test::TempDir home;
  const std::vector<std::string> env = {"HOME=" + home.path().string(),
                                        "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                        "LANG=ko_KR.UTF-8"};
  for (const std::string& program : {kNoWebViewProgram, kProgram}) {
    SCOPED_TRACE(program);
    auto version = test::run_child(
        {program, "--version"}, "",
        {.set = env, .unset = {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES"}});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Tamberlyn 0.1.54\n");

    auto help = test::run_child(
        {program, "--help", "--autostart"}, "",
        {.set = env, .unset = {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES"}});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("사용법:\n")) << help.out;
    for (const char* line : {"tamberlyn --autostart", "tamberlyn human status|list|reveal ID",
                             "tamberlyn agent status|list", "tamberlyn mcp [--connection ID]",
                             "tamberlyn --self-test", "tamberlyn --version"}) {
      EXPECT_NE(help.out.find(line), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));

  // Only as the first word: after another argument it is the desktop start's as before.
  auto later = run(kNoWebViewProgram, {"--autostart", "--help"});
  EXPECT_EQ(later.exit_code, 3);
  EXPECT_EQ(later.out, kWebViewMessage);
}

TEST(Entry, NeitherExecutableLinksGtk) {
  for (const std::string& program : {kProgram, kBridge}) {
    SCOPED_TRACE(program);
    auto r = test::run_child({"/usr/bin/ldd", program}, "");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("libgtk"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libwebkit"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace tamberlyn::e2e
