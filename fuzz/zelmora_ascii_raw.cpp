// The headerless readers: ASCII text, raw 8-bit and raw 16-bit cells. The
// first byte picks the reader, the next four the size and background.
#include "fuzz/zelmora_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::QuietRun q;
  auto& p = q.run.params;
  p.data_type = static_cast<zelmora::ImageFormat>(2 + data[0] % 3);
  const std::string_view image = fuzz::take_layout(p, fuzz::bytes_of(data + 1, size - 1));
  if (p.rows == 0) return 0;
  p.in_image = fuzz::scratch("land.img");
  fuzz::write_file(p.in_image, image);
  try {
    fuzz::load_landscape(q.run);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
