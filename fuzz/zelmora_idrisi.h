// The IDRISI pieces shared by the .doc and .img targets.
#pragma once

#include <string>

#include "fuzz/zelmora_load.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/patch/find_patch.h"

namespace fuzz {

inline std::string idrisi_doc(const std::string& data_type, const std::string& file_type, int rows,
                              int cols) {
  return "file title  : fuzz\r\ndata type   : " + data_type + "\r\nfile type   : " + file_type +
         "\r\ncolumns     : " + std::to_string(cols) + "\r\nrows        : " + std::to_string(rows) +
         "\r\nmin. X      : 0\r\nmax. X      : " + std::to_string(30 * cols) +
         "\r\nmin. Y      : 0\r\nmax. Y      : " + std::to_string(30 * rows) +
         "\r\ncategory 1  : one\r\ncategory 2 :  two words \r\n";
}

// Loads the landscape at base (.doc and .img), then its category names as a
// run with class names does.
inline void read_idrisi(const std::string& base) {
  QuietRun q;
  q.run.params.in_image = base;
  q.run.params.data_type = zelmora::ImageFormat::idrisi;
  q.run.params.use_names = true;
  try {
    if (!load_landscape(q.run) || q.run.grid.landscape_cells == 0) return;
    zelmora::count_patches(zelmora::prescan_context(q.run));
    zelmora::alloc_patch_arrays(zelmora::prescan_context(q.run));
    zelmora::idrisi_read_names(q.run.params.in_image, q.run.prescan.patchtype,
                               q.run.prescan.num_classes, q.run.tables);
  } catch (const zelmora::Fatal&) {
  }
}

}  // namespace fuzz
