// The pairing channel over real TCP connections on the loopback interface: frame lengths, the
// deadlines (on an injected clock), cancellation, a peer that goes away, the sealing of
// messages, and the four messages as they are written and read.
#include "pair/channel.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "pair/pair_sockets.h"

namespace tamberlyn::pair {
namespace {

using test::channel_over;
using test::new_flag;
using test::tcp_pair;
using test::write_raw;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A frame wait on another thread, its result told as its error text ("" for a frame).
std::future<std::string> receive_elsewhere(PairChannel& channel) {
  return std::async(std::launch::async, [&channel] {
    auto frame = receive_pair_frame(channel, kPairFrameWait);
    return frame ? std::string() : frame.error();
  });
}

struct HeaderCase {
  const char* name;
  std::array<std::uint8_t, 4> header;
  bool accepted;
};

class FrameHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeaderTest, AnnouncedLengthIsCheckedBeforeTheBody) {
  auto [near, far] = tcp_pair();
  auto channel = channel_over(std::move(near));
  const HeaderCase& c = GetParam();
  write_raw(far, c.header);
  const std::uint32_t n = (c.header[1] << 16) | (c.header[2] << 8) | c.header[3];
  if (c.accepted) {
    std::vector<std::uint8_t> body(n, 0x5A);
    std::thread writer([&] { write_raw(far, body); });
    auto frame = receive_pair_frame(*channel, std::chrono::seconds(10));
    writer.join();
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->size(), n);
  } else {
    auto frame = receive_pair_frame(*channel, std::chrono::seconds(10));
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), kReceiveSizeText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, FrameHeaderTest,
    ::testing::Values(HeaderCase{"Zero", {0, 0, 0, 0}, false},
                      HeaderCase{"One", {0, 0, 0, 1}, true},
                      HeaderCase{"FourMiB", {0, 0x40, 0, 0}, true},
                      HeaderCase{"FourMiBAndOne", {0, 0x40, 0, 1}, false},
                      HeaderCase{"Huge", {0xFF, 0xFF, 0xFF, 0xFF}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairFrameTest, FramesRoundTripAndSendRefusesBadSizes) {
  auto [a, b] = tcp_pair();
  auto left = channel_over(std::move(a));
  auto right = channel_over(std::move(b));
  const auto payload = bytes_of("hello over the wire");
  ASSERT_TRUE(send_pair_frame(*left, payload));
  auto got = receive_pair_frame(*right, std::chrono::seconds(5));
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::uint8_t>(got->span().begin(), got->span().end()), payload);

  EXPECT_EQ(send_pair_frame(*left, {}).error(), kSendSizeText);
  std::vector<std::uint8_t> too_big(kMaxPairFrameBytes + 1);
  EXPECT_EQ(send_pair_frame(*left, too_big).error(), kSendSizeText);
}

TEST(PairFrameTest, SilentPeerRunsIntoTheDeadline) {
  auto [near, far] = tcp_pair();
  ManualMonotonicClock clock(MonoTime{} + std::chrono::hours(1));
  auto channel = channel_over(std::move(near), new_flag(), &clock);
  channel->authenticated = true;  // the full wait, not the code deadline
  const std::array<std::uint8_t, 3> partial{0, 0, 0};
  write_raw(far, partial);
  auto waiting = receive_elsewhere(*channel);
  // The wait takes its deadline from the clock as it starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Just short of 180 s the wait goes on; at 180 s it ends.
  clock.advance(std::chrono::seconds(179));
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(waiting.get(), kPeerSilentText);
}

TEST(PairFrameTest, CodeDeadlineCutsWaitsUntilAuthenticated) {
  auto [near, far] = tcp_pair();
  ManualMonotonicClock clock(MonoTime{} + std::chrono::hours(1));
  auto channel = channel_over(std::move(near), new_flag(), &clock);
  channel->code_deadline = clock.now() + std::chrono::seconds(30);
  EXPECT_EQ(pair_frame_deadline(*channel, kPairFrameWait), channel->code_deadline);
  channel->authenticated = true;
  EXPECT_EQ(pair_frame_deadline(*channel, kPairFrameWait), clock.now() + kPairFrameWait);

  channel->authenticated = false;
  auto waiting = receive_elsewhere(*channel);
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(waiting.get(), kPeerSilentText);
}

TEST(PairFrameTest, CancelStopsALongReceiveWithinASecond) {
  auto [near, far] = tcp_pair();
  auto flag = new_flag();
  auto channel = channel_over(std::move(near), flag);
  const auto started = std::chrono::steady_clock::now();
  auto waiting = receive_elsewhere(*channel);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  flag->store(true);
  EXPECT_EQ(waiting.get(), kCancelledText);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

TEST(PairFrameTest, PeerClosingAfterTheHeaderIsReported) {
  auto [near, far] = tcp_pair();
  auto channel = channel_over(std::move(near));
  const std::array<std::uint8_t, 4> header{0, 0, 0, 9};
  write_raw(far, header);
  far.reset();
  auto result = receive_pair_frame(*channel, std::chrono::seconds(5));
  EXPECT_EQ(result.error(), kPeerClosedText);
}

TEST(PairSealTest, SealsFreshlyAndOpensOnlyWhatItSealed) {
  std::array<std::uint8_t, 32> key{};
  crypto::random_bytes(key);
  const auto text = bytes_of("the same plaintext");
  auto first = seal_pair_message(key, text);
  auto second = seal_pair_message(key, text);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), text.size() + 40);
  EXPECT_NE(*first, *second);
  for (const auto* sealed : {&*first, &*second}) {
    auto opened = open_pair_message(key, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->view(), "the same plaintext");
  }

  std::vector<std::uint8_t> changed = *first;
  changed[30] ^= 1;
  std::vector<std::uint8_t> nonce_only(first->begin(), first->begin() + 24);
  std::array<std::uint8_t, 32> other_key = key;
  other_key[0] ^= 1;
  // The same plaintext sealed under other associated data.
  std::vector<std::uint8_t> other_aad(text.size() + 40);
  crypto::random_bytes(std::span(other_aad).first(24));
  ASSERT_TRUE(crypto::xchacha20poly1305_encrypt(
      key, std::span<const std::uint8_t, 24>(other_aad.data(), 24), as_bytes("tamberlyn-pairing-v2"),
      text, std::span(other_aad).subspan(24)));
  EXPECT_EQ(open_pair_message(key, changed).error(), kChannelClosedText);
  EXPECT_EQ(open_pair_message(key, nonce_only).error(), kChannelClosedText);
  EXPECT_EQ(open_pair_message(key, std::span(*first).first(24)).error(), kChannelClosedText);
  EXPECT_EQ(open_pair_message(other_key, *first).error(), kChannelClosedText);
  EXPECT_EQ(open_pair_message(key, other_aad).error(), kChannelClosedText);
}

struct OpeningCase {
  const char* name;
  const char* json;
  bool offer;  // else stop; ignored when refused
  bool accepted;
};

class OpeningReadTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningReadTest, ReadsByKind) {
  const OpeningCase& c = GetParam();
  auto opening = parse_opening(as_bytes(c.json));
  ASSERT_EQ(opening.has_value(), c.accepted) << c.json;
  if (!c.accepted) {
    EXPECT_EQ(opening.error(), kMessageUnreadableText);
    return;
  }
  EXPECT_EQ(opening->offer.has_value(), c.offer);
  EXPECT_EQ(opening->stop.has_value(), !c.offer);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OpeningReadTest,
    ::testing::Values(
        OpeningCase{"TagLastUnknownIgnored",
                    R"({"device":"d","vault":"v","base":0,"bytes":5,"kind":"offer","extra":1})",
                    true, true},
        OpeningCase{"Stop", R"({"kind":"stop","reason":"R"})", false, true},
        OpeningCase{"MissingBase", R"({"device":"d","vault":"v","bytes":5,"kind":"offer"})",
                    true, false},
        OpeningCase{"OtherKind", R"({"kind":"pause","reason":"R"})", false, false},
        OpeningCase{"NegativeBytes",
                    R"({"kind":"offer","device":"d","vault":"v","base":0,"bytes":-5})", true,
                    false},
        OpeningCase{"FractionalBase",
                    R"({"kind":"offer","device":"d","vault":"v","base":1.5,"bytes":5})", true,
                    false},
        OpeningCase{"PastSixtyFourBits",
                    R"({"kind":"offer","device":"d","vault":"v","base":0,"bytes":18446744073709551616})",
                    true, false},
        OpeningCase{"TrailingText", R"({"kind":"stop","reason":"R"} x)", false, false},
        OpeningCase{"NumberAsDevice",
                    R"({"kind":"offer","device":1,"vault":"v","base":0,"bytes":5})", true, false},
        OpeningCase{"NotAnObject", R"(["kind","stop"])", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairMessageTest, WritersEmitEveryMemberInOrder) {
  PairOutcome adopted;
  adopted.device = "d";
  adopted.adopted = true;
  EXPECT_EQ(outcome_json(adopted),
            R"({"device":"d","adopted":true,"added":0,"updated":0,"removed":0,"conflicts":0,)"
            R"("peer_notified":true})");
  PairOpening offer;
  offer.offer = PairOffer{"dev", "0b4e5e2c-0000-4000-8000-000000000001", 17, 4096};
  EXPECT_EQ(opening_json(offer),
            R"({"kind":"offer","device":"dev","vault":"0b4e5e2c-0000-4000-8000-000000000001",)"
            R"("base":17,"bytes":4096})");
  PairOpening stop;
  stop.stop = PairStop{"금고가 잠겨 불러오기를 멈췄습니다"};
  EXPECT_EQ(opening_json(stop), R"({"kind":"stop","reason":"금고가 잠겨 불러오기를 멈췄습니다"})");
  EXPECT_EQ(hello_json(PairHello{"a\"b"}), R"({"device":"a\"b"})");
}

TEST(PairMessageTest, SealedMessagesReadBackOnTheOtherKey) {
  std::array<std::uint8_t, 32> key{};
  crypto::random_bytes(key);
  PairOutcome outcome{"receiver", false, 3, 2, 1, 4, true};
  auto sealed = write_pair_outcome(key, outcome);
  ASSERT_TRUE(sealed);
  auto read = read_pair_outcome(key, *sealed);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->device, "receiver");
  EXPECT_EQ(read->added, 3u);
  EXPECT_EQ(read->updated, 2u);
  EXPECT_EQ(read->removed, 1u);
  EXPECT_EQ(read->conflicts, 4u);

  auto hello = write_hello(key, PairHello{"me"});
  ASSERT_TRUE(hello);
  EXPECT_EQ(read_hello(key, *hello)->device, "me");
  // A Hello is not an Outcome.
  EXPECT_EQ(read_pair_outcome(key, *hello).error(), kMessageUnreadableText);
  std::array<std::uint8_t, 32> wrong = key;
  wrong[31] ^= 0x80;
  EXPECT_EQ(read_hello(wrong, *hello).error(), kChannelClosedText);
}

}  // namespace
}  // namespace tamberlyn::pair
