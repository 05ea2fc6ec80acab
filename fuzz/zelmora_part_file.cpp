// A part file of a split zones run: read as a part, then as part 1 of a
// merge of two whose part 2 is whole. What is read back writes the same
// file again; a merge that takes the parts hands every zone over once, in
// zone order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "zelmora/zones/part_files.h"
#include "zelmora/zones/zone_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelmora::zones;
  const std::string base = fuzz::scratch("b");
  const std::string one = part_path(base, Part{1, 2}), two = part_path(base, Part{2, 2});
  fuzz::write_file(one, fuzz::bytes_of(data, size));
  try {
    const PartContents c = read_part(one);
    // Read back, written again: the same contents.
    const std::string again = fuzz::scratch("again");
    write_part(again, c);
    const PartContents back = read_part(again);
    if (back.fingerprint != c.fingerprint || back.zones.size() != c.zones.size() ||
        back.reports.size() != c.reports.size() || back.zone_count != c.zone_count)
      std::abort();
    for (std::size_t i = 0; i < c.zones.size(); ++i)
      if (back.zones[i].texts != c.zones[i].texts || back.zones[i].id != c.zones[i].id)
        std::abort();
    // Part 2 of the same run holding no zone: the merge takes them only
    // when part 1 holds every zone once.
    PartContents second = c;
    second.part = Part{2, 2};
    second.zones.clear();
    write_part(two, second);
    const MergedRun merged = merge_parts(base);
    if (merged.zones.size() != c.zone_count) std::abort();
    for (std::size_t i = 0; i < merged.zones.size(); ++i)
      if (merged.zones[i].zone != i) std::abort();
  } catch (const ZoneError&) {
  }
  std::remove(two.c_str());
  return 0;
}
