// Copying a secret: what reaches the pasteboard, what is tracked and audited, and the expiry
// worker's clear at the deadline of an injected clock, only while the pasteboard still holds
// the copy.
#include "app/core/copy_command.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/core/clipboard.h"
#include "app/core/lock.h"
#include "commands/field_values_fixture.h"
#include "common/crypto.h"
#include "image_check/check.h"
#include "records/reveal.h"

namespace tamberlyn::test {
namespace {

using namespace std::chrono_literals;

TEST(ClipboardFingerprint, MatchesAnIndependentHash) {
  // hashlib.sha256(label + the framing) computed outside this code.
  EXPECT_EQ(crypto::hex_lower(commands::fingerprint_clipboard_value(commands::ClipboardKind::Text,
                                                                    std::nullopt, {})),
            "cb1c571226b2e733811d77ad49306698d172129b1ed095d686b6df30e8479337");
  const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(crypto::hex_lower(commands::fingerprint_clipboard_value(
                commands::ClipboardKind::Image, commands::ImageSize{2, 1}, pixels)),
            "847b1947b22c6a2cecb89a24d0a0c88885a5f0a6f439948caa8db3da6c5b2f19");
  EXPECT_EQ(commands::next_clipboard_generation(UINT64_MAX), 1u);
  EXPECT_EQ(commands::next_clipboard_generation(0), 1u);
}

class CopyCommandTest : public FieldValuesTest {
 protected:
  FaultPasteboard::Shared& pasteboard() { return fixture_.pasteboard(); }
  std::optional<std::string> pasteboard_text() {
    std::lock_guard lock(pasteboard().mutex);
    return pasteboard().text;
  }
  int pasteboard_clears() {
    std::lock_guard lock(pasteboard().mutex);
    return pasteboard().clears;
  }
  // The user copies something of their own in another program.
  void user_copies(std::optional<std::string> text) {
    std::lock_guard lock(pasteboard().mutex);
    pasteboard().text = std::move(text);
    pasteboard().image.reset();
  }
  std::optional<TrackedCopy> tracked() { return (*fixture_.state().clipboard.lock())->copy; }
  CommandReply copy(const Uuid& handle) { return invoke("copy_secret", handle_args(handle)); }

  // Moves the clock and lets the expiry thread look at it; waits (bounded) until `done`.
  template <class Done>
  bool advance_until(std::chrono::nanoseconds by, Done&& done) {
    fixture_.clock().advance(by);
    for (int i = 0; i < 400; ++i) {
      fixture_.state().clipboard_expiry->wake();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  // Gives the thread time to act wrongly.
  void settle(std::chrono::nanoseconds by) {
    fixture_.clock().advance(by);
    for (int i = 0; i < 10; ++i) {
      fixture_.state().clipboard_expiry->wake();
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(CopyCommandTest, ATextCopyIsTrackedAuditedAndClearedAtItsDeadline) {
  const std::uint64_t count = access_count(token_);
  EXPECT_EQ(reply_text(copy(token_)), "null");
  EXPECT_EQ(pasteboard_text(), "s3cr3t-token");
  auto copied = tracked();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->generation, 1u);
  EXPECT_EQ(copied->kind, ClipboardKind::Text);
  EXPECT_TRUE(crypto::constant_time_equal(
      copied->fingerprint,
      fingerprint_clipboard_value(ClipboardKind::Text, std::nullopt, as_bytes("s3cr3t-token"))));
  EXPECT_EQ(last_audit(), "copy:" + token_.to_string() + ":human-ok");
  EXPECT_EQ(access_count(token_), count + 1);

  settle(29s);
  EXPECT_EQ(pasteboard_text(), "s3cr3t-token");
  EXPECT_TRUE(advance_until(1s, [&] { return !pasteboard_text(); }));
  EXPECT_FALSE(tracked());
  EXPECT_EQ(pasteboard_clears(), 1);
}

TEST_F(CopyCommandTest, ALaterCopyMovesTheClearToItsOwnDeadline) {
  ASSERT_TRUE(copy(token_));
  fixture_.clock().advance(10s);
  ASSERT_TRUE(copy(empty_));
  EXPECT_EQ(tracked()->generation, 2u);
  EXPECT_EQ(pasteboard_text(), "");  // an empty value is copied like any other
  settle(25s);
  EXPECT_EQ(pasteboard_clears(), 0);
  EXPECT_TRUE(advance_until(5s, [&] { return pasteboard_clears() == 1; }));
  settle(60s);
  EXPECT_EQ(pasteboard_clears(), 1);
}

TEST_F(CopyCommandTest, WhatTheUserCopiedSinceIsKept) {
  ASSERT_TRUE(copy(token_));
  user_copies("the user's own text");
  EXPECT_TRUE(advance_until(30s, [&] { return !tracked(); }));
  EXPECT_EQ(pasteboard_text(), "the user's own text");
  EXPECT_EQ(pasteboard_clears(), 0);

  // No plain string to compare (a picture, say): the pasteboard is cleared.
  ASSERT_TRUE(copy(token_));
  user_copies(std::nullopt);
  EXPECT_TRUE(advance_until(30s, [&] { return pasteboard_clears() == 1; }));
}

TEST_F(CopyCommandTest, AnImageGoesAsPixelsAndIsClearedWhateverTheBoardHolds) {
  auto decoded = image_check::check_image_decodes(field_values_png(), "image/png");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(reply_text(copy(image_)), "null");
  {
    std::lock_guard lock(pasteboard().mutex);
    ASSERT_TRUE(pasteboard().image);
    EXPECT_EQ(pasteboard().image_width, decoded->width);
    EXPECT_EQ(pasteboard().image_height, decoded->height);
    EXPECT_TRUE(std::equal(pasteboard().image->begin(), pasteboard().image->end(),
                           decoded->rgba.begin(), decoded->rgba.end()));
  }
  EXPECT_EQ(tracked()->kind, ClipboardKind::Image);
  user_copies("anything");
  EXPECT_TRUE(advance_until(30s, [&] { return pasteboard_clears() == 1; }));
}

TEST_F(CopyCommandTest, AFailedCopyLeavesThePasteboardAndIsAudited) {
  user_copies("before");
  struct Row {
    const char* name;
    Uuid handle;
    std::string answer;
  };
  const Row rows[] = {
      // Every audio or video file fails the image check.
      {"a media file", file_, std::string(image_check::kImageUnknownFormatMessage)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(copy(row.handle).error(), row.answer);
    EXPECT_EQ(last_audit(), "copy:" + row.handle.to_string() + ":human-failed");
    EXPECT_EQ(pasteboard_text(), "before");
  }
  const Uuid unknown = Uuid::v4();
  EXPECT_EQ(error_message(copy(unknown)), invalid_input(records::kFieldNotFoundDetail));
  EXPECT_EQ(last_audit(), "denied:" + unknown.to_string() + ":not-found");

  // States no save accepts, made in memory (so their audit cannot be saved either): text that
  // is not UTF-8, an image without its media type.
  poke_field(token_, [](vault::SecretField& field) { field.value.assign({0xff, 0xfe}); });
  EXPECT_EQ(copy(token_).error(), commands::kTextCopyNotTextText);
  EXPECT_EQ(pasteboard_text(), "before");
  poke_field(image_, [](vault::SecretField& field) { field.media_type.reset(); });
  EXPECT_EQ(copy(image_).error(), commands::kImageTypeMissingText);
  EXPECT_EQ(pasteboard_text(), "before");
  EXPECT_FALSE(tracked());
}

TEST_F(CopyCommandTest, ARefusedWriteLeavesNothingHalfWritten) {
  {
    std::lock_guard lock(pasteboard().mutex);
    pasteboard().fail_writes = true;
  }
  EXPECT_EQ(copy(empty_).error(), commands::kTextCopyFailedText);
  EXPECT_FALSE(pasteboard_text());
  EXPECT_EQ(copy(image_).error(), commands::kImageCopyFailedText);
  EXPECT_FALSE(pasteboard().image);
  EXPECT_EQ(last_audit(), "copy:" + image_.to_string() + ":human-failed");
  EXPECT_FALSE(tracked());
}

TEST_F(CopyCommandTest, WithoutItsExpiryThreadACopyIsClearedAtOnce) {
  fixture_.state().clipboard_expiry->stop();
  EXPECT_EQ(copy(token_).error(), commands::kClipboardExpiryUnavailableText);
  EXPECT_FALSE(pasteboard_text());
  EXPECT_FALSE(tracked());
  EXPECT_EQ(last_audit(), "copy:" + token_.to_string() + ":human-failed");
}

TEST_F(CopyCommandTest, APoisonedTrackerEmptiesThePasteboard) {
  poison(fixture_.state().clipboard);
  EXPECT_EQ(copy(token_).error(), commands::kClipboardTrackerFailedText);
  EXPECT_FALSE(pasteboard_text());
  EXPECT_EQ(last_audit(), "copy:" + token_.to_string() + ":human-failed");
}

TEST_F(CopyCommandTest, TheGenerationAfterTheLargestIsOne) {
  (*fixture_.state().clipboard.lock())->generation = UINT64_MAX;
  ASSERT_TRUE(copy(token_));
  EXPECT_EQ(tracked()->generation, 1u);
  // The expiry thread's call for an older generation does nothing.
  clear_clipboard_if_unchanged(fixture_.state(), {.generation = UINT64_MAX});
  EXPECT_EQ(pasteboard_text(), "s3cr3t-token");
}

TEST_F(CopyCommandTest, ALockClearsTheCopyAtOnceAndTheDeadlineFindsNothing) {
  ASSERT_TRUE(copy(token_));
  fixture_.clock().advance(5s);
  ASSERT_TRUE(invoke("lock_vault"));
  EXPECT_FALSE(pasteboard_text());
  EXPECT_FALSE(tracked());
  settle(30s);
  EXPECT_EQ(pasteboard_clears(), 1);

  // Copying needs an open vault.
  EXPECT_EQ(error_message(copy(token_)),
            vault::display_vault_error(vault::VaultError(vault::VaultErrorKind::Locked)));
}

// The value is read under the vault mutex and written to the pasteboard after it is let go: a
// lock from another thread lands in between, before the copy is tracked, and the copy must not
// outlive it. Also when the vault is opened again at once, before the copy is audited.
TEST_F(CopyCommandTest, ALockBetweenTheReadAndTheWriteClearsTheCopy) {
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "locked and unlocked again" : "locked");
    {
      std::lock_guard lock(pasteboard().mutex);
      pasteboard().before_write = [&] {
        std::thread([&] {
          EXPECT_TRUE(invoke("lock_vault"));
          if (reopened) fixture_.unlock();
        }).join();
      };
    }
    const int clears = pasteboard_clears();
    EXPECT_FALSE(copy(token_));
    EXPECT_FALSE(pasteboard_text());
    EXPECT_FALSE(tracked());
    EXPECT_EQ(pasteboard_clears(), clears + 1);
    if (!reopened) fixture_.unlock();
  }
}

TEST_F(CopyCommandTest, FourFailedClearsAreJournalledOnce) {
  ASSERT_TRUE(copy(token_));
  {
    std::lock_guard lock(pasteboard().mutex);
    pasteboard().failing_clears = 4;
  }
  const auto started = std::chrono::steady_clock::now();
  clear_clipboard_if_unchanged(fixture_.state());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3 * commands::kClipboardClearPause);
  const auto events = fixture_.journal();
  EXPECT_EQ(std::count(events.begin(), events.end(), "clipboard-clear/failed"), 1);
  EXPECT_TRUE(tracked());
}

}  // namespace
}  // namespace tamberlyn::test
