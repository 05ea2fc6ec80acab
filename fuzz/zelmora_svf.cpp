// The SVF reader: header size and run-length rows.
#include "fuzz/zelmora_load.h"

// Stores the fuzzer's bytes as an SVF image and loads it through load_landscape; a Fatal thrown
// for a refused file ends the input normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch("land.svf");
  fuzz::write_file(path, fuzz::bytes_of(data, size));
  fuzz::QuietRun q;
  q.run.params.in_image = path;
  q.run.params.data_type = zelmora::ImageFormat::svf;
  try {
    fuzz::load_landscape(q.run);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
