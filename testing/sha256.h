#pragma once

// The SHA-256 digest of bytes, for tests that pin the exact contents of what a program makes.
#include <cstddef>
#include <string>

namespace test_support {

// The digest of `size` bytes at `data` as 64 lower-case hexadecimal digits, as sha256sum
// prints it.
std::string Sha256Hex(const void* data, std::size_t size);

}  // namespace test_support
