// The allocator behind slots 6 and 8.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/runtime.h"
#include "tests/program/harness/fake_platform.h"

namespace tv::harness {
namespace {

// Exercises the runtime's allocator directly, giving each test its own fake platform and runtime
// so that no count carries over. Blocks come from Allocate or the New helpers and go back through
// Release, while LiveBlocks and UnknownReleases show how each step was booked. The last test asks
// for more than can be had and expects the process to end.
TEST(Allocator, BlocksStartZeroedAndAreCountedUntilReleased) {
  FakePlatform fake;
  rt::Runtime runtime(&fake);
  auto* a = static_cast<uint8_t*>(runtime.Allocate(16));
  // A request for zero bytes still yields a non-null block that counts as live and needs its own
  // release.
  void* b = runtime.Allocate(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(a, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(runtime.LiveBlocks(), 2u);
  runtime.Release(a);
  // Releasing null changes neither counter: one block stays live and no unknown release is
  // recorded.
  runtime.Release(nullptr);
  EXPECT_EQ(runtime.LiveBlocks(), 1u);
  EXPECT_EQ(runtime.UnknownReleases(), 0u);
  runtime.Release(b);
  EXPECT_EQ(runtime.LiveBlocks(), 0u);
}

// A second release of a block, or of an address that never was one, frees
// nothing: the heap stays whole and the release is counted.
TEST(Allocator, ReleaseOfNoLiveBlockIsRefused) {
  FakePlatform fake;
  rt::Runtime runtime(&fake);
  void* block = runtime.Allocate(8);
  void* other = runtime.Allocate(8);
  runtime.Release(block);
  runtime.Release(block);
  int local = 0;
  runtime.Release(&local);
  EXPECT_EQ(runtime.UnknownReleases(), 2u);
  EXPECT_EQ(runtime.LiveBlocks(), 1u);
  runtime.Release(other);
  EXPECT_EQ(runtime.LiveBlocks(), 0u);
}

TEST(Allocator, NewValuesHaveTheirLayout) {
  FakePlatform fake;
  rt::Runtime runtime(&fake);
  const uint32_t text = runtime.NewText("ab");
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(text)), "ab");
  const uint8_t bytes[3] = {7, 8, 9};
  const auto* set =
      reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(runtime.NewByteSet(bytes, 3)));
  // Two little-endian 32-bit words, 1 and the byte count 3, come before the bytes themselves: 4 +
  // 4 + 3 = 11 bytes.
  const uint8_t expected[11] = {1, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9};
  EXPECT_EQ(std::memcmp(set, expected, sizeof expected), 0);
  EXPECT_EQ(runtime.LiveBlocks(), 2u);
}

TEST(AllocatorDeathTest, ExhaustionEndsTheProcessWithAMessage) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  FakePlatform fake;
  rt::Runtime runtime(&fake);
  EXPECT_DEATH(runtime.Allocate(0xFFFFFFF0u), "Out of memory");
}

}  // namespace
}  // namespace tv::harness
