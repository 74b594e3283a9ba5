// Project requests through the relay's real dispatcher over a real unlocked vault and a real
// folder: the projects listing, paging of list and read, writes and edits remembered by request
// id, commands started, read, stopped and bounded, the sweep of stale grants and day-old
// commands, and a deadline that passes while a write is done.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "broker/project_action.h"
#include "broker/receipt.h"
#include "common/crypto.h"
#include "common/json.h"
#include "relay/execution/dispatcher.h"
#include "relay/project/files.h"
#include "relay/project/requests.h"
#include "relay/project/state.h"
#include "support/temp_dir.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::relay::project {
namespace {

using ai::BrokerStatusCode;
using broker::ExecutionReceipt;
namespace pa = ::tamberlyn::broker;
namespace fsys = std::filesystem;
using namespace std::chrono_literals;

void put_file(const fsys::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string file_text(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProjectRequestTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    AiVaultTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    root_ = fsys::canonical(tmp_.path());
    context_ = std::make_shared<RelayContext>();
    context_->vault = vault_.shared_vault();
    execution::DispatcherOptions options;
    options.monotonic_clock = &vault_.clock();
    dispatcher_ = std::make_unique<execution::RelayDispatcher>(context_, options);
    project_ = add_grant(connection_id_, true, true);
  }

  Uuid add_grant(const Uuid& connection, bool write, bool run, std::uint64_t epoch_offset = 0) {
    tool::ProjectGrant g;
    g.id = Uuid::v4();
    g.name = root_.filename().string();
    g.root = root_.string();
    g.connection_id = connection;
    g.write = write;
    g.run = run;
    g.lock_epoch = manager().lock_epoch + epoch_offset;
    (*context_->project_state->lock())->grants.push_back(g);
    return g.id;
  }

  static Key32 token_for(const Uuid& connection) {
    const Digest32 secret = crypto::sha256(as_bytes("secret-" + connection.to_string()));
    return Key32(std::span<const std::uint8_t, 32>(secret));
  }

  broker::ExecutionRequest request(broker::ExecutionCommand command, std::optional<Uuid> id = {}) {
    broker::ExecutionRequest r;
    r.request_id = id.value_or(Uuid::v4());
    r.connection_id = connection_id_;
    r.connection_token = token_for(connection_id_);
    r.session_token = "session";
    r.lock_epoch = manager().lock_epoch;
    r.command = std::move(command);
    return r;
  }

  ExecutionReceipt send(pa::ProjectAction action, std::optional<Uuid> id = {},
                        std::optional<Uuid> project = {}) {
    return dispatch_relay_request(*dispatcher_,
                                  request(broker::ExecutionCommand{broker::ProjectCommand{
                                              project.value_or(project_), action}},
                                          id));
  }

  // The answer value of an OK receipt.
  json::Value ok(pa::ProjectAction action, std::optional<Uuid> id = {}) {
    const ExecutionReceipt r = send(std::move(action), id);
    EXPECT_EQ(r.code, BrokerStatusCode::Ok) << (r.detail ? *r.detail : "");
    if (!r.project) return json::Value();
    return json::parse(*r.project).value();
  }

  // The refusal sentence of a DENIED receipt.
  std::string refused(pa::ProjectAction action, std::optional<Uuid> id = {}) {
    const ExecutionReceipt r = send(std::move(action), id);
    EXPECT_EQ(r.code, BrokerStatusCode::Denied);
    EXPECT_FALSE(r.project);
    return r.detail.value_or("");
  }

  static std::string text(const json::Value& v) { return std::string(v.get_ref<const SecretString&>()); }

  static pa::ProjectAction act(auto variant) { return pa::ProjectAction{std::move(variant)}; }

  // Polls `result` until the command ended.
  json::Value finished(const Uuid& attempt) {
    for (int i = 0; i < 300; ++i) {
      json::Value r = ok(act(pa::ProjectResultAction{attempt}));
      if (!r["tool_result"]["running"].get<bool>()) return r["tool_result"];
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "command did not end";
    return json::Value();
  }

  test::TempDir tmp_;
  fsys::path root_;
  std::shared_ptr<RelayContext> context_;
  std::unique_ptr<execution::RelayDispatcher> dispatcher_;
  Uuid project_;
};

TEST_F(ProjectRequestTest, ProjectsListsOnlyThisConnectionsCurrentGrants) {
  const auto other = add_connection(vault::ConnectionApproval::Approved, device_id_);
  add_grant(other.id, true, true);
  add_grant(connection_id_, false, false, /*epoch_offset=*/1);
  const ExecutionReceipt r = dispatch_relay_request(
      *dispatcher_, request(broker::ExecutionCommand{broker::ProjectsCommand{}}));
  ASSERT_EQ(r.code, BrokerStatusCode::Ok);
  const std::string expected = R"({"platform":"linux","projects":[{"id":")" + project_.to_string() +
                               R"(","name":")" + root_.filename().string() +
                               R"(","run":true,"write":true}],"shell":"/bin/sh"})";
  EXPECT_EQ(r.project, expected);
  // A project of another connection is not this one's.
  auto foreign = add_grant(other.id, true, true);
  EXPECT_EQ(send(act(pa::ProjectListAction{}), std::nullopt, foreign).detail,
            std::string(kProjectAccessOff));
  // A token that does not verify is DENIED without a sentence of ours.
  auto wrong = request(broker::ExecutionCommand{broker::ProjectsCommand{}});
  wrong.connection_token = token_for(Uuid::v4());
  EXPECT_EQ(dispatch_relay_request(*dispatcher_, std::move(wrong)).code, BrokerStatusCode::Denied);
}

TEST_F(ProjectRequestTest, ListPagesHideSecretsLinksAndSpecialFiles) {
  for (int i = 0; i < 40; ++i) put_file(root_ / ("f" + std::to_string(100 + i)), "x");
  for (const char* hidden : {".env", ".git", "id_rsa", "bad\x01name"}) put_file(root_ / hidden, "s");
  fsys::create_symlink("/etc/hosts", root_ / "link");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  fsys::create_directory(root_ / "dir");

  json::Value page = ok(act(pa::ProjectListAction{}));
  ASSERT_EQ(page["entries"].size(), 16u);
  EXPECT_EQ(text(page["entries"][0]["name"]), "dir");
  EXPECT_TRUE(page["entries"][0]["directory"].get<bool>());
  EXPECT_EQ(text(page["next_after"]), "f114");
  std::vector<std::string> seen;
  std::optional<std::string> after;
  for (int pages = 0; pages < 5; ++pages) {
    json::Value p = ok(act(pa::ProjectListAction{"", after}));
    for (const auto& e : p["entries"]) seen.push_back(text(e["name"]));
    if (p["next_after"].is_null()) break;
    after = text(p["next_after"]);
  }
  EXPECT_EQ(seen.size(), 41u);  // 40 files and dir; nothing hidden appears
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(refused(act(pa::ProjectListAction{"../", std::nullopt})), std::string(kStayInsideRefusal));
}

TEST_F(ProjectRequestTest, ReadPagesArePinnedToOneRevision) {
  std::string content(20'000, 'a');
  content.replace(8'191, 2, "\xc3\xa9");  // é straddles the first page's end
  put_file(root_ / "big.txt", content);
  const std::string revision = pa::file_revision(content);

  json::Value first = ok(act(pa::ProjectReadAction{"big.txt", 0, std::nullopt}));
  EXPECT_EQ(text(first["revision"]), revision);
  EXPECT_EQ(text(first["content"]).size(), 8'191u);
  ASSERT_EQ(first["next_offset"].get<std::uint64_t>(), 8'191u);
  std::uint64_t offset = 8'191;
  std::size_t total = 8'191;
  while (true) {
    json::Value p = ok(act(pa::ProjectReadAction{"big.txt", offset, revision}));
    total += text(p["content"]).size();
    if (p["next_offset"].is_null()) break;
    offset = p["next_offset"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, content.size());
  json::Value end = ok(act(pa::ProjectReadAction{"big.txt", content.size(), revision}));
  EXPECT_EQ(text(end["content"]), "");
  EXPECT_TRUE(end["next_offset"].is_null());
  EXPECT_EQ(refused(act(pa::ProjectReadAction{"big.txt", content.size() + 1, revision})),
            std::string(kBadOffset));
  EXPECT_EQ(refused(act(pa::ProjectReadAction{"big.txt", 8'192, revision})), std::string(kBadOffset));
  EXPECT_EQ(refused(act(pa::ProjectReadAction{"big.txt", 8'191, std::nullopt})),
            std::string(kReadChanged));
  EXPECT_EQ(refused(act(pa::ProjectReadAction{"big.txt", 0, std::string(64, '0')})),
            std::string(kReadChanged));
}

TEST_F(ProjectRequestTest, WritesAndEditsAreRememberedByRequestId) {
  const Uuid id = Uuid::v4();
  const auto create = act(pa::ProjectWriteAction{"notes.txt", std::nullopt, "one"});
  json::Value first = ok(create, id);
  EXPECT_EQ(text(first["revision"]), pa::file_revision(std::string_view("one")));
  put_file(root_ / "notes.txt", "changed by the user");
  // The retry is answered from the record; the file is not written again.
  EXPECT_EQ(ok(create, id), first);
  EXPECT_EQ(file_text(root_ / "notes.txt"), "changed by the user");
  EXPECT_EQ(refused(act(pa::ProjectWriteAction{"notes.txt", std::nullopt, "two"}), id),
            std::string(kRequestIdReused));
  // A read is carried out every time.
  EXPECT_EQ(text(ok(act(pa::ProjectReadAction{"notes.txt", 0, std::nullopt}))["content"]),
            "changed by the user");

  EXPECT_EQ(refused(act(pa::ProjectWriteAction{"notes.txt", std::nullopt, "x"})),
            std::string(kWriteChanged));
  EXPECT_EQ(refused(act(pa::ProjectWriteAction{"missing.txt", std::string(64, 'a'), "x"})),
            std::string(kWriteChanged));
  EXPECT_EQ(refused(act(pa::ProjectWriteAction{"big.txt", std::nullopt, std::string(8'193, 'a')})),
            std::string(kWriteTooLarge));

  put_file(root_ / "a.txt", "aaa");
  const std::string rev = pa::file_revision(std::string_view("aaa"));
  json::Value edited = ok(act(pa::ProjectEditAction{"a.txt", rev, "aa", "b"}));
  EXPECT_EQ(file_text(root_ / "a.txt"), "ba");
  EXPECT_EQ(refused(act(pa::ProjectEditAction{"a.txt", rev, "a", "b"})), std::string(kEditChanged));
  put_file(root_ / "two.txt", "xx");
  EXPECT_EQ(refused(act(pa::ProjectEditAction{"two.txt", pa::file_revision(std::string_view("xx")),
                                              "x", "y"})),
            std::string(kEditMatch));
  const std::string near_limit(kMaxProjectTextFile - 1, 'q');
  put_file(root_ / "full.txt", near_limit + "z");
  EXPECT_EQ(refused(act(pa::ProjectEditAction{"full.txt",
                                              pa::file_revision(near_limit + "z"), "z", "zz"})),
            std::string(kEditTooLarge));
  EXPECT_EQ(file_text(root_ / "full.txt").size(), kMaxProjectTextFile);
  // `result` of a write's id answers the write's answer.
  EXPECT_EQ(ok(act(pa::ProjectResultAction{id})), first);
  EXPECT_EQ(refused(act(pa::ProjectResultAction{Uuid::v4()})), std::string(kResultUnavailable));
  (void)edited;
}

TEST_F(ProjectRequestTest, GrantsWithoutWriteOrRunRefuseThose) {
  const Uuid reader = add_grant(connection_id_, false, false);
  auto r = send(act(pa::ProjectWriteAction{"x.txt", std::nullopt, "x"}), std::nullopt, reader);
  EXPECT_EQ(r.detail, std::string(kEditingOff));
  r = send(act(pa::ProjectRunAction{"/bin/true", {}, ""}), std::nullopt, reader);
  EXPECT_EQ(r.detail, std::string(kRunOff));
}

TEST_F(ProjectRequestTest, CommandsRunStopAndAreBounded) {
  const Uuid echo = Uuid::v4();
  json::Value started = ok(act(pa::ProjectRunAction{"/bin/sh", {"-c", "echo hello; exit 3"}, ""}), echo);
  EXPECT_EQ(text(started["attempt_id"]), echo.to_string());
  EXPECT_TRUE(started["running"].get<bool>());
  json::Value done = finished(echo);
  EXPECT_EQ(done["exit_code"].get<std::int64_t>(), 3);
  EXPECT_EQ(text(done["log"]), "hello\n");

  EXPECT_EQ(refused(act(pa::ProjectRunAction{"sh", {}, ""})), std::string(kRunBounds));
  EXPECT_EQ(refused(act(pa::ProjectRunAction{"/bin/true", std::vector<std::string>(129, "a"), ""})),
            std::string(kRunBounds));
  put_file(root_ / "file", "x");
  EXPECT_EQ(refused(act(pa::ProjectRunAction{"/bin/true", {}, "file"})), std::string(kRunCwd));

  std::vector<Uuid> sleepers;
  for (int i = 0; i < 4; ++i) {
    sleepers.push_back(Uuid::v4());
    ok(act(pa::ProjectRunAction{"/bin/sleep", {"30"}, ""}), sleepers.back());
  }
  EXPECT_EQ(refused(act(pa::ProjectRunAction{"/bin/sleep", {"30"}, ""})),
            std::string(kTooManyCommands));
  json::Value dry = ok(act(pa::ProjectStopAction{sleepers[0], true}));
  EXPECT_TRUE(dry["dry_run"].get<bool>());
  EXPECT_FALSE(dry["stopped"].get<bool>());
  EXPECT_TRUE(ok(act(pa::ProjectResultAction{sleepers[0]}))["tool_result"]["running"].get<bool>());
  json::Value stopped = ok(act(pa::ProjectStopAction{sleepers[0], false}));
  EXPECT_TRUE(stopped["stopped"].get<bool>());
  json::Value after = ok(act(pa::ProjectResultAction{sleepers[0]}))["tool_result"];
  EXPECT_FALSE(after["running"].get<bool>());
  EXPECT_FALSE(after["timed_out"].get<bool>());
  EXPECT_TRUE(after["exit_code"].is_null());

  // Revoking the project ends its commands and forgets its records.
  revoke_project_grants(*context_->project_state, project_, std::nullopt);
  EXPECT_TRUE((*context_->project_state->lock())->history.empty());
}

TEST_F(ProjectRequestTest, SweepDropsStaleGrantsAndEndsDayOldCommands) {
  const Uuid run = Uuid::v4();
  ok(act(pa::ProjectRunAction{"/bin/sleep", {"30"}, ""}), run);
  // A day later the command is killed and marked as timed out.
  ManualMonotonicClock later(std::chrono::steady_clock::now() + kProjectCommandLimit);
  sweep_project_runs(**context_->project_state->lock(), manager(), later);
  json::Value ended = ok(act(pa::ProjectResultAction{run}))["tool_result"];
  EXPECT_TRUE(ended["timed_out"].get<bool>());
  EXPECT_FALSE(ended["running"].get<bool>());

  // A grant whose connection left the vault is dropped, with its running commands.
  const auto other = add_connection(vault::ConnectionApproval::Approved, device_id_);
  const Uuid theirs = add_grant(other.id, true, true);
  tool::ToolCommand sleeper;
  sleeper.program = std::string("/bin/sleep");
  sleeper.args = {"30"};
  auto spawned = tool::spawn_tool_child(std::move(sleeper), {}, std::nullopt,
                                        std::string(32, 'a'), std::nullopt);
  ASSERT_TRUE(spawned);
  const pid_t pid = spawned->pid();
  {
    auto state = context_->project_state->lock();
    tool::ProjectRequestRecord record;
    record.running_tool.emplace(std::move(*spawned));
    record.project_id = theirs;
    (*state)->history[Uuid::v4()] = std::move(record);
  }
  change([&](vault::VaultDocument& d) { std::erase_if(d.ai.connections, [&](const auto& c) { return c.id == other.id; }); });
  sweep_project_runs(**context_->project_state->lock(), manager());
  {
    auto state = context_->project_state->lock();
    EXPECT_EQ((*state)->grants.size(), 1u);
    EXPECT_EQ((*state)->grants[0].id, project_);
  }
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped

  // Once the vault was locked, every grant of the old session goes at the next sweep.
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  sweep_project_runs(**context_->project_state->lock(), manager());
  EXPECT_TRUE((*context_->project_state->lock())->grants.empty());
}

// A clock that moves one second each time it is read.
class TickingClock final : public MonotonicClock {
 public:
  MonoTime now() const override { return start_ + std::chrono::seconds(ticks_++); }

 private:
  MonoTime start_ = std::chrono::steady_clock::now();
  mutable int ticks_ = 0;
};

TEST_F(ProjectRequestTest, DeadlinePassingDuringAWriteKeepsTheWriteAndTheRecord) {
  TickingClock clock;
  const MonoTime deadline = clock.now() + 1500ms;  // the first check passes, the last does not
  const ProjectRequestScope scope{*vault_.shared_vault(), {}, *context_->project_state, clock};
  const Uuid id = Uuid::v4();
  auto r = request(broker::ExecutionCommand{broker::ProjectCommand{
                       project_, act(pa::ProjectWriteAction{"late.txt", std::nullopt, "kept"})}},
                   id);
  const ExecutionReceipt expired = handle_project_request(
      scope, r, broker::connection_token_digest(token_for(connection_id_)), deadline);
  EXPECT_EQ(expired.code, BrokerStatusCode::Expired);
  EXPECT_EQ(file_text(root_ / "late.txt"), "kept");
  // The retry gets the recorded answer.
  json::Value again = ok(act(pa::ProjectWriteAction{"late.txt", std::nullopt, "kept"}), id);
  EXPECT_TRUE(again["written"].get<bool>());
}

}  // namespace
}  // namespace tamberlyn::relay::project
