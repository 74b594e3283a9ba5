// The program's command-line roles as a script or an assistant host meets them: receipts on
// standard output, messages on standard error in the locale's language, sysexits codes, and a
// process started with no more than HOME (and a locale) in its environment.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_helpers.h"
#include "common/uuid.h"

namespace tamberlyn::e2e {
namespace {

// The entry without a web view to load: a declined role ends in the desktop start's refusal.
const std::string kProgram = TAMBERLYN_NO_WEBVIEW_PROGRAM;
const std::string kBridge = TAMBERLYN_BRIDGE;

constexpr std::string_view kDesktopRefusal =
    "운영체제 WebView를 사용할 수 없어 Tamberlyn를 시작하지 못했습니다.\n";
constexpr std::string_view kMcpUsage = "사용법: tamberlyn mcp [--connection 연결-ID]\n";
constexpr std::string_view kBadId = "AI 연결 ID를 확인하세요\n";
constexpr std::string_view kEnded = "AI 연결이 종료되었습니다\n";
constexpr std::string_view kHumanUsage =
    "사용법: tamberlyn human <status|list|reveal <id>|export <path>>\n";

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs with HOME alone (a private one) and `locale` (Korean, as the messages are written, unless
// said otherwise): no XDG variables, no PATH. Standard error goes to a file of its own.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::string& input = "",
            const std::vector<std::string>& locale = {"LANG=ko_KR.UTF-8"}) {
  test::TempDir home;
  const std::string err_path = (home.path() / "stderr").string();
  std::vector<std::string> argv{"/usr/bin/env", "-i", "HOME=" + home.path().string()};
  argv.insert(argv.end(), locale.begin(), locale.end());
  argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>'" + err_path + "'", program});
  argv.insert(argv.end(), args.begin(), args.end());
  const test::ChildResult r = test::run_child(argv, input);
  std::ifstream err(err_path, std::ios::binary);
  return {r.exit_code, r.out, std::string(std::istreambuf_iterator<char>(err), {})};
}

// One receipt line of the role itself: protocol 5, a fresh version 4 id, action, code.
void expect_receipt(const std::string& out, std::string_view action, std::string_view code) {
  static const std::regex form(
      R"re(\{"protocol":5,"request_id":"([0-9a-f-]{36})","action":"(\w+)","code":"(\w+)"\}\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, form)) << out;
  EXPECT_EQ(Uuid::parse(m[1].str())->version(), 4u);
  EXPECT_EQ(m[2].str(), action);
  EXPECT_EQ(m[3].str(), code);
}

TEST(CliRoles, RunAndAgentPrintReceipts) {
  struct Case {
    std::vector<std::string> args;
    std::string_view action;
    std::string_view code;
    int exit_code;
  };
  const Case cases[] = {
      {{"run"}, "status", "INVALID_REQUEST", 64},
      {{"run", "status"}, "status", "INVALID_REQUEST", 64},
      {{"agent"}, "status", "INVALID_REQUEST", 64},
      {{"agent", "status", "list"}, "status", "INVALID_REQUEST", 64},
      {{"agent", "STATUS"}, "status", "INVALID_REQUEST", 64},
      {{"agent", "list", "--verbose"}, "status", "INVALID_REQUEST", 64},
      // No application runs: no broker.json to read.
      {{"agent", "status"}, "status", "UNAVAILABLE", 69},
      {{"agent", "list"}, "list", "UNAVAILABLE", 69},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(kProgram, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    expect_receipt(r.out, c.action, c.code);
    EXPECT_EQ(r.err, "");
    ids.push_back(r.out.substr(28, 36));
  }
  // Every run makes its own request id.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(CliRoles, McpAndHumanCheckTheirCommandLines) {
  const std::string id = "0190F5F4-8A8E-7C6A-9F2D-3F1C2B4A5D6E";
  struct Case {
    std::vector<std::string> args;
    std::string_view err;
    int exit_code;
  };
  const Case cases[] = {
      {{"mcp", "--connection"}, kMcpUsage, 64},
      {{"mcp", "--connection", id, "x"}, kMcpUsage, 64},
      {{"mcp", "--conn", id}, kMcpUsage, 64},
      {{"mcp", "--Connection", id}, kMcpUsage, 64},
      {{"mcp", id}, kMcpUsage, 64},
      {{"mcp", "--connection", "123"}, kBadId, 64},
      // Accepted forms; with nothing on standard input the session never opens.
      {{"mcp"}, kEnded, 69},
      {{"mcp", "--connection", id}, kEnded, 69},
      {{"mcp", "--connection", "{0190f5f4-8a8e-4c6a-9f2d-3f1c2b4a5d6e}"}, kEnded, 69},
      {{"mcp", "--connection", "urn:uuid:0190f5f4-8a8e-1c6a-9f2d-3f1c2b4a5d6e"}, kEnded, 69},
      {{"human"}, kHumanUsage, 64},
      {{"human", "STATUS"}, kHumanUsage, 64},
      {{"human", "reveal", "123"}, kHumanUsage, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(kProgram, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Whether `text` holds a Hangul letter (Jamo, compatibility Jamo or a syllable).
bool has_hangul(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7f >> n);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    if ((c >= 0x1100 && c <= 0x11ff) || (c >= 0x3130 && c <= 0x318f) ||
        (c >= 0xac00 && c <= 0xd7a3)) {
      return true;
    }
    i += n;
  }
  return false;
}

// The locale picks the language of every message for a person, as a terminal program's does;
// receipts stay as they are.
TEST(CliRoles, MessagesFollowTheLocale) {
  struct Texts {
    std::string_view mcp_usage, bad_id, bridge_usage, desktop;
  };
  const Texts english{"Usage: tamberlyn mcp [--connection CONNECTION-ID]\n",
                      "Check the AI connection ID\n",
                      "Usage: tamberlyn-mcp mcp --connection CONNECTION-ID\n",
                      "Tamberlyn could not start: the system's WebView is not available.\n"};
  const Texts german{"Verwendung: tamberlyn mcp [--connection VERBINDUNGS-ID]\n",
                     "Prüfen Sie die ID der KI-Verbindung\n",
                     "Verwendung: tamberlyn-mcp mcp --connection VERBINDUNGS-ID\n",
                     "Tamberlyn konnte nicht starten: Die WebView des Systems ist nicht "
                     "verfügbar.\n"};
  const Texts traditional{"用法：tamberlyn mcp [--connection 連線ID]\n", "請檢查 AI 連線 ID\n",
                          "用法：tamberlyn-mcp mcp --connection 連線ID\n",
                          "系統 WebView 無法使用，因此無法啟動 Tamberlyn。\n"};
  const Texts korean{kMcpUsage, kBadId, "사용법: tamberlyn-mcp mcp --connection 연결-ID\n",
                     kDesktopRefusal};
  struct Case {
    const char* name;
    std::vector<std::string> locale;
    const Texts& texts;
  };
  const Case cases[] = {
      {"no locale", {}, english},
      {"C", {"LANG=C"}, english},
      {"POSIX over Korean", {"LC_ALL=POSIX", "LANG=ko_KR.UTF-8"}, english},
      {"no catalog", {"LANG=sv_SE.UTF-8"}, english},
      {"German", {"LANG=de_DE.UTF-8"}, german},
      {"LC_MESSAGES over LANG", {"LC_MESSAGES=de_DE.UTF-8", "LANG=en_US.UTF-8"}, german},
      {"an empty LC_ALL passed over", {"LC_ALL=", "LANG=de_DE.UTF-8"}, german},
      {"Taiwan", {"LANG=zh_TW.UTF-8"}, traditional},
      {"Korean", {"LANG=ko_KR.UTF-8"}, korean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome usage = run(kProgram, {"mcp", "--connection"}, "", c.locale);
    EXPECT_EQ(usage.err, c.texts.mcp_usage);
    const Outcome bad_id = run(kBridge, {"mcp", "--connection", "123"}, "", c.locale);
    EXPECT_EQ(bad_id.err, c.texts.bad_id);
    const Outcome bridge = run(kBridge, {}, "", c.locale);
    EXPECT_EQ(bridge.err, c.texts.bridge_usage);
    const Outcome desktop = run(kProgram, {}, "", c.locale);
    EXPECT_EQ(desktop.err, c.texts.desktop);
    EXPECT_EQ(has_hangul(usage.err + bad_id.err + bridge.err + desktop.err), &c.texts == &korean);
    // What a script reads does not change.
    const Outcome agent = run(kProgram, {"agent", "list"}, "", c.locale);
    EXPECT_EQ(agent.exit_code, 69);
    expect_receipt(agent.out, "list", "UNAVAILABLE");
    EXPECT_EQ(agent.err, "");
  }
}

TEST(CliRoles, OtherWordsStartTheDesktop) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--autostart"}, {"MCP"}, {"Agent", "status"}, {"runner"}, {"Human"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome r = run(kProgram, args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kDesktopRefusal);
  }
}

TEST(CliRoles, BothExecutablesServeTheSameSession) {
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n";
  const std::string id = "0190f5f4-8a8e-7c6a-9f2d-3f1c2b4a5d6e";
  // The protocol's texts are for the assistant: no locale changes them.
  const Outcome app = run(kProgram, {"mcp", "--connection", id}, input, {"LANG=de_DE.UTF-8"});
  const Outcome bridge = run(kBridge, {"mcp", "--connection", id}, input);
  EXPECT_EQ(app.exit_code, 0);
  EXPECT_EQ(bridge.exit_code, 0);
  EXPECT_EQ(app.err, "");
  EXPECT_NE(app.out.find("\"protocolVersion\":\"2025-03-26\""), std::string::npos) << app.out;
  EXPECT_NE(app.out.find("\"tools\":[{\"name\":\"tamberlyn_fields\""), std::string::npos);
  // Two lines each; the same bytes, whichever reply came first.
  std::vector<std::string> a, b;
  for (auto [text, lines] : {std::pair{&app.out, &a}, std::pair{&bridge.out, &b}}) {
    std::size_t start = 0;
    for (std::size_t lf; (lf = text->find('\n', start)) != std::string::npos; start = lf + 1) {
      lines->push_back(text->substr(start, lf - start));
    }
    std::sort(lines->begin(), lines->end());
  }
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tamberlyn::e2e
