// Reveal grants: the table's rules on their own through an injected time, then the page
// commands on a real vault whose image lives in an encrypted attachment file.
#include "app/core/reveal_commands.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/core/lock.h"
#include "commands/field_values_fixture.h"
#include "common/base64.h"
#include "records/reveal.h"

namespace tamberlyn::test {
namespace {

using namespace std::chrono_literals;
using commands::RevealRedemption;

constexpr MonoTime kIssuedAt = MonoTime{} + 1h;

std::string issue_ok(UiSecurityState& security, const Uuid& handle, std::uint64_t epoch = 1) {
  auto token = commands::issue_reveal_grant(security, handle, epoch, true, kIssuedAt);
  EXPECT_TRUE(token);
  return token ? std::string(token->data(), token->size()) : "";
}

TEST(RevealGrantTable, TokensAreSingleUseUrlSafeAndReplaceEachOther) {
  UiSecurityState security;
  const Uuid handle = Uuid::v4();
  const std::string first = issue_ok(security, handle);
  ASSERT_EQ(first.size(), 43u);
  EXPECT_EQ(
      first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_TRUE(base64_decode(first, Base64Variant::UrlSafeNoPadding));

  // A second issue makes the first unknown.
  const std::string second = issue_ok(security, handle);
  EXPECT_NE(first, second);
  EXPECT_EQ(security.grants.size(), 1u);
  EXPECT_EQ(commands::redeem_reveal_token(security, handle, first, 1, true, kIssuedAt),
            RevealRedemption::Unknown);

  // A refused issue (no focus) leaves the standing grant alone.
  EXPECT_FALSE(commands::issue_reveal_grant(security, handle, 1, false, kIssuedAt));
  EXPECT_EQ(commands::redeem_reveal_token(security, handle, second, 1, true, kIssuedAt),
            RevealRedemption::Accepted);
  // Once redeemed it is spent, and the table is not looked at again.
  EXPECT_EQ(commands::redeem_reveal_token(security, handle, second, 1, true, kIssuedAt),
            RevealRedemption::UsedBefore);
  EXPECT_TRUE(security.grants.empty());
  EXPECT_EQ(security.used_tokens.size(), 1u);
}

TEST(RevealGrantTable, EachBrokenConditionConsumesTheGrant) {
  const Uuid handle = Uuid::v4();
  struct Row {
    const char* name;
    Uuid handle;
    std::uint64_t epoch;
    bool focused;
    MonoTime at;
    RevealRedemption outcome;
  };
  const Row rows[] = {
      {"at the very instant of expiry", handle, 1, true, kIssuedAt + 2s,
       RevealRedemption::Accepted},
      {"one tick after expiry", handle, 1, true, kIssuedAt + 2s + 1ns, RevealRedemption::Refused},
      {"another field", Uuid::v4(), 1, true, kIssuedAt, RevealRedemption::Refused},
      {"an earlier lock epoch", handle, 2, true, kIssuedAt, RevealRedemption::Refused},
      {"window not focused", handle, 1, false, kIssuedAt, RevealRedemption::Refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UiSecurityState security;
    const std::string token = issue_ok(security, handle);
    EXPECT_EQ(
        commands::redeem_reveal_token(security, row.handle, token, row.epoch, row.focused, row.at),
        row.outcome);
    EXPECT_TRUE(security.grants.empty());
    EXPECT_EQ(commands::redeem_reveal_token(security, handle, token, 1, true, kIssuedAt),
              RevealRedemption::UsedBefore);
  }
}

TEST(RevealGrantTable, TheUsedSetIsEmptiedAboveItsBound) {
  UiSecurityState security;
  const Uuid handle = Uuid::v4();
  for (std::size_t i = 0; i < commands::kMaxUsedRevealTokens; ++i) {
    security.used_tokens.insert(
        SecretString("spent-token-number-" + std::to_string(i) + "-long-enough-for-the-heap"));
  }
  const std::string token = issue_ok(security, handle);
  EXPECT_EQ(commands::redeem_reveal_token(security, handle, token, 1, true, kIssuedAt),
            RevealRedemption::Accepted);
  EXPECT_TRUE(security.used_tokens.empty());
}

class RevealCommandsTest : public FieldValuesTest {
 protected:
  std::string grant(const Uuid& handle) {
    return reply_string(invoke("request_reveal_grant", handle_args(handle)));
  }
  CommandReply reveal_text(const Uuid& handle) {
    return invoke("reveal_text_with_grant", grant_args(handle, grant(handle)));
  }
  CommandReply reveal_image(const Uuid& handle) {
    return invoke("reveal_image_with_grant", grant_args(handle, grant(handle)));
  }
};

TEST_F(RevealCommandsTest, ATextIsShownOnceAndAudited) {
  const std::string token = grant(token_);
  const std::uint64_t count = access_count(token_);
  EXPECT_EQ(reply_string(invoke("reveal_text_with_grant", grant_args(token_, token))),
            "s3cr3t-token");
  EXPECT_EQ(last_audit(), "reveal:" + token_.to_string() + ":ok");
  EXPECT_EQ(access_count(token_), count + 1);

  // The same grant again is refused, and the refusal audited.
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, token)).error(),
            commands::kRevealGrantRefusedText);
  EXPECT_EQ(last_audit(), "denied:" + token_.to_string() + ":reveal-denied");

  EXPECT_EQ(reply_string(reveal_text(empty_)), "");
}

TEST_F(RevealCommandsTest, AGrantLivesTwoSecondsByTheClock) {
  std::string token = grant(token_);
  fixture_.clock().advance(2s);
  EXPECT_EQ(reply_string(invoke("reveal_text_with_grant", grant_args(token_, token))),
            "s3cr3t-token");
  token = grant(token_);
  fixture_.clock().advance(2s + 1ms);
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, token)).error(),
            commands::kRevealGrantRefusedText);
}

TEST_F(RevealCommandsTest, OnlyTheFocusedWindowGetsOrRedeemsAGrant) {
  fixture_.host().focused = false;
  EXPECT_EQ(invoke("request_reveal_grant", handle_args(token_)).error(),
            commands::kRevealFocusRequiredText);
  EXPECT_EQ(last_audit(), "denied:reveal-grant:denied");

  fixture_.host().focused = true;
  const std::string token = grant(token_);
  fixture_.host().focused = false;
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, token)).error(),
            commands::kRevealGrantRefusedText);

  // While locked the refused issue goes to the security journal instead; the lock check fails
  // first when the window is focused.
  fixture_.host().focused = true;
  ASSERT_TRUE(invoke("lock_vault"));
  EXPECT_EQ(error_message(invoke("request_reveal_grant", handle_args(token_))),
            vault::display_vault_error(vault::VaultError(vault::VaultErrorKind::Locked)));
  const auto events = fixture_.journal();
  commands::record_reveal_outcome(fixture_.state(), "reveal-grant", "denied");
  EXPECT_EQ(fixture_.journal().size(), events.size() + 1);
  EXPECT_EQ(fixture_.journal().back(), "reveal-grant/denied");
}

TEST_F(RevealCommandsTest, LockingOrRevokingEndsTheGrant) {
  std::string token = grant(token_);
  ASSERT_TRUE(invoke("lock_vault"));
  fixture_.unlock();
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, token)).error(),
            commands::kRevealGrantRefusedText);

  // A grant that outlived a lock in the table is still refused by its epoch.
  token = grant(token_);
  const std::string kept = token;
  const RevealGrant held = (*fixture_.state().ui_security.lock())->grants.begin()->second;
  ASSERT_TRUE(invoke("lock_vault"));
  fixture_.unlock();
  (*fixture_.state().ui_security.lock())->grants.emplace(SecretString(kept), held);
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, kept)).error(),
            commands::kRevealGrantRefusedText);

  token = grant(token_);
  EXPECT_EQ(reply_text(invoke("revoke_reveal_grants")), "null");
  EXPECT_EQ(reply_text(invoke("revoke_reveal_grants")), "null");
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, token)).error(),
            commands::kRevealGrantRefusedText);
}

TEST_F(RevealCommandsTest, AnImageIsReadFromItsAttachmentFile) {
  // The value lives in an encrypted file of its own, not in the vault body.
  const bool in_attachment = fixture_.with_vault([&](vault::VaultManager& manager) {
    for (const auto& field : manager.session->document.records.front().fields) {
      if (field.handle == image_) return field.attachment.has_value() && field.value.empty();
    }
    return false;
  });
  EXPECT_TRUE(in_attachment);
  EXPECT_FALSE(std::filesystem::is_empty(fixture_.vault_dir() / "attachments"));

  const std::uint64_t count = access_count(image_);
  const std::string png_url =
      "data:image/png;base64," + base64_encode(field_values_png(), Base64Variant::Standard);
  EXPECT_EQ(reply_string(reveal_image(image_)), png_url);
  EXPECT_EQ(last_audit(), "reveal:" + image_.to_string() + ":ok");
  EXPECT_EQ(access_count(image_), count + 1);

  // An audio file is answered the same way, with its own media type.
  const std::string voice = reply_string(reveal_image(file_));
  EXPECT_EQ(voice, "data:audio/mpeg;base64," +
                       base64_encode(field_values_mp3(), Base64Variant::Standard));
}

TEST_F(RevealCommandsTest, EachWrongKindIsRefusedAsTheTableSays) {
  EXPECT_EQ(error_message(reveal_text(image_)), invalid_input(records::kRevealImageAsTextDetail));
  EXPECT_EQ(last_audit(), "denied:" + image_.to_string() + ":wrong-kind");

  const std::size_t entries = audit().size();
  EXPECT_EQ(error_message(reveal_image(token_)), invalid_input(records::kNotImageDetail));
  EXPECT_EQ(audit().size(), entries);

  const Uuid unknown = Uuid::v4();
  EXPECT_EQ(error_message(reveal_text(unknown)), invalid_input(records::kFieldNotFoundDetail));
  EXPECT_EQ(last_audit(), "denied:" + unknown.to_string() + ":not-found");

  // A state no save accepts, made in memory: a file without its media type.
  poke_field(file_, [](vault::SecretField& field) { field.media_type.reset(); });
  EXPECT_EQ(error_message(reveal_image(file_)),
            vault::display_vault_error(vault::VaultError(vault::VaultErrorKind::InvalidFormat)));
}

TEST_F(RevealCommandsTest, AnImageMarkedNotSecretNeedsNoGrantAndKeepsNoVaultOpen) {
  const auto touched = [&] {
    return fixture_.with_vault(
        [](vault::VaultManager& manager) { return manager.last_activity_at; });
  };
  fixture_.clock().advance(5s);
  const auto before = touched();
  const std::size_t entries = audit().size();
  EXPECT_EQ(reply_string(invoke("shared_image", handle_args(shared_image_))),
            "data:image/png;base64," + base64_encode(field_values_png(), Base64Variant::Standard));
  for (const Uuid& refused : {shared_text_, image_, Uuid::v4()}) {
    EXPECT_EQ(error_message(invoke("shared_image", handle_args(refused))),
              invalid_input(records::kNotSharedImageDetail));
  }
  EXPECT_EQ(touched(), before);
  EXPECT_EQ(audit().size(), entries);
}

TEST_F(RevealCommandsTest, APoisonedRevealStateIsReported) {
  const std::string token = grant(token_);
  poison(fixture_.state().ui_security);
  EXPECT_EQ(invoke("request_reveal_grant", handle_args(token_)).error(),
            commands::kRevealStateFailedText);
  EXPECT_EQ(last_audit(), "denied:reveal-grant:denied");
  EXPECT_EQ(invoke("reveal_text_with_grant", grant_args(token_, token)).error(),
            commands::kRevealStateFailedText);
  EXPECT_EQ(last_audit(), "denied:reveal:state-failed");
  EXPECT_EQ(invoke("revoke_reveal_grants").error(), commands::kRevealStateFailedText);
  EXPECT_EQ(last_audit(), "denied:reveal-revoke:state-failed");
}

}  // namespace
}  // namespace tamberlyn::test
