// Expected PPM files from colours, for the renderer tests (rasters from
// values are testkit::raw and testkit::floats).
#pragma once

#include <initializer_list>
#include <string>

namespace paint_test {

struct Colour {
  int r, g, b;
};

// The bytes of a PPM file: the header, then the low 8 bits of each colour.
inline std::string ppm(long rows, long cols, char sep, std::initializer_list<Colour> pixels) {
  std::string s = "P6" + std::string(1, sep) + std::to_string(cols) + " " + std::to_string(rows) +
                  std::string(1, sep) + "255" + std::string(1, sep);
  for (const Colour& c : pixels) {
    s.push_back(static_cast<char>(c.r));
    s.push_back(static_cast<char>(c.g));
    s.push_back(static_cast<char>(c.b));
  }
  return s;
}

}  // namespace paint_test
