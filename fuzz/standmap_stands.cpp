// standmap's stand data: pairs of stand identifier and class, into a table
// of stands 0..1000.
#include "fuzz/harness.h"
#include "standmap/standmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    standmap::StandTable table = standmap::make_table(1000);
    standmap::read_stand_pairs(fuzz::bytes_of(data, size), table);
  } catch (const standmap::Fatal&) {
  }
  return 0;
}
