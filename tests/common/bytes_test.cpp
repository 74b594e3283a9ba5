#include "common/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "common/test_helpers.h"

namespace tamberlyn {
namespace {

using test::FreeProbe;

constexpr std::string_view kSecret = "secret-needle-a94f";

// Appends the needle byte by byte, so growing containers move it between blocks many times.
template <class Container>
void grow_with_secret(Container& c, int copies) {
  for (int i = 0; i < copies; ++i) {
    for (char ch : kSecret) c.push_back(static_cast<typename Container::value_type>(ch));
  }
}

TEST(ZeroizingStorage, ReleasedBlocksHoldNoSecret) {
  FreeProbe probe(kSecret);
  {
    ZeroizingVector v;
    grow_with_secret(v, 50);
  }
  {
    SecretString s;
    grow_with_secret(s, 50);
    s.shrink_to_fit();
  }
  {
    SecretBytes b(as_bytes(kSecret));
    b.append(as_bytes(kSecret));
    b.reserve(4096);  // moves to a larger block
    b.resize(3);
  }
  {
    SecretBytes b(as_bytes(kSecret));
    b.clear();
    EXPECT_TRUE(b.empty());
  }
  {
    // A move hands over the block; the source has nothing left to leak.
    SecretBytes a(as_bytes(kSecret));
    SecretBytes b = std::move(a);
    SecretBytes c = b.clone();
  }
  EXPECT_EQ(probe.hits(), 0);
}

// Blocks of megabytes are mapped on their own; growing into them, moving between them and
// shrinking back must keep the content and leave nothing behind.
TEST(ZeroizingStorage, LargeBlocksKeepContentAndAreWiped) {
  FreeProbe probe(kSecret);
  {
    SecretString s;
    while (s.size() < 3 * detail::kLargeBlockBytes) s.append(kSecret);
    SecretString copy = s;
    copy.resize(kSecret.size() * 10);
    copy.shrink_to_fit();  // from a mapped block back to the heap
    EXPECT_EQ(copy.substr(0, kSecret.size()), SecretString(kSecret));
    ZeroizingVector v(s.begin(), s.end());
    v.insert(v.begin(), 'x');  // a second mapped block, the first one released
    EXPECT_EQ(v.size(), s.size() + 1);
    EXPECT_TRUE(std::equal(s.begin(), s.end(), v.begin() + 1));
  }
  EXPECT_EQ(probe.hits(), 0);
}

TEST(DropZeroizingBytes, WipesWholeCapacityOfPlainContainers) {
  FreeProbe probe(kSecret);
  {
    std::vector<std::uint8_t> v;
    v.reserve(1024);
    grow_with_secret(v, 10);
    v.resize(1);  // the secret now lies past size(), inside the capacity
    drop_zeroizing_bytes(v);
    EXPECT_EQ(v.capacity(), 0u);
  }
  {
    std::string s;
    s.reserve(200);
    grow_with_secret(s, 5);
    s.resize(2);
    drop_zeroizing_bytes(s);
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(probe.hits(), 0);
}

TEST(DropZeroizingBytes, WipesShortStringBuffer) {
  std::string s = "hunter2";
  const char* local = s.data();
  const auto* object = reinterpret_cast<const char*>(&s);
  ASSERT_TRUE(local >= object && local < object + sizeof(s)) << "expected the short form";
  drop_zeroizing_bytes(s);
  EXPECT_TRUE(std::all_of(local, local + 15, [](char c) { return c == 0; }));
}

TEST(Key32, WipesOnDestructionAndReportsZero) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(0x5A);
  {
    // Where no locked page is left the key lives on the heap: what goes back there is wiped.
    FreeProbe probe(as_text(bytes));
    {
      Key32 key(bytes);
      EXPECT_FALSE(key.is_zero());
      const Key32 copy = key;  // storage of its own, the same bytes
      EXPECT_NE(copy.data(), key.data());
      EXPECT_TRUE(std::equal(copy.span().begin(), copy.span().end(), bytes.begin()));
      Key32 assigned;
      assigned = copy;
      EXPECT_FALSE(assigned.is_zero());
    }
    EXPECT_EQ(probe.hits(), 0);
  }
  EXPECT_TRUE(Key32().is_zero());
  Key32 k(bytes);
  k.wipe();
  EXPECT_TRUE(k.is_zero());
}

TEST(SecureWipe, ClearsAndToleratesEmpty) {
  std::array<std::uint8_t, 5> b{1, 2, 3, 4, 5};
  secure_wipe(b.data(), b.size());
  EXPECT_EQ(b, (std::array<std::uint8_t, 5>{}));
  secure_wipe(nullptr, 0);
}

}  // namespace
}  // namespace tamberlyn
