// owsim's copy of the device memory on disk, in the format of owmem's Load
// and Save, so that the same files serve both.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "image/memory_image_format.h"

namespace owsim {

using ::MemoryImage;

enum class ImageRead : std::uint8_t { kLoaded, kMissing, kUnusable };

// Reads the first 128 hexadecimal numbers of path into image (only the low
// 8 bits of each). kMissing when there is no such file; kUnusable with the
// reason in problem otherwise.
ImageRead ReadMemoryImageFile(const std::string& path, MemoryImage& image, std::string& problem);

// Why an image could not be written at path as the save at exit writes it:
// there is no directory for it, or the file can neither be replaced nor
// written in place (a directory that may not be written, and no file there
// that may). Nothing when it can be. Asked at start, so that the memory is
// not lost only at exit, after a run of any length.
std::optional<std::string> WhyNotWritable(const std::string& path);

// Writes 8 lines of 16 two-digit values, CR LF line ends. False with the
// reason in problem when the file cannot be written.
bool WriteMemoryImageFile(const std::string& path, const MemoryImage& image, std::string& problem);

}  // namespace owsim
