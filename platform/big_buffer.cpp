#include "platform/big_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Under AddressSanitizer every buffer comes from the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseSystemPages = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUseSystemPages = false;
#else
constexpr bool kUseSystemPages = true;
#endif
#else
constexpr bool kUseSystemPages = true;
#endif

constexpr std::size_t kPage = 4096;
// From this size on a buffer is mapped by itself with its pages filled in at once: one system
// call instead of a page fault for every 4 KiB.
constexpr std::size_t kMappedFrom = std::size_t(64) << 10;

bool FromSystem(std::size_t bytes) { return kUseSystemPages && bytes >= kMappedFrom; }

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) & ~(unit - 1);
}

// A mapped buffer starts this far into its first page, a different distance for each of
// sixteen buffers in turn: buffers that all started on a page boundary would put the same
// element of each (read from one, written to another) in the same cache set and make the
// processor take the store for one to the load of the other, which costs a third of the
// time of a pass.
constexpr std::size_t kStagger = 256, kStaggers = 16;
std::atomic<unsigned> next_stagger{0};

std::size_t MappedSize(std::size_t bytes) {
  const std::size_t with_stagger = bytes + kPage;
  return RoundUp(with_stagger, with_stagger >= kHugePage ? kHugePage : kPage);
}

std::size_t StaggerOffset() {
  return 64 + kStagger * (next_stagger.fetch_add(1, std::memory_order_relaxed) % kStaggers);
}

}  // namespace

void* AllocateBigBuffer(std::size_t bytes) {
  if (!FromSystem(bytes)) return ::operator new(bytes);
  if (bytes > std::size_t(-1) / 2) throw std::bad_alloc();
  const std::size_t size = MappedSize(bytes);
  if (size < kHugePage) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(mapped) + StaggerOffset();
  }
  // One huge page more than needed, so that a huge-page boundary can start the buffer; the
  // parts before and after it go back at once.
  void* mapped =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Only advice: where the system has no huge pages the buffer works the same.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned) + StaggerOffset();
}

void FreeBigBuffer(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!FromSystem(bytes)) {
    ::operator delete(memory);
    return;
  }
  // The mapping starts at the page boundary before the buffer (see StaggerOffset).
  const auto start = reinterpret_cast<std::uintptr_t>(memory) & ~std::uintptr_t(kPage - 1);
  munmap(reinterpret_cast<void*>(start), MappedSize(bytes));
}

}  // namespace platform
