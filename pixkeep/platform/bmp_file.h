// Windows bitmap files: a 24-bit, bottom-up, uncompressed BMP whatever the
// file's extension, so that every picture is saved in the one format that
// any viewer reads.
#pragma once

#include <string>

#include "pixkeep/platform/screen_bitmap.h"

namespace pixkeep::platform {

// The whole file's bytes. The bitmap must not be empty.
std::string bmp_file_bytes(const ScreenBitmap& bitmap);

// Writes the file; false with the reason in error when the name is empty,
// the picture is empty or too large for the format, or the file cannot be
// written completely (a partly written file is removed).
bool save_bmp_file(const std::string& path, const ScreenBitmap& bitmap, std::string& error);

}  // namespace pixkeep::platform
