// The run proxy's body buffer: what it holds survives every growth, from small blocks to the
// large mapped ones, and every byte it wrote is wiped before its storage goes back, whether it
// grew, dropped a tail, was reused or was released.
#include "relay/proxy/body_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/bytes.h"
#include "support/free_probe.h"

namespace tamberlyn::relay::proxy {
namespace {

constexpr std::string_view kNeedle = "tmbl-body-needle-5f0c";

TEST(BodyBuffer, KeepsItsBytesAcrossGrowthAndWipesAllItWrote) {
  test::FreeProbe probe(kNeedle);
  // The test's own copies are wiped too, so that only the buffer's storage can be found.
  SecretString expected;
  {
    BodyBuffer body;
    // Pieces of odd sizes up to 5 MiB: several doublings, the last ones in large blocks.
    for (std::size_t i = 0; expected.size() < (std::size_t{5} << 20); ++i) {
      SecretString piece(kNeedle);
      piece.append(i * 37 % 20'000, 'x');
      body.append(as_bytes(piece));
      expected += piece;
    }
    ASSERT_EQ(body.view(), std::string_view(expected));
    body.truncate(expected.size() / 2);
    expected.resize(expected.size() / 2);
    EXPECT_EQ(body.view(), std::string_view(expected));
    body.reuse();
    EXPECT_TRUE(body.empty());
    body.append(as_bytes("after reuse"));
    EXPECT_EQ(body.view(), "after reuse");

    BodyBuffer moved = std::move(body);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(moved.view(), "after reuse");
  }
  EXPECT_EQ(probe.hits(), 0);
}

TEST(BodyBuffer, ReservedRoomIsTakenOnce) {
  test::FreeProbe probe(kNeedle);
  {
    BodyBuffer body;
    body.reserve(3 << 20);
    const std::uint8_t* storage = body.data();
    SecretString piece(kNeedle);
    piece.append(16'384 - kNeedle.size(), 'y');
    const std::size_t room = body.capacity();
    EXPECT_GE(room, 3u << 20);
    while (body.size() + piece.size() <= room) body.append(as_bytes(piece));
    EXPECT_EQ(body.data(), storage);
    body.append(as_bytes(piece));  // past the reserve: it doubles
    EXPECT_NE(body.data(), storage);
    EXPECT_GE(body.capacity(), 2 * room);
    EXPECT_EQ(body.view().substr(body.size() - piece.size()), std::string_view(piece));
  }
  EXPECT_EQ(probe.hits(), 0);
}

}  // namespace
}  // namespace tamberlyn::relay::proxy
