// The listings and add_data through the dispatcher over a real vault: Python's json reads every
// member in the order the page expects, no secret value of the fixture vault appears in a
// listing, the listings record no activity, the audit listing shows the relay's queued entries
// and exactly what the log still holds after compaction, and add_data stores standalone records
// by the folder and label rules.
#include "app/core/listing.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "common/base64.h"
#include "common/test_helpers.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/record_views.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using test::bytes_of;
using test::text_field;

constexpr std::string_view kLocked = R"({"code":"locked","message":"금고가 잠겨 있습니다"})";

// Every value stored in the fixture vault, none of them shared with AI.
const std::vector<std::string> kSecrets = {"deploy-user-9f2", "s3cr3t-token-value",
                                           "hunter2-password-value", "image-bytes-never-listed"};
constexpr std::string_view kShared = "shared-with-ai-on-purpose";

vault::VaultDocument fixture_document() {
  vault::VaultDocument document = test::sample_document();
  vault::VaultRecord& record = document.records[0];
  record.fields[0].value = bytes_of(kSecrets[0]);
  record.fields[1].value = bytes_of(kSecrets[1]);
  vault::SecretField password = text_field("password", kSecrets[2]);
  password.input_kind = vault::InputKind::Password;
  password.ai_enabled = true;
  record.fields.push_back(std::move(password));
  vault::SecretField image = test::image_field("logo", 0, 0);
  image.value = bytes_of(kSecrets[3]);
  image.ai_value_shared = true;  // an image is never listed, shared or not
  record.fields.push_back(std::move(image));
  vault::SecretField shared = text_field("shared", kShared);
  shared.ai_value_shared = true;
  record.fields.push_back(std::move(shared));
  vault::VaultFolder second;
  second.id = Uuid::v4();
  second.name = "두 번째";
  document.folders.push_back(second);
  test::number_slots(document);
  return document;
}

// For each object of a JSON array (or of each record's "fields" with `nested`), its keys in the
// text's order, as Python's json reads them.
std::vector<std::string> python_keys(std::string_view json_text, bool nested = false) {
  const std::string script =
      std::string(
          "import json, sys\n"
          "rows = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)\n"
          "nested = ") +
      (nested ? "True" : "False") +
      "\n"
      "for row in rows:\n"
      "    objs = dict(row)['fields'] if nested else [row]\n"
      "    for o in objs: print(','.join(k for k, _ in o))\n";
  const test::ChildResult child = test::run_python(script, json_text);
  EXPECT_EQ(child.exit_code, 0) << child.out;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < child.out.size()) {
    const std::size_t end = child.out.find('\n', start);
    lines.push_back(child.out.substr(start, end - start));
    start = end == std::string::npos ? child.out.size() : end + 1;
  }
  return lines;
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.start();
    fixture_.with_vault([](vault::VaultManager& m) { test::create_vault(m, fixture_document()); });
    fixture_.unlock();
  }

  std::string ok(std::string_view name, std::string_view args = "{}") {
    auto reply = fixture_.invoke(name, args);
    EXPECT_TRUE(reply) << name << ": " << reply.error();
    return reply_text(reply);
  }
  json::Value ok_json(std::string_view name, std::string_view args = "{}") {
    auto value = json::parse(ok(name, args));
    EXPECT_TRUE(value);
    return value ? std::move(*value) : json::Value();
  }
  std::vector<std::string> audit_rows() {
    std::vector<std::string> rows;
    for (const auto& row : ok_json("list_audit")) {
      rows.push_back(row["action"].get<std::string>() + "/" +
                     row["target_handle"].get<std::string>() + "/" +
                     row["result"].get<std::string>());
    }
    return rows;
  }
  std::optional<MonoTime> last_activity() {
    return fixture_.with_vault([](vault::VaultManager& m) { return m.last_activity_at; });
  }

  AppFixture fixture_;
};

TEST_F(ListingTest, PythonReadsEveryMemberInThePagesOrder) {
  // One entry in the log, so the audit listing has a row.
  fixture_.with_vault([](vault::VaultManager& m) {
    ASSERT_TRUE(vault::record_audit_event_and_save(m, vault::AuditActorKind::User,
                                                   vault::AuditAction::Update, "settings:x", "on"));
  });
  const std::string records = ok("list_records");
  EXPECT_EQ(python_keys(records),
            std::vector<std::string>{"id,label,folder_id,standalone,fields,icon,expanded"});
  const std::string field_keys =
      "management_slot,ai_value_shared,revision,handle,label,description,kind,input_kind,"
      "media_type,ai_enabled,has_value,masked_value,shared_value,updated_at_ms,access_count";
  EXPECT_EQ(python_keys(records, true), std::vector<std::string>(5, field_keys));
  EXPECT_EQ(python_keys(ok("list_folders")), std::vector<std::string>(2, "id,name"));
  EXPECT_EQ(python_keys(ok("list_audit")),
            std::vector<std::string>{"sequence,timestamp_ms,actor,action,target_handle,result"});

  const json::Value audit = ok_json("list_audit");
  EXPECT_EQ(audit[0]["sequence"].get<std::uint64_t>(), 1u);
  EXPECT_EQ(audit[0]["actor"].get<std::string>(), "user:uid:" + std::to_string(::getuid()));
  EXPECT_EQ(audit[0]["action"].get<std::string>(), "update");
  const json::Value folders = ok_json("list_folders");
  EXPECT_EQ(folders[1]["name"].get<std::string>(), "두 번째");
}

TEST_F(ListingTest, NoListingCarriesAStoredValue) {
  // Every kind of entry the listings could echo: a reveal, a copy, a relay outcome.
  fixture_.with_vault([](vault::VaultManager& m) {
    ASSERT_TRUE(vault::record_audit_event_and_save(m, vault::AuditActorKind::User,
                                                   vault::AuditAction::Reveal, "field", "ok"));
    ASSERT_TRUE(vault::queue_audit_event(m, "ai-tool-run", "ok"));
  });
  for (std::string_view name : {"list_records", "list_audit", "list_folders"}) {
    const std::string text = ok(name);
    for (const std::string& secret : kSecrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << name << " shows " << secret;
      const std::string b64 = base64_encode(as_bytes(secret), Base64Variant::Standard);
      EXPECT_EQ(text.find(b64), std::string::npos) << name << " shows " << secret << " in base64";
    }
  }
  // The one value the user chose to share travels, as text, in its field only.
  const json::Value records = ok_json("list_records");
  std::vector<std::string> shown;
  for (const auto& field : records[0]["fields"]) {
    EXPECT_EQ(field["masked_value"].get<std::string>(), vault::kMaskedValue);
    if (!field["shared_value"].is_null()) shown.push_back(field["shared_value"].get<std::string>());
  }
  EXPECT_EQ(shown, std::vector<std::string>{std::string(kShared)});
}

TEST_F(ListingTest, ListingsRecordNoActivityAndAnswerLockedOnceIdle) {
  fixture_.with_vault([](vault::VaultManager& m) { m.auto_lock_after = std::chrono::seconds(60); });
  const auto before = last_activity();
  fixture_.clock().advance(std::chrono::seconds(40));
  for (std::string_view name : {"list_records", "list_folders", "list_audit"}) {
    ok(name);
    EXPECT_EQ(last_activity(), before) << name;
  }
  // Twenty more seconds: the listings themselves never postponed the idle lock.
  fixture_.clock().advance(std::chrono::seconds(20));
  fixture_.log().clear();
  EXPECT_EQ(reply_text(fixture_.invoke("list_records")), kLocked);
  EXPECT_TRUE(fixture_.locked());
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
  for (std::string_view name : {"list_folders", "list_audit"}) {
    EXPECT_EQ(reply_text(fixture_.invoke(name)), kLocked) << name;
  }
}

TEST_F(ListingTest, TheAuditListingFlushesQueuedEntriesBehindTheLog) {
  fixture_.with_vault([](vault::VaultManager& m) {
    ASSERT_TRUE(vault::record_audit_event_and_save(m, vault::AuditActorKind::User,
                                                   vault::AuditAction::Update, "first", "ok"));
    ASSERT_TRUE(vault::queue_audit_event(m, "ai-tool-run", "ok"));
    ASSERT_TRUE(vault::queue_audit_event(m, "ai-send", "failed"));
  });
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"update/first/ok", "update/ai-tool-run/ok",
                                                    "update/ai-send/failed"}));
  const json::Value audit = ok_json("list_audit");
  EXPECT_TRUE(audit[1]["actor"].get<std::string>().starts_with("agent:uid:"));
  EXPECT_TRUE(fixture_.with_vault([](vault::VaultManager& m) { return m.pending_audit.empty(); }));

  // Locked: nothing is flushed, the entry waits for the next session.
  fixture_.with_vault([](vault::VaultManager& m) {
    ASSERT_TRUE(vault::queue_audit_event(m, "ai-tool-run", "late"));
    vault::end_vault_session(m);
  });
  EXPECT_EQ(reply_text(fixture_.invoke("list_audit")), kLocked);
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.pending_audit.size(); }), 1u);
}

TEST_F(ListingTest, AFailedFlushKeepsTheEntriesQueuedAndListsTheLog) {
  auto ops = std::make_shared<test::FaultyFileOps>();
  fixture_.with_vault([&](vault::VaultManager& m) {
    ASSERT_TRUE(vault::queue_audit_event(m, "ai-tool-run", "ok"));
    m.file_ops = ops;
  });
  // The temporary vault file cannot be created: vault.tmbl is untouched, the session stays.
  ops->fail(test::FaultyFileOps::Op::CreateTemp, 1);
  EXPECT_EQ(audit_rows(), std::vector<std::string>{});
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.pending_audit.size(); }), 1u);
  EXPECT_EQ(audit_rows(), std::vector<std::string>{"update/ai-tool-run/ok"});
}

TEST_F(ListingTest, AfterCompactionTheListingHoldsWhatTheLogHolds) {
  fixture_.with_vault([](vault::VaultManager& m) {
    auto working = vault::begin_staged_change(m);
    ASSERT_TRUE(working);
    for (int i = 0; i < 1100; ++i) {
      ASSERT_TRUE(vault::append_audit_event(working->document, vault::AuditActorKind::User,
                                            vault::AuditAction::Read, "record", "ok"));
    }
    ASSERT_TRUE(vault::save_unlocked_vault(m, std::move(*working)));
  });
  const json::Value audit = ok_json("list_audit");
  const std::size_t held =
      fixture_.with_vault([](vault::VaultManager& m) { return m.session->document.audit.size(); });
  ASSERT_EQ(audit.size(), held);
  EXPECT_LE(held, vault::kAuditMaxHeldEntries);
  const std::uint64_t first = audit[0]["sequence"].get<std::uint64_t>();
  EXPECT_GT(first, 1u);
  for (std::size_t i = 0; i < audit.size(); ++i) {
    EXPECT_EQ(audit[i]["sequence"].get<std::uint64_t>(), first + i);
  }
  EXPECT_EQ(audit[audit.size() - 1]["sequence"].get<std::uint64_t>(), 1100u);
}

TEST_F(ListingTest, AnEmptyVaultListsEmptyArrays) {
  fixture_.with_vault([](vault::VaultManager& m) {
    vault::end_vault_session(m);
    m.envelope.reset();
    std::filesystem::remove(m.storage.vault_path);
    test::create_vault(m, vault::VaultDocument{});
  });
  fixture_.unlock();
  EXPECT_EQ(ok("list_records"), "[]");
  EXPECT_EQ(ok("list_audit"), "[]");
  // An opened vault always holds its default folder.
  EXPECT_EQ(ok_json("list_folders").size(), 1u);
}

class AddDataTest : public ListingTest {
 protected:
  std::string add(std::string_view field, std::string_view folder = {}) {
    std::string args = "{\"field\":" + std::string(field);
    if (!folder.empty()) args += ",\"folderId\":" + std::string(folder);
    return reply_text(fixture_.invoke("add_data", args + "}"));
  }
  std::string folder_id(std::size_t i) {
    return fixture_.with_vault(
        [&](vault::VaultManager& m) { return m.session->document.folders[i].id.to_string(); });
  }
  // A copy of the record whose id the reply names.
  std::optional<vault::VaultRecord> record(const std::string& id_json) {
    auto id = json::parse(id_json);
    if (!id || !id->is_string()) return std::nullopt;
    return fixture_.with_vault([&](vault::VaultManager& m) -> std::optional<vault::VaultRecord> {
      for (const auto& r : m.session->document.records) {
        if (r.id.to_string() == id->get<std::string>()) return r;
      }
      return std::nullopt;
    });
  }
  std::size_t record_count() {
    return fixture_.with_vault(
        [](vault::VaultManager& m) { return m.session->document.records.size(); });
  }
  std::string last_audit() { return audit_rows().back(); }
};

TEST_F(AddDataTest, StoresAStandaloneRecordInTheFirstFolderWithNumberedLabels) {
  const std::string first = add(R"({"label":"Stripe","value":"sk_live_1","description":"prod",)"
                                R"("aiEnabled":true,"inputKind":"api_key"})");
  const auto r = record(first);
  ASSERT_TRUE(r) << first;
  EXPECT_TRUE(r->standalone);
  EXPECT_EQ(r->folder_id->to_string(), folder_id(0));
  EXPECT_EQ(r->label, "Stripe");
  ASSERT_EQ(r->fields.size(), 1u);
  const vault::SecretField& f = r->fields[0];
  EXPECT_EQ(f.label, "Stripe");
  EXPECT_EQ(f.description, "prod");
  EXPECT_TRUE(f.ai_enabled);
  EXPECT_FALSE(f.ai_value_shared);
  EXPECT_EQ(f.input_kind, vault::InputKind::ApiKey);
  EXPECT_EQ(std::string(f.value.begin(), f.value.end()), "sk_live_1");
  EXPECT_NE(f.management_slot, 0u);
  EXPECT_EQ(f.updated_at_ms, fixture_.wall_clock().now_ms());
  EXPECT_EQ(last_audit(), "create/" + r->id.to_string() + "/ok");

  // The same label in the same folder: " (2)", on the record and its field alike; another
  // folder starts over.
  const auto second = record(add(R"({"label":"Stripe","value":"sk_live_2"})"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->label, "Stripe (2)");
  EXPECT_EQ(second->fields[0].label, "Stripe (2)");
  EXPECT_EQ(second->fields[0].input_kind, vault::InputKind::Text);
  const auto third = record(add(R"({"label":"Stripe","value":"x"})", "\"" + folder_id(1) + "\""));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->label, "Stripe");
  EXPECT_EQ(third->folder_id->to_string(), folder_id(1));
}

TEST_F(AddDataTest, RefusalsStoreNothing) {
  const std::size_t before = record_count();
  const std::size_t audit_before = audit_rows().size();
  // The argument reader refuses before the frame: no audit entry, no journal entry.
  const auto journal = fixture_.journal();
  for (std::string_view field :
       {R"({"label":"a","value":"b","handle":"x"})", R"({"label":"a"})", R"("text")"}) {
    const std::string reply = add(field);
    EXPECT_TRUE(reply.starts_with("invalid argument `field` for command `add_data`: ")) << reply;
  }
  EXPECT_EQ(fixture_.journal(), journal);
  EXPECT_EQ(audit_rows().size(), audit_before);

  // Refused by the vault: the denied entry is recorded.
  struct Case {
    std::string field;
    std::string folder;
    std::string detail;
  };
  const Case cases[] = {
      {R"({"label":"a","value":"b"})", "\"" + Uuid::v4().to_string() + "\"",
       "폴더를 찾을 수 없습니다"},
      {R"({"label":"   ","value":"b"})", "", ""},
      {R"({"label":"n","value":"twelve","inputKind":"number"})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string reply = add(c.field, c.folder);
    EXPECT_TRUE(reply.starts_with(R"({"code":"invalid-request")")) << reply;
    if (!c.detail.empty()) {
      EXPECT_NE(reply.find(c.detail), std::string::npos) << reply;
    }
    EXPECT_EQ(last_audit(), "denied/record/failed");
    EXPECT_EQ(fixture_.journal().back(), "desktop-command/invalid-request");
  }
  EXPECT_EQ(record_count(), before);

  fixture_.with_vault([](vault::VaultManager& m) { vault::end_vault_session(m); });
  EXPECT_EQ(add(R"({"label":"a","value":"b"})"), kLocked);
}

TEST_F(AddDataTest, TheAccessCheckRecordsActivity) {
  fixture_.clock().advance(std::chrono::seconds(5));
  ASSERT_TRUE(record(add(R"({"label":"a","value":"b"})")));
  EXPECT_EQ(last_activity(), fixture_.clock().now());
}

}  // namespace
}  // namespace tamberlyn::commands
