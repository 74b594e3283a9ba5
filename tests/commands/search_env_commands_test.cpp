// The search and .env import commands as the page calls them: through the dispatcher and the
// command frame, over a real vault on disk, with the open dialog's stand-in choosing real files.
// Replies are read back with Python's json module.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/core/env_commands.h"
#include "app/core/frame.h"
#include "commands/app_fixture.h"
#include "common/test_helpers.h"
#include "records/env_import.h"
#include "records/search_engine.h"
#include "vault/model/error.h"

namespace tamberlyn::test {
namespace {

std::string env_json_string(std::string_view text) {
  SecretString out;
  json::append_string_literal(out, text);
  return std::string(out);
}

std::string search_env_invalid(std::string_view detail) {
  return vault::format_vault_error_json(vault::VaultError::invalid_input(detail));
}

// Python's reading of a reply: the script gets it as `r` (object pairs kept in order as
// lists) and prints what the test compares.
std::string python_reads_reply(const std::string& reply, const std::string& script) {
  const std::string program =
      "import json,sys\n"
      "def pairs(p): return [list(x) for x in p]\n"
      "r = json.loads(sys.stdin.read(), object_pairs_hook=pairs)\n" +
      script;
  const ChildResult child =
      run_child({python_path(), "-c", program}, reply, {.set = {"PYTHONIOENCODING=utf-8"}});
  EXPECT_EQ(child.exit_code, 0) << child.out;
  return child.out;
}

std::string env_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SearchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.start();
    f_.create_vault();
    f_.unlock();
  }
  AppFixture f_;
};

TEST_F(SearchCommands, RepliesWithEveryMemberInOrder) {
  const auto reply = f_.invoke("search_fields", R"({"query":"user","includeValues":false,"limit":20})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(python_reads_reply(std::string(*reply),
                         "print([k for k, _ in r]); h = dict(r[0][1][0]);\n"
                         "print([k for k, _ in r[0][1][0]], h['value_match'], dict(r)['total'],"
                         " dict(r)['complete'], len(dict(r)['cursor']))\n"),
            "['hits', 'total', 'complete', 'cursor']\n"
            "['record_id', 'field_id', 'value_match'] False 1 True 36\n");

  const auto none = f_.invoke("search_fields", R"({"query":"zzzz","includeValues":true,"limit":20})");
  ASSERT_TRUE(none);
  EXPECT_NE(std::string_view(*none).find(R"("hits":[],"total":0,"complete":true)"),
            std::string_view::npos);
  const auto value = f_.invoke("search_fields", R"({"query":"deploy","includeValues":true,"limit":20})");
  ASSERT_TRUE(value);
  EXPECT_NE(std::string_view(*value).find(R"("value_match":true)"), std::string_view::npos);
}

TEST_F(SearchCommands, CursorsCancelAndFailures) {
  const auto first = f_.invoke("search_fields", R"({"query":"token","includeValues":false,"limit":5})");
  ASSERT_TRUE(first);
  const std::string cursor =
      python_reads_reply(std::string(*first), "print(dict(r)['cursor'], end='')\n");
  const std::string again = R"({"query":"","includeValues":true,"limit":5,"cursor":")" + cursor + R"("})";
  EXPECT_TRUE(f_.invoke("search_fields", again));
  EXPECT_EQ(reply_text(f_.invoke("cancel_search", R"({"cursor":")" + cursor + R"("})")), "null");
  EXPECT_EQ(reply_text(f_.invoke("search_fields", again)), search_env_invalid(records::kSearchChangedMessage));
  EXPECT_EQ(reply_text(f_.invoke("search_fields", R"({"query":"x","includeValues":false,"limit":0})")),
            search_env_invalid(records::kSearchRangeMessage));
  EXPECT_EQ(reply_text(f_.invoke("search_fields", R"({"query":"x","includeValues":false})")).find(
                "invalid argument `limit`"),
            0u);

  ASSERT_TRUE(f_.invoke("lock_vault"));
  // Cancelling needs no open vault; searching does, and the refusal is journalled.
  EXPECT_EQ(reply_text(f_.invoke("cancel_search", R"({"cursor":")" + cursor + R"("})")), "null");
  EXPECT_EQ(reply_text(f_.invoke("search_fields", R"({"query":"x","includeValues":false,"limit":5})")),
            vault::format_vault_error_json(vault::VaultError(vault::VaultErrorKind::Locked)));
  EXPECT_EQ(f_.journal().back(), "desktop-command/locked");
}

TEST_F(SearchCommands, OperatingSystemLockDuringASearchLocksTheVault) {
  f_.os_session().unlocked = false;
  EXPECT_EQ(reply_text(f_.invoke("search_fields", R"({"query":"user","includeValues":false,"limit":5})")),
            kOsLockedText);
  EXPECT_TRUE(f_.locked());
}

class EnvCommands : public SearchCommands {
 protected:
  std::filesystem::path write_env(const std::string& folder, const std::string& text,
                                  const std::string& name = ".env") {
    const auto dir = f_.tmp() / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  void will_pick(const std::optional<std::filesystem::path>& path) {
    f_.host().next_pick = PickedFile{path};
  }
  std::string apply(const std::string& extra = R"("publicNames":[],"deleteOriginal":false)") {
    return reply_text(f_.invoke("env_import_apply", R"({"groupName":"imported",)" + extra + "}"));
  }
  // The labels and shared flags of the record named `label`, "" when there is none.
  std::string record_fields(const std::string& label) {
    return f_.with_vault([&](vault::VaultManager& manager) {
      std::string out;
      for (const auto& r : manager.session->document.records) {
        if (r.label != label) continue;
        for (const auto& field : r.fields) {
          out += field.label + (field.ai_value_shared ? "*" : "") + "=" +
                 std::string(as_text(field.value)) + ";";
        }
      }
      return out;
    });
  }
  bool pending() {
    auto slot = f_.state().env_import.lock();
    return slot && (*slot)->has_value();
  }
};

TEST_F(EnvCommands, PickPreviewsAndApplyImportsTheFile) {
  const std::string text = "# app settings\nPORT=3000\nexport API_KEY=\"sk 1\"\nDEBUG=true\n";
  const auto path = write_env("app", text);
  will_pick(path);
  const auto picked = f_.invoke("env_import_pick");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(python_reads_reply(std::string(*picked),
                         "d = dict(r); p = dict(d['preview'])\n"
                         "print([k for k, _ in r], [k for k, _ in d['preview']])\n"
                         "print(d['path'].endswith('/app/.env'), p['group_name'], p['skipped_lines'])\n"
                         "for e in p['entries']: print(dict(e)['name'], dict(e)['public_candidate'],"
                         " dict(e)['empty'])\n"),
            "['path', 'preview'] ['group_name', 'entries', 'skipped_lines']\n"
            "True app .env 0\n"
            "PORT True False\nAPI_KEY False False\nDEBUG True False\n");
  EXPECT_EQ(std::string_view(*picked).find("sk 1"), std::string_view::npos);
  ASSERT_EQ(f_.host().dialog_filters.size(), 1u);
  EXPECT_EQ(f_.host().dialog_filters[0].name, ".env");
  EXPECT_EQ(f_.host().dialog_filters[0].extensions,
            (std::vector<std::string>{"env", "local", "development", "production", "test",
                                      "example", "*"}));
  EXPECT_TRUE(pending());

  const std::string result = apply(R"("publicNames":["PORT","debug"],"deleteOriginal":true)");
  EXPECT_EQ(python_reads_reply(result, "print([k for k, _ in r], dict(r)['warning'])\n"),
            std::string("['record_id', 'warning'] ") + std::string(kEnvOriginalKeptWarning) + "\n");
  EXPECT_EQ(record_fields("imported"), "PORT*=3000;API_KEY=sk 1;DEBUG=true;");
  // The file stays as it was; the pending import is used up.
  EXPECT_EQ(env_file_text(path), text);
  EXPECT_FALSE(pending());
  EXPECT_EQ(apply(), std::string(kEnvPickAgainText));
}

TEST_F(EnvCommands, WarningsFollowTheSourceOfTheText) {
  will_pick(write_env("odd", "A=1\nnot an assignment\n"));
  ASSERT_TRUE(f_.invoke("env_import_pick"));
  EXPECT_NE(apply(R"("publicNames":[],"deleteOriginal":true)").find(kEnvUnparsedLinesWarning),
            std::string::npos);
  // Pasted text: nothing to delete, no warning.
  EXPECT_NE(apply(R"("text":"B=2","publicNames":[],"deleteOriginal":true)").find(R"("warning":null)"),
            std::string::npos);
  EXPECT_EQ(record_fields("imported (2)"), "B=2;");
}

TEST_F(EnvCommands, CancelKeepsAndASecondPickReplacesThePendingImport) {
  will_pick(write_env("one", "FIRST=1\n"));
  ASSERT_TRUE(f_.invoke("env_import_pick"));
  f_.host().next_pick.reset();
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), "null");
  EXPECT_TRUE(pending());
  will_pick(write_env("two", "SECOND=2\n"));
  ASSERT_TRUE(f_.invoke("env_import_pick"));
  EXPECT_NE(apply().find("record_id"), std::string::npos);
  EXPECT_EQ(record_fields("imported"), "SECOND=2;");
}

TEST_F(EnvCommands, PickRefusals) {
  // A choice that is not a local file, and files the reader refuses, store nothing.
  will_pick(std::nullopt);
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), std::string(kEnvPathUnusableText));
  will_pick(f_.tmp());
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), std::string(records::kEnvNotRegularText));
  will_pick(write_env("bin", "A=\xFF\n"));
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), std::string(records::kEnvNotUtf8Text));
  EXPECT_FALSE(pending());

  // Locked while the dialog is open: refused as locked, nothing kept.
  will_pick(write_env("app", "A=1\n"));
  f_.host().while_dialog_open = [this] { ASSERT_TRUE(f_.invoke("lock_vault")); };
  const std::string locked =
      vault::format_vault_error_json(vault::VaultError(vault::VaultErrorKind::Locked));
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), locked);
  EXPECT_FALSE(pending());
  // Locked and opened again: a later session does not take the file either.
  f_.unlock();
  f_.host().while_dialog_open = [this] {
    ASSERT_TRUE(f_.invoke("lock_vault"));
    f_.unlock();
  };
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), locked);
  EXPECT_FALSE(pending());
  f_.host().while_dialog_open = nullptr;
  EXPECT_EQ(f_.host().dialogs.load(), 5);

  // A locked vault does not open the dialog at all.
  ASSERT_TRUE(f_.invoke("lock_vault"));
  EXPECT_EQ(reply_text(f_.invoke("env_import_pick")), locked);
  EXPECT_EQ(f_.host().dialogs.load(), 5);
}

TEST_F(EnvCommands, LockPreviewAndFailedApplyDropThePendingImport) {
  will_pick(write_env("app", "A=1\n"));
  ASSERT_TRUE(f_.invoke("env_import_pick"));
  ASSERT_TRUE(f_.invoke("lock_vault"));
  EXPECT_FALSE(pending());
  f_.unlock();
  EXPECT_EQ(apply(), std::string(kEnvPickAgainText));

  ASSERT_TRUE(f_.invoke("env_import_pick"));
  const auto preview = f_.invoke("env_import_preview", R"({"text":"B=1\nC","groupName":"pasted"})");
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(std::string_view(*preview),
            R"({"group_name":"pasted","entries":[{"name":"B","public_candidate":true,"empty":false}],"skipped_lines":1})");
  EXPECT_FALSE(pending());
  EXPECT_EQ(apply(), std::string(kEnvPickAgainText));

  will_pick(write_env("empty", "# nothing to import\n"));
  ASSERT_TRUE(f_.invoke("env_import_pick"));
  EXPECT_TRUE(pending());
  EXPECT_EQ(apply(), search_env_invalid(records::kEnvNoVariablesMessage));
  EXPECT_EQ(f_.journal().back(), "desktop-command/invalid-request");
  EXPECT_EQ(apply(), std::string(kEnvPickAgainText));
}

TEST_F(EnvCommands, PreviewAndApplySizeBounds) {
  std::string exact = "A=1\n";
  exact.resize(records::kMaxEnvFileBytes, '#');
  const std::string over = exact + "#";
  EXPECT_TRUE(f_.invoke("env_import_preview", R"({"text":)" + env_json_string(exact) + R"(,"groupName":"g"})"));
  EXPECT_EQ(reply_text(f_.invoke("env_import_preview",
                                 R"({"text":)" + env_json_string(over) + R"(,"groupName":"g"})")),
            std::string(records::kEnvTooLargeText));
  EXPECT_EQ(apply(R"("text":)" + env_json_string(over) + R"(,"publicNames":[],"deleteOriginal":false)"),
            search_env_invalid(records::kEnvTooLargeText));
  EXPECT_NE(apply(R"("text":)" + env_json_string(exact) + R"(,"publicNames":[],"deleteOriginal":false)")
                .find("record_id"),
            std::string::npos);
}

TEST_F(EnvCommands, PathsThatAreNotUtf8AreShownReplacedAndKeptExact) {
  const auto path = write_env("dir\xFF", "A=1\n", "x.env");
  will_pick(path);
  const auto picked = f_.invoke("env_import_pick");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(python_reads_reply(std::string(*picked),
                         "d = dict(r); print(d['path'].endswith('dir\\ufffd/x.env'),"
                         " dict(d['preview'])['group_name'])\n"),
            "True x.env\n");
  auto slot = f_.state().env_import.lock();
  ASSERT_TRUE(slot && (*slot)->has_value());
  EXPECT_EQ((**slot)->path, path);
}

}  // namespace
}  // namespace tamberlyn::test
