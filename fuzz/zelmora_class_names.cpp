// The class-names file: a code and a name a line, names cut for the reports.
#include "fuzz/zelmora_tables.h"
#include "zelmora/support/class_names.h"

// Writes the fuzzer's bytes out as a names file, reads it against a fixed landscape, then asks for
// every class's name at three widths; a Fatal on the way just ends the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch("names.txt");
  fuzz::write_file(path, fuzz::bytes_of(data, size));
  fuzz::QuietRun q;
  try {
    fuzz::load_fixed_landscape(q);
    q.run.params.use_names = true;
    q.run.params.desc_file = path;
    zelmora::count_patches(zelmora::prescan_context(q.run));
    zelmora::alloc_patch_arrays(zelmora::prescan_context(q.run));
    zelmora::read_class_names(q.run.out, path, q.run.prescan.patchtype, q.run.tables);
    // The bound is the landscape's class count, not the file's lines, so classes the file leaves
    // out are looked up too.
    for (int i = 0; i < q.run.prescan.num_classes; ++i)
      for (int width : {1, 10, 32})
        (void)zelmora::class_name(q.run.tables, q.run.params.use_names, i, width);
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
