#pragma once

// The picture files that qvr writes, and writing a file so that no reader ever sees it
// half done.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvr/texture.h"

namespace qvr {

// A file that could not be read or written. what() names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a picture file.
using FileBytes = Buffer<std::uint8_t>;

// A Windows bitmap of the field coloured (see Coloring): 24 bits a pixel, a 40-byte
// information header, rows bottom-up and padded to four bytes. 256 x 256 gives 196,662 bytes.
FileBytes EncodeBmp(const Field& field, const std::array<int, 3>& color, int threads);

// The same bitmap written to `path` as WriteFileAtomically writes, a part at a time (see
// image_file.cpp). Raises FileError.
void WriteBmpFile(const std::string& path, const Field& field, const std::array<int, 3>& color,
                  int threads);

// A PNG file of the field coloured, 8-bit RGB. The bytes do not depend on `threads`.
FileBytes EncodePng(const Field& field, const std::array<int, 3>& color, int threads);

// A file that holds more than a read may take.
class FileTooLarge : public FileError {
 public:
  using FileError::FileError;
};

// Writes `size` bytes to `path` through a temporary file in the same folder that is renamed
// over `path` once it is complete. On failure the temporary file is removed, whatever stood
// at `path` stays as it was, and FileError is raised. A path that names something other
// than a regular file (a folder, a device, a FIFO) is refused and left as it is; a symbolic
// link is written through.
void WriteFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size);

// Reads the whole file, whatever kind it is (a pipe too). Raises FileTooLarge when it holds
// more than `limit` bytes, FileError when it cannot be read.
std::string ReadFileLimited(const std::string& path, std::size_t limit);

}  // namespace qvr
