// The .env import: the parser's dialect as a table of texts, the public-setting guess, the file
// reader on real files (sizes, directories, devices, FIFOs, links, bytes that are not UTF-8),
// and the group it creates in a real vault.
#include "records/env_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "records/staged_save.h"
#include "support/temp_dir.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::records {
namespace {

using vault::VaultDocument;
using vault::VaultManager;
using vault::VaultRecord;

// "name=value" of each entry, joined by "|", and the skipped count.
std::string parsed_summary(std::string_view text) {
  ParsedEnvText parsed = parse_env_text(text);
  std::string out;
  for (const EnvEntry& e : parsed.entries) {
    if (!out.empty()) out += "|";
    out += e.name + "=" + std::string(e.value.view());
  }
  return out + " #" + std::to_string(parsed.skipped_lines);
}

TEST(EnvParse, Dialect) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"", " #0"},
      {"A=1\nB=2\n", "A=1|B=2 #0"},
      {"A=1\r\nB=2", "A=1|B=2 #0"},
      {"# comment\n\n   \n\t# indented\nA=1", "A=1 #0"},
      {"JUSTNAME\nA=1", "A=1 #1"},
      {"export A=1", "A=1 #0"},
      {"export   A=1", "A=1 #0"},
      {"exportA=1", "exportA=1 #0"},
      {"export A", " #1"},
      {"  A  =  spaced value  ", "A=spaced value #0"},
      {"A=value # comment", "A=value #0"},
      {"A=value\t# comment", "A=value #0"},
      {"A=val#ue", "A=val#ue #0"},
      {"A=#not a value", "A= #0"},
      {"A=", "A= #0"},
      {"1A=x\nA B=x\nA=ok", "A=ok #2"},
      {"a.b-c_9=x", "a.b-c_9=x #0"},
      {"A\u00e9=x", " #1"},
      {"A=\"line\\nnext\"", "A=line\nnext #0"},
      {"A='line\\nnext'", "A=line\\nnext #0"},
      {"A=\"q\\\"uote\\\\ \\x end\\\\\"", "A=q\"uote\\ \\x end\\ #0"},
      {"A=\"escaped \\\" never closes", " #1"},
      {"A=\"tab\\tcr\\r\"", "A=tab\tcr\r #0"},
      {"A=\"first\n  second\n third\" # done", "A=first\n  second\n third #0"},
      {"A=\"a\\\nb\"", "A=a\\\nb #0"},
      {"A=\"x\" trailing", "A=x #1"},
      {"A='x' # comment", "A=x #0"},
      {"A=\"never closed\nB=1\nC=2", " #1"},
      {"A=1\nB=2\nA=3", "A=3|B=2 #1"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF A=1", "A=1 #0"},
      {"\u3000A=1", "A=1 #0"},
      {"A=\"\"", "A= #0"},
      {"A='it''s'", "A=it #1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed_summary(c.text), c.expected) << "text: " << c.text;
  }
  EXPECT_EQ(parsed_summary("N=" + std::string(128, 'a') + "\n" + std::string(128, 'B') + "=1\n" +
                           std::string(129, 'C') + "=1"),
            "N=" + std::string(128, 'a') + "|" + std::string(128, 'B') + "=1 #1");
}

TEST(EnvParse, StopsAfterFiveHundredNames) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "V" + std::to_string(i) + "=x\n";
  text += "# comment\n\n  \nV0=again\nnot a line\n  LATE=1\n";
  const ParsedEnvText parsed = parse_env_text(text);
  EXPECT_EQ(parsed.entries.size(), 500u);
  EXPECT_EQ(parsed.entries[0].value.view(), "x");  // the repeat after the stop is not applied
  EXPECT_EQ(parsed.skipped_lines, 3u);
}

TEST(EnvClassify, PublicCandidates) {
  struct Case {
    const char* name;
    const char* value;
    bool candidate;
  };
  const std::vector<Case> cases = {
      {"NEXT_PUBLIC_API_KEY", "abc", false},  // the marker comes first
      {"author", "someone", false},           // AUTH inside
      {"DATABASE_URL", "postgres://u:p@db/x", false},
      {"SITE_URL", "https://u:p@example.com", false},
      {"SITE_URL", "https://example.com", true},
      {"SITE_URL", "ftp://example.com", false},
      {"SITE_URL", "8080", true},  // decided by the value
      {"DB_PORT", "5432", true},
      {"redis_host", "cache", true},
      {"app_env", "prod", true},
      {"VITE_TITLE", "Shop", true},
      {"node_env", "production", true},
      {"WORKERS", "1234567", false},
      {"WORKERS", "123456", true},
      {"FEATURE", "true", true},
      {"FEATURE", "True", false},
      {"FEATURE", "", true},
      {"MY_SECRET", "", false},
      {"GREETING", "hello", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_public_env_candidate(c.name, c.value), c.candidate) << c.name << "=" << c.value;
  }
  const EnvImportPreview preview = classify_env_entries("PORT=3000\nTOKEN=\nbad line", "app .env");
  ASSERT_EQ(preview.entries.size(), 2u);
  EXPECT_TRUE(preview.entries[0].public_candidate);
  EXPECT_FALSE(preview.entries[0].empty);
  EXPECT_FALSE(preview.entries[1].public_candidate);
  EXPECT_TRUE(preview.entries[1].empty);
  SecretString json_text;
  write_env_preview_json(preview, json_text);
  EXPECT_EQ(std::string_view(json_text),
            R"({"group_name":"app .env","entries":[{"name":"PORT","public_candidate":true,)"
            R"("empty":false},{"name":"TOKEN","public_candidate":false,"empty":true}],)"
            R"("skipped_lines":1})");
}

TEST(EnvFile, ReadsRegularUtf8FilesUpToOneMebibyte) {
  test::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  const auto exact = write("exact.env", std::string(kMaxEnvFileBytes, 'a'));
  auto text = read_env_file(exact);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->size(), kMaxEnvFileBytes);
  EXPECT_EQ(read_env_file(write("big.env", std::string(kMaxEnvFileBytes + 1, 'a'))).error(),
            kEnvNotRegularText);
  EXPECT_EQ(read_env_file(write("latin1.env", "A=caf\xE9")).error(), kEnvNotUtf8Text);
  EXPECT_EQ(read_env_file(dir.path()).error(), kEnvNotRegularText);
  EXPECT_EQ(read_env_file("/dev/null").error(), kEnvNotRegularText);
  EXPECT_EQ(read_env_file(dir.path() / "missing.env").error(), kEnvReadFailedText);
  // A FIFO is refused without waiting for a writer.
  const auto fifo = dir.path() / "fifo.env";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_env_file(fifo).error(), kEnvNotRegularText);
  // Links are followed.
  std::filesystem::create_symlink(exact, dir.path() / "link.env");
  EXPECT_TRUE(read_env_file(dir.path() / "link.env"));
}

TEST(EnvFile, DefaultGroupName) {
  EXPECT_EQ(default_env_group_name("/home/u/app/.env"), "app .env");
  EXPECT_EQ(default_env_group_name("/.env"), ".env");
  EXPECT_EQ(default_env_group_name("/srv/\xFF/.env.local"), ".env.local");
  EXPECT_EQ(default_env_group_name("/srv/app/\xFF.env"), ".env");
}

class EnvApply : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open(test::sample_document());
    ASSERT_FALSE(HasFatalFailure());
  }
  VaultManager& manager() { return vault_.manager(); }
  VaultDocument& document() { return manager().session->document; }
  const VaultRecord* find(const Uuid& id) {
    for (const VaultRecord& r : document().records) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  test::VaultFixture vault_;
};

TEST_F(EnvApply, CreatesOneGroupAndSharesThePublicNames) {
  manager().session->document.settings.new_fields_ai_enabled = true;
  const std::vector<std::string_view> shared = {"PORT", "MISSING", "host"};
  auto id = apply_env_import(manager(), "PORT=3000\nHOST=db\nAPI_KEY=\"sk 1\"\nPORT2=1\n", "app .env",
                             std::nullopt, shared);
  ASSERT_TRUE(id) << vault::debug_vault_error(id.error());
  const VaultRecord* record = find(*id);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->label, "app .env");
  EXPECT_FALSE(record->standalone);
  EXPECT_EQ(record->folder_id, document().folders[0].id);
  ASSERT_EQ(record->fields.size(), 4u);
  EXPECT_EQ(record->fields[2].label, "API_KEY");
  EXPECT_EQ(as_text(record->fields[2].value), "sk 1");
  for (const auto& f : record->fields) {
    EXPECT_TRUE(f.ai_enabled) << f.label;
    EXPECT_EQ(f.ai_value_shared, f.label == "PORT") << f.label;  // names match exactly
    EXPECT_NE(f.management_slot, 0u);
  }
  const auto& audit = document().audit;
  ASSERT_GE(audit.size(), 2u);
  EXPECT_EQ(audit[audit.size() - 2].action, vault::AuditAction::Create);
  EXPECT_EQ(audit.back().action, vault::AuditAction::Update);
  EXPECT_EQ(audit.back().result, "ai-value-share-on");

  // The vault file holds it after a lock and an unlock.
  vault_.reopen();
  ASSERT_TRUE(test::open_with_password(manager()));
  ASSERT_NE(find(*id), nullptr);
  EXPECT_TRUE(find(*id)->fields[0].ai_value_shared);

  // A second import of the same name in the same folder is numbered.
  auto again = apply_env_import(manager(), "A=1", "app .env", std::nullopt, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(find(*again)->label, "app .env (2)");
}

TEST_F(EnvApply, RefusalsAreAuditedAndLeaveNoRecord) {
  std::string many;
  for (int i = 0; i < 121; ++i) many += "V" + std::to_string(i) + "=x\n";
  struct Case {
    std::string text;
    std::string group;
    std::optional<Uuid> folder;
    std::string_view detail;
    bool audited;
  };
  const std::vector<Case> cases = {
      {many, "g", std::nullopt, "정보 개수를 확인하세요", true},
      {"A=1", "  ", std::nullopt, "레코드 이름을 확인하세요", true},
      {"A=1", "g", Uuid::v4(), "폴더를 찾을 수 없습니다", true},
      {"A=" + std::string(65'537, 'v'), "g", std::nullopt, "정보 값 크기가 유효하지 않습니다", true},
      {"# nothing\nnoline", "g", std::nullopt, kEnvNoVariablesMessage, false},
      {std::string(kMaxEnvFileBytes + 1, '#'), "g", std::nullopt, kEnvTooLargeText, false},
  };
  for (const Case& c : cases) {
    const std::size_t records = document().records.size();
    const std::size_t events = document().audit.size();
    auto id = apply_env_import(manager(), c.text, c.group, c.folder, {});
    ASSERT_FALSE(id) << c.detail;
    EXPECT_EQ(vault::format_vault_error_json(id.error()),
              vault::format_vault_error_json(vault::VaultError::invalid_input(c.detail)));
    EXPECT_EQ(document().records.size(), records);
    if (c.audited) {
      ASSERT_EQ(document().audit.size(), events + 1) << c.detail;
      EXPECT_EQ(document().audit.back().action, vault::AuditAction::Denied);
      EXPECT_EQ(document().audit.back().target_handle, "record");
      EXPECT_EQ(document().audit.back().result, "failed");
    } else {
      EXPECT_EQ(document().audit.size(), events) << c.detail;
    }
  }
  // Exactly 1 MiB is accepted.
  std::string exact = "A=1\n";
  exact.resize(kMaxEnvFileBytes, '#');
  EXPECT_TRUE(apply_env_import(manager(), exact, "g", std::nullopt, {}));
}

}  // namespace
}  // namespace tamberlyn::records
