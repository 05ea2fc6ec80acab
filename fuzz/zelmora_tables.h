// A small fixed landscape, loaded and counted, for the targets of the files
// read after it: the weight file and the class-names file.
#pragma once

#include <string>

#include "fuzz/zelmora_load.h"
#include "zelmora/patch/find_patch.h"

namespace fuzz {

// Classes 1, 2, 3, 11 and 95 with interior (999) and exterior (-999)
// background and a border class (-7).
inline void load_fixed_landscape(QuietRun& q) {
  const std::string path = scratch("fixed.asc");
  write_file(path,
             "-999 -999 -999 -999 -999 -999\n"
             "-999 1 1 2 2 -7\n"
             "-999 1 999 2 3 -7\n"
             "-999 11 11 95 3 -7\n"
             "-999 -999 -999 -999 -999 -999\n");
  auto& p = q.run.params;
  p.in_image = path;
  p.data_type = zelmora::ImageFormat::ascii;
  p.rows = 5;
  p.cols = 6;
  p.background = 999;
  p.has_border = true;
  load_landscape(q.run);
}

}  // namespace fuzz
