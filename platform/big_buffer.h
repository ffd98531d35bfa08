#pragma once

// Memory for big work buffers that their user fills itself (the renderer's fields and
// pictures). Page faults on fresh memory are a good part of a render's time, so a buffer of
// 2 MiB or more comes straight from the system, aligned so that it can be backed by huge
// pages (first touching 33 MB then costs a few dozen faults instead of thousands), and one of
// 64 KiB or more is mapped with its pages filled in by one system call. Smaller buffers come
// from the ordinary heap. No Qt.
#include <cstddef>

namespace platform {

// At least `bytes` of uninitialised memory, aligned for any type; throws std::bad_alloc.
void* AllocateBigBuffer(std::size_t bytes);
// Gives back what AllocateBigBuffer(bytes) returned, with the same `bytes`.
void FreeBigBuffer(void* memory, std::size_t bytes) noexcept;

}  // namespace platform
