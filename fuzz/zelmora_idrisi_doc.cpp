// The IDRISI documentation file: size, types, extent and category names,
// beside a fixed image that reads as text or as bytes.
#include "fuzz/zelmora_idrisi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string base = fuzz::scratch("land");
  static const std::string image = [] {
    std::string s;
    for (int i = 0; s.size() < 4096; ++i) s += std::to_string(i % 7) + (i % 13 ? " " : "\r\n");
    return s;
  }();
  fuzz::write_file(base + ".img", image);
  fuzz::write_file(base + ".doc", fuzz::bytes_of(data, size));
  fuzz::read_idrisi(base);
  return 0;
}
