// The ERDAS reader: the 128-byte header and pack types 0, 1 and 2.
#include "fuzz/zelmora_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch("land.lan");
  fuzz::write_file(path, fuzz::bytes_of(data, size));
  fuzz::QuietRun q;
  q.run.params.in_image = path;
  q.run.params.data_type = zelmora::ImageFormat::erdas;
  try {
    fuzz::load_landscape(q.run);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
