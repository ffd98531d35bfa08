#pragma once

// Memory for big work buffers that their user fills itself (the renderer's fields and
// pictures). Page faults on fresh memory are a good part of a render's time (microseconds for
// every 4 KiB), so buffers of 64 KiB or more come from memory advised to be backed by huge
// pages, where a first touch fills 2 MiB at once: those under 4 MiB from shared regions that
// keep freed blocks for reuse, bigger ones mapped each by itself and kept when freed for the
// next of their size (up to 512 MiB in all; the oldest are given back beyond that).
// Smaller buffers come from the ordinary heap. No Qt.
#include <cstddef>

namespace platform {

// At least `bytes` of uninitialised memory, aligned for any type; throws std::bad_alloc.
void* AllocateBigBuffer(std::size_t bytes);
// Gives back what AllocateBigBuffer(bytes) returned, with the same `bytes`.
void FreeBigBuffer(void* memory, std::size_t bytes) noexcept;

}  // namespace platform
