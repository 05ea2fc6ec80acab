// standmap's parameter stream after the three file names: size, largest
// stand identifier and the background codes, for the identifier width
// chosen when built.
#include "fuzz/tool_files.h"
#include "standmap/standmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string rest(fuzz::bytes_of(data, size));
  if (fuzz::too_many_cells(rest, fuzz::kMaxPictureCells)) return 0;
  // The stand table has an entry per identifier up to the largest: a stream
  // may ask for 2^31 of them, more memory than the fuzzer allows.
  long long rows = 0, cols = 0, largest = 0;
  if (std::sscanf(rest.c_str(), "%lld %lld %lld", &rows, &cols, &largest) == 3 &&
      largest > (1 << 20))
    return 0;
  static const std::string ids = fuzz::fixed_raster("stands.raw", 4096, 40);
  static const std::string stands = [] {
    const std::string path = fuzz::scratch("stands.txt");
    fuzz::write_file(path, "1 3\n2 4\n7 -2\n300 12\n0 9\n");
    return path;
  }();
  fuzz::TextStream in(ids + " " + fuzz::scratch("classes.raw") + " " + stands + " " + rest);
  (void)standmap::run_standmap<STANDMAP_ID>(in.get(), fuzz::sink());
  return 0;
}
