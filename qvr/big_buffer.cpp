#include "qvr/big_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kPage = 4096;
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

// Buffers from this size on come from huge-page memory; smaller ones from the heap.
constexpr std::size_t kBigFrom = std::size_t(64) << 10;
// Buffers from this size on are mapped each by itself and given back when freed; smaller
// ones share regions of this size.
constexpr std::size_t kRegion = std::size_t(8) << 20;

bool FromSystem(std::size_t bytes) { return kUseSystemPages && bytes >= kBigFrom; }
bool Alone(std::size_t bytes) { return bytes >= kRegion / 2; }

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) & ~(unit - 1);
}

// A buffer starts this far into its first page, a different distance for each of sixteen
// buffers in turn: buffers that all started on a page boundary would put the same element of
// each (read from one, written to another) in the same cache set and make the processor take
// the store for one to the load of the other, which costs a third of the time of a pass.
constexpr std::size_t kStagger = 256, kStaggers = 16;
std::atomic<unsigned> next_stagger{0};

std::size_t StaggerOffset() {
  return 64 + kStagger * (next_stagger.fetch_add(1, std::memory_order_relaxed) % kStaggers);
}

// The bytes a buffer takes with its stagger, in whole pages (whole huge pages when alone).
std::size_t BlockSize(std::size_t bytes) {
  return RoundUp(bytes + kPage, Alone(bytes) ? kHugePage : kPage);
}

// `size` bytes (a multiple of the huge page) starting on a huge-page boundary, advised to be
// backed by huge pages: a first touch then fills 2 MiB at once where it would otherwise take a
// page fault for every 4 KiB, each costing microseconds.
char* MapHuge(std::size_t size) {
  void* mapped =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Only advice: where the system has no huge pages the memory works the same.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

// Blocks of the smaller big buffers, cut from shared huge-page regions and kept for reuse by
// their size when freed (a renderer uses a handful of sizes), so that the regions' memory is
// touched for the first time once.
class Regions {
 public:
  char* Take(std::size_t block) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<char*>& free = free_[block];
    if (!free.empty()) {
      char* reused = free.back();
      free.pop_back();
      return reused;
    }
    if (left_ < block) {
      next_ = MapHuge(kRegion);
      left_ = kRegion;
    }
    char* fresh = next_;
    next_ += block;
    left_ -= block;
    return fresh;
  }
  void Give(char* start, std::size_t block) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_[block].push_back(start);
    } catch (const std::bad_alloc&) {
      // Out of memory for the list itself: the block stays unused.
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::vector<char*>> free_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

Regions& SharedRegions() {
  static Regions* regions = new Regions;  // lives as long as the program, like its memory
  return *regions;
}

// The buffers mapped each by itself, kept when freed for the next buffer of the same size,
// up to kKeptAlone bytes in all: a process that renders one picture after another (the
// benchmarks, a series of saves) then reuses pages it has touched already, where fresh ones
// would cost it a page fault and the system's clearing of every page. Beyond that the
// oldest kept are given back.
constexpr std::size_t kKeptAlone = std::size_t(512) << 20;

class KeptBlocks {
 public:
  char* Take(std::size_t block) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      if (blocks_[i].size == block) {
        char* reused = blocks_[i].start;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        kept_ -= block;
        return reused;
      }
    }
    return nullptr;
  }
  void Give(char* start, std::size_t block) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block > kKeptAlone) {
      munmap(start, block);
      return;
    }
    while (kept_ + block > kKeptAlone) {
      munmap(blocks_.front().start, blocks_.front().size);
      kept_ -= blocks_.front().size;
      blocks_.erase(blocks_.begin());
    }
    try {
      blocks_.push_back({start, block});
      kept_ += block;
    } catch (const std::bad_alloc&) {
      munmap(start, block);
    }
  }

 private:
  struct Block {
    char* start;
    std::size_t size;
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;  // oldest first
  std::size_t kept_ = 0;
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;  // lives as long as the program
  return *kept;
}

char* TakeAlone(std::size_t block) {
  char* reused = Kept().Take(block);
  return reused != nullptr ? reused : MapHuge(block);
}

}  // namespace

void* AllocateBigBuffer(std::size_t bytes) {
  if (!FromSystem(bytes)) return ::operator new(bytes);
  if (bytes > std::size_t(-1) / 2) throw std::bad_alloc();
  const std::size_t block = BlockSize(bytes);
  char* start = Alone(bytes) ? TakeAlone(block) : SharedRegions().Take(block);
  return start + StaggerOffset();
}

void FreeBigBuffer(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!FromSystem(bytes)) {
    ::operator delete(memory);
    return;
  }
  // The block starts at the page boundary before the buffer (see StaggerOffset).
  char* start = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(memory) &
                                        ~std::uintptr_t(kPage - 1));
  if (Alone(bytes)) {
    Kept().Give(start, BlockSize(bytes));
  } else {
    SharedRegions().Give(start, BlockSize(bytes));
  }
}

}  // namespace platform
