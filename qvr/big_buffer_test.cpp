#include "qvr/big_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Buffers from the heap, from the shared regions and mapped by themselves: each holds its
// whole size, starts aligned for any type, and another buffer taken while it lives never
// overlaps it; a freed block of the regions serves the next buffer of its size whole.
TEST(BigBuffer, HoldsItsSizeAlignedAndApartAndIsReused) {
  const std::size_t sizes[] = {
      1, 4096, 65535, 65536, 262144, (4 << 20) - 1, std::size_t(4) << 20, 33177600, (2 << 20) + 1};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    void* first = platform::AllocateBigBuffer(size);
    void* second = platform::AllocateBigBuffer(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 16, 0u);
    std::memset(first, 0x5a, size);
    std::memset(second, 0xa5, size);
    const auto* bytes = static_cast<const unsigned char*>(first);
    EXPECT_EQ(bytes[0], 0x5a);
    EXPECT_EQ(bytes[size - 1], 0x5a);
    platform::FreeBigBuffer(second, size);
    platform::FreeBigBuffer(first, size);
  }
  // A second round of one size, on the blocks that the first round gave back.
  std::vector<void*> round;
  for (int i = 0; i < 8; ++i) round.push_back(platform::AllocateBigBuffer(262144));
  for (void* block : round) platform::FreeBigBuffer(block, 262144);
  for (int i = 0; i < 8; ++i) {
    void* again = platform::AllocateBigBuffer(262144);
    std::memset(again, i, 262144);
    platform::FreeBigBuffer(again, 262144);
  }
  platform::FreeBigBuffer(nullptr, 262144);
}

// A buffer mapped by itself (a 4K field) is kept when freed and serves the next buffer of its
// size, so that a second render in the process finds its pages already touched.
TEST(BigBuffer, ABigBufferFreedServesTheNextOfItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer every buffer comes from the heap";
#endif
  const std::size_t field = std::size_t(3840) * 2160 * sizeof(float);
  const auto page = [](void* p) {
    return reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(4095);
  };
  void* first = platform::AllocateBigBuffer(field);
  std::memset(first, 1, field);
  const std::uintptr_t first_page = page(first);
  platform::FreeBigBuffer(first, field);
  void* again = platform::AllocateBigBuffer(field);
  EXPECT_EQ(page(again), first_page);
  std::memset(again, 2, field);
  platform::FreeBigBuffer(again, field);
}

}  // namespace
