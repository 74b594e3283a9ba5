// Pairing on the application core: the transfer slot's commands, and whole transfers between
// two application cores in this process, found over multicast DNS (in the test's own network
// namespace) and carried over real TCP, up to the hand-over of the received vault (which a
// recording stand-in takes here).
#include "app/core/pair_commands.h"
#include "app/core/pair_accept.h"
#include "app/core/pair_offer.h"
#include "app/core/pair_transfer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/core/frame.h"
#include "app/core/lock.h"
#include "commands/app_fixture.h"
#include "common/json.h"
#include "pair/discovery.h"
#include "pair/offer.h"
#include "pair/texts.h"
#include "vault/file/attachment.h"
#include "vault/file/storage.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::commands {
namespace {

class PairSlotTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.start(); }
  AppState& state() { return fixture_.state(); }

  pair::CancelFlag current_flag() {
    auto slot = state().pair_transfer.lock();
    return **slot ? (*slot)->value().cancel_flag : nullptr;
  }
  std::optional<Uuid> current_id() {
    auto slot = state().pair_transfer.lock();
    return **slot ? std::optional<Uuid>((*slot)->value().transfer_id) : std::nullopt;
  }
  void set_pending(const Uuid& id) {
    auto pending = state().pending_pair.lock();
    **pending = PendingPairResolution{id, "peer", nullptr, {}, 0, 0};
  }
  bool pending_present() { return (*state().pending_pair.lock())->has_value(); }

  test::AppFixture fixture_;
};

TEST_F(PairSlotTest, PrepareReplacesAndCancelsTheEarlierTransfer) {
  const Uuid first = Uuid::v4();
  const Uuid second = Uuid::v4();
  ASSERT_TRUE(pair_prepare(state(), first));
  const pair::CancelFlag first_flag = current_flag();
  ASSERT_TRUE(pair_prepare(state(), second));
  EXPECT_TRUE(first_flag->load());
  EXPECT_EQ(current_id(), second);
  EXPECT_FALSE(current_flag()->load());
  EXPECT_NE(current_flag(), first_flag);

  // Another id changes nothing and is no error; the current one empties the slot.
  ASSERT_TRUE(pair_cancel(state(), first));
  EXPECT_EQ(current_id(), second);
  const pair::CancelFlag second_flag = current_flag();
  ASSERT_TRUE(pair_cancel(state(), second));
  EXPECT_FALSE(current_id());
  EXPECT_TRUE(second_flag->load());
  EXPECT_TRUE(pair_cancel(state(), second));
}

TEST_F(PairSlotTest, ForgetDropsOnlyItsOwnPendingResolution) {
  const Uuid mine = Uuid::v4();
  set_pending(mine);
  ASSERT_TRUE(pair_forget(state(), Uuid::v4()));
  EXPECT_TRUE(pending_present());
  ASSERT_TRUE(pair_prepare(state(), mine));
  const pair::CancelFlag flag = current_flag();
  ASSERT_TRUE(pair_forget(state(), mine));
  EXPECT_FALSE(pending_present());
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(current_id());
}

TEST_F(PairSlotTest, QuittingRefusesPrepareButNotCancel) {
  const Uuid id = Uuid::v4();
  ASSERT_TRUE(pair_prepare(state(), id));
  state().quitting.store(true);
  EXPECT_EQ(pair_prepare(state(), Uuid::v4()).error(), kQuittingText);
  EXPECT_EQ(current_id(), id);
  EXPECT_TRUE(pair_cancel(state(), id));
  EXPECT_FALSE(current_id());
  state().quitting.store(false);
}

TEST_F(PairSlotTest, TheLockCleanUpCancelsTheTransferAndDropsThePendingMerge) {
  const Uuid id = Uuid::v4();
  ASSERT_TRUE(pair_prepare(state(), id));
  set_pending(Uuid::v4());
  const pair::CancelFlag flag = current_flag();
  finish_vault_lock(fixture_.app(), state(), fixture_.lock_epoch());
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(current_id());
  EXPECT_FALSE(pending_present());
}

TEST_F(PairSlotTest, CommandsAnswerNullThroughTheDispatcher) {
  const std::string args = "{\"transferId\":\"" + Uuid::v4().to_string() + "\"}";
  for (const char* name : {"pair_prepare", "pair_cancel", "pair_forget"}) {
    CommandReply reply = fixture_.invoke(name, args);
    ASSERT_TRUE(reply) << name << ": " << reply.error();
    EXPECT_EQ(std::string_view(reply->data(), reply->size()), "null") << name;
  }
  EXPECT_FALSE(fixture_.invoke("pair_prepare", "{\"transferId\":\"nope\"}"));
}

// What the stand-in hand-over saw.
struct HandOver {
  std::atomic<int> adopted{0};
  std::optional<Uuid> vault_id;
  std::size_t verified_blobs = 0;
  std::string device;
  std::optional<vault::VaultError> fail_with;
};

PairImport recording_import(HandOver& seen) {
  PairImport import;
  import.adopt = [&seen](vault::VaultManager&, std::string_view device,
                         const pair::ReceivedVault& received, std::span<const std::uint8_t>,
                         const PairGuardContext& guard) {
    std::expected<void, vault::VaultError> result;
  EXPECT_FALSE(guard.cancel_flag->load());
  seen.device = std::string(device);
  seen.vault_id = received.envelope.vault_id;
  for (const vault::Blob& blob : received.envelope.attachments) {
    if (vault::read_attachment_blob_file(blob)) ++seen.verified_blobs;
  }
  if (seen.fail_with) {
    result = std::unexpected(*seen.fail_with);
  } else {
    ++seen.adopted;
  }
  return result;
};
import.merge = [](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                  std::span<const std::uint8_t>, std::uint64_t, const pair::MergeChoices&,
                  const PairGuardContext&) {
  ADD_FAILURE() << "a device without a vault adopts";
return std::expected<pair::MergeOutcome, VaultOrRefusal>(pair::MergeOutcome{});
};  // namespace
return import;
}  // namespace tamberlyn::commands

// What this process's open descriptors name whose path holds `part`.
std::vector<std::string> open_files_containing(std::string_view part) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (!link_ec && target.find(part) != std::string::npos) out.push_back(target);
  }
  return out;
}

class PairTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pair::list_lan_interfaces().empty()) GTEST_SKIP() << "no IPv4 interface for multicast";
    offering_.start();
    offering_.create_vault();
    offering_.unlock();
    receiving_.start();
    // This machine's addresses are not private ones; the address rule has its own tests.
    offer_env_.peer_rule = [](const in_addr&) { return true; };
    offer_env_.device_id = "offering-device";
    accept_env_.peer_rule = offer_env_.peer_rule;
    accept_env_.device_id = "receiving-device";
  }

  // An offer a failed test left waiting ends here, so that its thread closes its snapshot.
  void TearDown() override {
    if (!offer_started_) return;
    cancel_pairing_session(offering_.state());
    const std::string prefix = "event:" + std::string(kPairOfferDoneEvent) + ":";
    for (int i = 0; i < 100; ++i) {
      for (const std::string& entry : offering_.log().entries()) {
        if (entry.starts_with(prefix)) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Starts an offer and answers its shown code.
  std::string start_offer(const Uuid& id) {
    offer_started_ = true;
    EXPECT_TRUE(pair_prepare(offering_.state(), id));
    auto reply = pair_start_offer(offering_.app(), offering_.state(), id, offer_env_);
    EXPECT_TRUE(reply) << (reply ? "" : reply.error());
    if (!reply) return "";
    auto value = json::parse(std::string_view(reply->data(), reply->size()));
    return std::string((*value)["code"].get<std::string>());
  }

  // The payload of the offer's one event, waiting for it.
  json::Value offer_done() {
    const std::string prefix = "event:" + std::string(kPairOfferDoneEvent) + ":";
    for (int i = 0; i < 200; ++i) {
      for (const std::string& entry : offering_.log().entries()) {
        if (entry.starts_with(prefix)) return *json::parse(entry.substr(prefix.size()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no offer event";
    return json::Value();
  }

  std::expected<pair::PairAcceptResult, std::string> accept(
      const std::string& code, const PairImport& import,
      std::string_view password = test::kPassword, const Uuid& id = Uuid::v4()) {
    EXPECT_TRUE(pair_prepare(receiving_.state(), id));
    return run_pair_accept(receiving_.app(), receiving_.state(), id, code,
                           SecretBytes(as_bytes(password)), import, accept_env_);
  }

  test::AppFixture offering_;
  test::AppFixture receiving_;
  pair::PairEnvironment offer_env_;
  pair::PairEnvironment accept_env_;
  bool offer_started_ = false;
};

TEST_F(PairTransferTest, ReceiverAdoptsAndTheOfferRecordsItsMergePoint) {
  const Uuid offer_id = Uuid::v4();
  const std::string code = start_offer(offer_id);
  ASSERT_FALSE(code.empty());
  // The waiting offer holds its snapshot open without a name: a process that ends mid-offer
  // leaves no copy of the vault in the temporary directory.
  const std::vector<std::string> snapshots = open_files_containing(pair::kOfferSnapshotPrefix);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(snapshots[0].ends_with(" (deleted)")) << snapshots[0];
  HandOver seen;
  auto result = accept(code, recording_import(seen));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->adopted);
  EXPECT_TRUE(result->peer_notified);
  EXPECT_TRUE(result->conflicts.empty());
  EXPECT_EQ(seen.adopted.load(), 1);
  EXPECT_EQ(seen.device, "offering-device");
  const auto offered = offering_.with_vault([](vault::VaultManager& m) {
    return std::make_pair(m.envelope->vault_id, m.envelope->attachments.size());
  });
  EXPECT_EQ(seen.vault_id, offered.first);
  EXPECT_EQ(seen.verified_blobs, offered.second);

  json::Value done = offer_done();
  EXPECT_TRUE(done["ok"].get<bool>());
  EXPECT_TRUE(done["adopted"].get<bool>());
  EXPECT_TRUE(done["based"].get<bool>());
  EXPECT_EQ(done["device"].get<std::string>(), "receiving-device");
  EXPECT_EQ(done["transfer_id"].get<std::string>(), offer_id.to_string());
  const bool recorded = offering_.with_vault([](vault::VaultManager& m) {
    for (const auto& point : m.session->document.merge_points) {
      if (point.peer == "receiving-device" && point.at_ms > 0) return true;
    }
    return false;
  });
  EXPECT_TRUE(recorded);
  const std::string reply = [&] {
    SecretString text = pair::write_pair_accept_result(*result);
    return std::string(text.data(), text.size());
  }();
  EXPECT_TRUE(reply.starts_with("{\"transfer_id\":\"")) << reply;
  EXPECT_TRUE(reply.ends_with(
      "\",\"adopted\":true,\"peer_notified\":true,\"added\":0,\"updated\":0,\"removed\":0,"
      "\"conflicts\":[]}"))
      << reply;
}

TEST_F(PairTransferTest, TheRealHandOverInstallsTheOfferedVaultOpen) {
  const std::string code = start_offer(Uuid::v4());
  ASSERT_FALSE(code.empty());
  auto result = accept(code, real_pair_import());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->adopted);
  EXPECT_TRUE(result->peer_notified);
  EXPECT_TRUE(offer_done()["ok"].get<bool>());

  const Uuid offered =
      offering_.with_vault([](vault::VaultManager& m) { return m.envelope->vault_id; });
  const auto [vault_id, open, peer_point] = receiving_.with_vault([](vault::VaultManager& m) {
    bool point = false;
    if (m.session) {
      for (const auto& p : m.session->document.merge_points) {
        point = point || (p.peer == "offering-device" && p.at_ms > 0);
      }
    }
    return std::make_tuple(m.envelope ? m.envelope->vault_id : Uuid{}, m.session.has_value(),
                           point);
  });
  EXPECT_EQ(vault_id, offered);
  EXPECT_TRUE(open);
  EXPECT_TRUE(peer_point);
  EXPECT_TRUE(std::filesystem::is_regular_file(receiving_.vault_dir() / "vault.tmbl"));
}

TEST_F(PairTransferTest, AWrongCodeFailsBothSidesAlike) {
  const std::string code = start_offer(Uuid::v4());
  ASSERT_FALSE(code.empty());
  // The same slot, another code.
  std::string wrong = code;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  HandOver seen;
  auto result = accept(wrong, recording_import(seen));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), pair::kCodeMismatchText);
  EXPECT_EQ(seen.adopted.load(), 0);
  json::Value done = offer_done();
  EXPECT_FALSE(done["ok"].get<bool>());
  EXPECT_EQ(done["message"].get<std::string>(), pair::kCodeMismatchText);
}

// A receiving device that takes nothing sends no Outcome but tells the offering device why, and
// each side says it in its own words: a wrong master password is named a wrong password on both.
TEST_F(PairTransferTest, AFailedImportIsNamedAlikeOnBothSides) {
  struct Case {
    const char* name;
    std::optional<vault::VaultError> fail_with;  // none: the real hand-over
    std::string_view password;
    std::string_view here;
    std::string_view there;
  };
  const Case cases[] = {
      {"wrong password, real adoption", std::nullopt, "not the password",
       pair::kPasswordMismatchText, pair::kPeerPasswordMismatchText},
      {"the vault does not open", vault::VaultError(vault::VaultErrorKind::RestoreFailed),
       test::kPassword, pair::kPasswordMismatchText, pair::kPeerPasswordMismatchText},
      {"a storage failure", vault::VaultError::storage_errno(ENOSPC, "test"), test::kPassword, "",
       pair::kPeerImportFailedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offering_.log().clear();
    const std::string code = start_offer(Uuid::v4());
    ASSERT_FALSE(code.empty());
    HandOver seen;
    seen.fail_with = c.fail_with;
    auto result =
        accept(code, c.fail_with ? recording_import(seen) : real_pair_import(), c.password);
    ASSERT_FALSE(result);
    if (!c.here.empty()) {
      EXPECT_EQ(result.error(), c.here);
    }
    json::Value done = offer_done();
    EXPECT_FALSE(done["ok"].get<bool>());
    EXPECT_EQ(done["message"].get<std::string>(), c.there);
    EXPECT_FALSE(std::filesystem::exists(receiving_.vault_dir() / "vault.tmbl"));
  }
}

// Close on the offering device while the receiving one is still taking the vault in: the
// transfer ends on both, and the receiving device keeps nothing.
TEST_F(PairTransferTest, ClosingTheOfferBeforeTheReceiverTakesItInEndsTheTransfer) {
  const Uuid offer_id = Uuid::v4();
  const std::string code = start_offer(offer_id);
  ASSERT_FALSE(code.empty());
  // The user closes the offering window the moment its last byte is sent: the receiver holds
  // the whole snapshot but has not been told to take it in.
  std::atomic<bool> closed{false};
  offering_.host().on_emit = [&](std::string_view name, std::string_view payload) {
    if (name != kPairOfferProgressEvent || closed.load()) return;
    auto progress = json::parse(payload);
    if (!progress ||
        (*progress)["sent"].get<std::uint64_t>() != (*progress)["total"].get<std::uint64_t>()) {
      return;
    }
    closed = true;
    EXPECT_TRUE(pair_cancel(offering_.state(), offer_id));
  };
  std::atomic<int> imports{0};
  PairImport import;
  import.adopt = [&](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                     std::span<const std::uint8_t>, const PairGuardContext& guard) {
    ++imports;
  return pair_write_check(guard)();
};
import.merge = [&](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                   std::span<const std::uint8_t>, std::uint64_t, const pair::MergeChoices&,
                   const PairGuardContext&) {
  ++imports;
return std::expected<pair::MergeOutcome, VaultOrRefusal>(pair::MergeOutcome{});
}
;
auto result = accept(code, import);
json::Value done = offer_done();
offering_.host().on_emit = nullptr;
ASSERT_TRUE(closed.load());
ASSERT_FALSE(result);
EXPECT_EQ(result.error(), pair::kOfferClosedText);
EXPECT_EQ(imports.load(), 0);
EXPECT_FALSE(done["ok"].get<bool>());
EXPECT_EQ(done["message"].get<std::string>(), pair::kCancelledText);
}

// Once the receiver was told to take the vault in, a Close does not make the offering device
// guess: it still hears and says what the receiver did.
TEST_F(PairTransferTest, AnOfferClosedWhileTheReceiverTakesItInStillSaysWhatHappened) {
  const Uuid offer_id = Uuid::v4();
  const std::string code = start_offer(offer_id);
  ASSERT_FALSE(code.empty());
  PairImport import;
  import.adopt = [&](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                     std::span<const std::uint8_t>, const PairGuardContext& guard) {
    EXPECT_TRUE(pair_cancel(offering_.state(), offer_id));
  return pair_write_check(guard)();
};
import.merge = [](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                  std::span<const std::uint8_t>, std::uint64_t, const pair::MergeChoices&,
                  const PairGuardContext&) {
  return std::expected<pair::MergeOutcome, VaultOrRefusal>(pair::MergeOutcome{});
}
;
auto result = accept(code, import);
json::Value done = offer_done();
ASSERT_TRUE(result) << result.error();
EXPECT_TRUE(result->adopted);
EXPECT_TRUE(result->peer_notified);
EXPECT_TRUE(done["ok"].get<bool>());
EXPECT_TRUE(done["adopted"].get<bool>());
}

// Cancelled on the receiving device while it takes the vault in: the offering window says so,
// not that the connection closed.
TEST_F(PairTransferTest, AReceiverCancelledMidImportIsNamedOnTheOfferingDevice) {
  const Uuid offer_id = Uuid::v4();
  const std::string code = start_offer(offer_id);
  ASSERT_FALSE(code.empty());
  const Uuid accept_id = Uuid::v4();
  PairImport import;
  import.adopt = [&](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                     std::span<const std::uint8_t>, const PairGuardContext& guard) {
    EXPECT_TRUE(pair_cancel(receiving_.state(), accept_id));
  for (int i = 0; i < 100 && !guard.cancel_flag->load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pair_write_check(guard)();
};
import.merge = [](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                  std::span<const std::uint8_t>, std::uint64_t, const pair::MergeChoices&,
                  const PairGuardContext&) {
  return std::expected<pair::MergeOutcome, VaultOrRefusal>(pair::MergeOutcome{});
}
;
auto result = accept(code, import, test::kPassword, accept_id);
ASSERT_FALSE(result);
EXPECT_EQ(result.error(), pair::kCancelledText);
json::Value done = offer_done();
EXPECT_FALSE(done["ok"].get<bool>());
EXPECT_EQ(done["message"].get<std::string>(), pair::kPeerCancelledText);
}

// Cancelled on the receiving device while the vault is still on its way: the offering device,
// still sending, says the other device cancelled rather than that the connection broke.
TEST_F(PairTransferTest, AReceiverCancelledMidTransferIsNamedOnTheOfferingDevice) {
  // More than the two sockets hold on the way, so that the offer is still sending at the end.
  auto grown = offering_.with_vault([](vault::VaultManager& manager) {
    return vault::stage_vault_change(
        manager,
        [](vault::VaultDocument& document) -> std::expected<vault::StagedAudit, vault::VaultError> {
          vault::VaultRecord pictures;
          pictures.id = Uuid::v4();
          pictures.label = "Pictures";
          pictures.folder_id = document.folders[0].id;
          std::uint64_t slot = 0;
          for (const vault::VaultRecord& record : document.records) {
            for (const vault::SecretField& field : record.fields) {
              slot = std::max(slot, field.management_slot);
            }
          }
          for (int i = 0; i < 3; ++i) {
            vault::SecretField field = test::image_field("picture " + std::to_string(i), 9 << 20,
                                                         static_cast<std::uint8_t>(i + 1));
            field.management_slot = ++slot;
            pictures.fields.push_back(std::move(field));
          }
          document.records.push_back(std::move(pictures));
          return vault::StagedAudit{};
        });
  });
  ASSERT_TRUE(grown) << vault::debug_vault_error(grown.error());
  const Uuid accept_id = Uuid::v4();
  // The receiving device cancels once the snapshot starts going out.
  offering_.host().on_emit = [&](std::string_view name, std::string_view payload) {
    if (name != kPairOfferProgressEvent) return;
    auto progress = json::parse(payload);
    if (progress && (*progress)["stage"].get<std::string>() == "sending" &&
        (*progress)["sent"].get<std::uint64_t>() == 0) {
      EXPECT_TRUE(pair_cancel(receiving_.state(), accept_id));
    }
  };
  const std::string code = start_offer(Uuid::v4());
  ASSERT_FALSE(code.empty());
  auto result = accept(code, real_pair_import(), test::kPassword, accept_id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), pair::kCancelledText);
  json::Value done = offer_done();
  EXPECT_FALSE(done["ok"].get<bool>());
  EXPECT_EQ(done["message"].get<std::string>(), pair::kPeerCancelledText);
  EXPECT_FALSE(receiving_.with_vault(
      [](vault::VaultManager& manager) { return manager.envelope.has_value(); }));
}

// The offering device hears how far the sending is, ending with the receiver opening it.
TEST_F(PairTransferTest, TheOfferReportsItsProgress) {
  const Uuid offer_id = Uuid::v4();
  const std::string code = start_offer(offer_id);
  ASSERT_FALSE(code.empty());
  auto result = accept(code, real_pair_import());
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(offer_done()["ok"].get<bool>());
  const std::string prefix = "event:" + std::string(kPairOfferProgressEvent) + ":";
  std::vector<std::string> stages;
  std::uint64_t last_sent = 0;
  std::uint64_t total = 0;
  for (const std::string& entry : offering_.log().entries()) {
    if (!entry.starts_with(prefix)) continue;
    json::Value progress = *json::parse(entry.substr(prefix.size()));
    EXPECT_EQ(progress["transfer_id"].get<std::string>(), offer_id.to_string());
    stages.push_back(std::string(progress["stage"].get<std::string>()));
    EXPECT_GE(progress["sent"].get<std::uint64_t>(), last_sent);
    last_sent = progress["sent"].get<std::uint64_t>();
    total = progress["total"].get<std::uint64_t>();
  }
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), "sending");
  EXPECT_EQ(stages.back(), "opening");
  EXPECT_EQ(last_sent, total);
  EXPECT_GT(total, 0u);
}

TEST_F(PairTransferTest, LockingTheOfferingVaultCancelsTheWaitingOffer) {
  const Uuid id = Uuid::v4();
  ASSERT_FALSE(start_offer(id).empty());
  ASSERT_TRUE(lock_vault_now(offering_.app(), offering_.state()));
  json::Value done = offer_done();
  EXPECT_FALSE(done["ok"].get<bool>());
  EXPECT_EQ(done["message"].get<std::string>(), pair::kCancelledText);
  EXPECT_EQ(done["transfer_id"].get<std::string>(), id.to_string());
}

TEST_F(PairTransferTest, AnOfferNeedsTheCurrentTransferAndAnOpenVault) {
  EXPECT_EQ(pair_start_offer(offering_.app(), offering_.state(), Uuid::v4(), offer_env_).error(),
            pair::kCancelledText);
  ASSERT_TRUE(lock_vault_now(offering_.app(), offering_.state()));
  const Uuid id = Uuid::v4();
  ASSERT_TRUE(pair_prepare(offering_.state(), id));
  auto refused = pair_start_offer(offering_.app(), offering_.state(), id, offer_env_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("locked"), std::string::npos) << refused.error();
}

// A receive killed while the import holds the received attachments leaves them in the vault
// directory, never in the temporary directory, and the next opening of the vault removes them.
TEST(PairReceiveKilled, LeavesNothingInTheTemporaryDirectoryAndNothingAfterTheNextOpen) {
  if (pair::list_lan_interfaces().empty()) GTEST_SKIP() << "no IPv4 interface for multicast";
  test::TempDir child_tmp;
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  // Forked before this process starts a thread of its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::setenv("TMPDIR", child_tmp.path().c_str(), 1);
    std::string code;
    char c = 0;
    while (::read(to_child[0], &c, 1) == 1 && c != '\n') code.push_back(c);
    test::AppFixture receiving;
    receiving.start();
    pair::PairEnvironment env;
    env.peer_rule = [](const in_addr&) { return true; };
    env.device_id = "receiving-device";
    PairImport import;
    const std::string vault_dir = receiving.vault_dir().string() + "\n";
    import.adopt = [&](vault::VaultManager&, std::string_view, const pair::ReceivedVault&,
                       std::span<const std::uint8_t>, const PairGuardContext&) {
      (void)!::write(from_child[1], vault_dir.data(), vault_dir.size());
      for (;;) ::pause();
      return std::expected<void, vault::VaultError>{};
    };
    const Uuid id = Uuid::v4();
    (void)pair_prepare(receiving.state(), id);
    (void)run_pair_accept(receiving.app(), receiving.state(), id, code,
                          SecretBytes(as_bytes(test::kPassword)), import, env);
    ::_exit(3);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);

  test::AppFixture offering;
  offering.start();
  // With an attachment, which the receiving side writes out before its import.
  offering.with_vault([](vault::VaultManager& manager) {
    vault::VaultDocument document = test::sample_document();
    document.records[0].fields.push_back(test::image_field("photo", 64, 7));
    test::number_slots(document);
    test::create_vault(manager, std::move(document));
  });
  offering.unlock();
  pair::PairEnvironment env;
  env.peer_rule = [](const in_addr&) { return true; };
  env.device_id = "offering-device";
  const Uuid offer_id = Uuid::v4();
  ASSERT_TRUE(pair_prepare(offering.state(), offer_id));
  auto reply = pair_start_offer(offering.app(), offering.state(), offer_id, env);
  ASSERT_TRUE(reply) << (reply ? "" : reply.error());
  auto value = json::parse(std::string_view(reply->data(), reply->size()));
  const std::string code = std::string((*value)["code"].get<std::string>()) + "\n";
  ASSERT_EQ(::write(to_child[1], code.data(), code.size()), static_cast<ssize_t>(code.size()));

  // The child's vault directory, once its import holds the received vault.
  std::string vault_dir;
  char c = 0;
  while (::read(from_child[0], &c, 1) == 1 && c != '\n') vault_dir.push_back(c);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(to_child[1]);
  ::close(from_child[0]);
  ASSERT_FALSE(vault_dir.empty()) << "the child ended before its import";

  auto received_dirs = [](const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(vault::kEncryptedTempDirPrefix)) out.push_back(name);
    }
    return out;
  };
  EXPECT_TRUE(received_dirs(child_tmp.path()).empty());
  EXPECT_EQ(received_dirs(vault_dir).size(), 1u);
  {
    auto storage = vault::open_vault_storage(vault_dir);
    ASSERT_TRUE(storage);
  }
  EXPECT_TRUE(received_dirs(vault_dir).empty());
  cancel_pairing_session(offering.state());
}

}  // namespace
}  // namespace tamberlyn::commands
