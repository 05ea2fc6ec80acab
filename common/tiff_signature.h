// A TIFF given where a raw raster belongs: its header, directories and
// (often compressed) strips would be read as pixels without a word, so the
// readers of raw rasters say on standard error what the file is.
#pragma once

#include <string>

namespace console {

// True when the regular file at path begins with the signature of a classic TIFF ("II*\0",
// "MM\0*") or a BigTIFF ("II+\0", "MM\0+"); false when it does not, when
// it cannot be opened or read, and for anything but a regular file.
bool has_tiff_signature(const std::string& path);

// When path is a TIFF, writes "program: warning: PATH is a TIFF file, read
// here as WHAT; ADVICE" and a newline on standard error. Returns whether it
// warned; the run goes on either way.
bool warn_if_tiff(const char* program, const std::string& path, const std::string& what,
                  const std::string& advice);

// The advice of the tools that read raw rasters only.
inline constexpr const char* kTiffToRawAdvice =
    "convert it to a raw raster first (gdal_translate -of ENVI IN.tif OUT.raw), or give it to "
    "zelmora as data_type 7";

}  // namespace console
