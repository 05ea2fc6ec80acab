// The contrast-weight file: its code range pass and its weight pass.
#include "fuzz/zelmora_tables.h"
#include "zelmora/support/weights.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch("weights.txt");
  fuzz::write_file(path, fuzz::bytes_of(data, size));
  fuzz::QuietRun q;
  try {
    fuzz::load_fixed_landscape(q);
    q.run.params.use_weights = true;
    q.run.params.wt_file = path;
    zelmora::read_weight(q.run.out, path, q.run.grid, q.run.tables);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
