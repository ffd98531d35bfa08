#include "platform/big_buffer.h"

#include <sys/mman.h>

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

std::size_t MappedSize(std::size_t bytes) {
  return RoundUp(bytes, bytes >= kHugePage ? kHugePage : kPage);
}

}  // namespace

void* AllocateBigBuffer(std::size_t bytes) {
  if (!FromSystem(bytes)) return ::operator new(bytes);
  const std::size_t size = MappedSize(bytes);
  if (size < bytes || size + kHugePage < size) throw std::bad_alloc();
  if (bytes < kHugePage) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return mapped;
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
  return reinterpret_cast<void*>(aligned);
}

void FreeBigBuffer(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!FromSystem(bytes)) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, MappedSize(bytes));
}

}  // namespace platform
