// The patch-ID image, written in the input image's format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmora/formats/id_target.h"
#include "zelmora/grid/grid.h"
#include "zelmora/params/run_params.h"

namespace zelmora {

// The largest patch ID that a 16-bit ID image (SVF, ERDAS, IDRISI, raw
// 16-bit) holds.
inline constexpr int kMaxId16 = 32767;

// Writes id_map as the ID image named after in_image. Raw ID images widen to
// 32-bit cells when an ID exceeds kMaxId16; a GDAL landscape gets a GeoTIFF.
// named is the --id-image name (empty: none).
void write_id_image(const IdImageTarget& t, const std::string& named,
                    const std::vector<PatchId>& id_map, int largest_id);

// Reads the input ID image (id_mode 3) into id_map by the reader of
// data_type. A raw or ASCII ID image must hold exactly the landscape's cells; for
// data_type 3 a file of two bytes a cell is the 16-bit ID image that a run
// with more than 255 patches wrote, and a raw file of four bytes a cell the
// 32-bit one of a run with more than 32,767 patches; each is read as such.
// Its messages go to out.
void read_id_image(const RunParams& p, std::FILE* out, std::vector<PatchId>& id_map);

// Ends the run before any report is written when id_mode 1 asks for an ID
// image in a format of 16-bit cells (SVF, ERDAS, IDRISI) and the landscape
// holds more patches than such an image can number.
void check_id_capacity(const RunParams& p, std::int32_t total_patches);

// The ID image's name: in_image up to the first "." of its file name (the
// folders keep their dots, the file name its leading dots; the whole path
// when the file name has none), then ".ID". An IDRISI ID image is this name
// plus ".doc" and ".img".
std::string id_image_name(const std::string& in_image);

// The name of the ID image the run writes: the --id-image name, else the one
// named after in_image (".ID.tif" for a GDAL landscape). A GDAL virtual file
// (/vsizip/..., /vsicurl/...) has no folder to write in: its ID image goes
// beside the reports, named after the virtual file's own name.
std::string id_image_output(const RunParams& p, const std::string& named);

// The files of the ID image that id_mode 1 writes (an IDRISI one's ".doc" and
// ".img"), each with the message its writer prints when the file can not be
// created (a format with one %s, the name).
struct IdImageFile {
  std::string name;
  const char* open_message;
};
std::vector<IdImageFile> id_image_files(const RunParams& p, const std::string& named);

// Ends the run (before anything is read) when --id-image is given to a run
// that writes no ID image, or when id_mode 1 would write the ID image over
// the landscape's own file (a landscape named land.ID, say) or one of the
// run's reports.
void check_id_image_target(const RunParams& p, const std::string& named);

// The ASCII and raw binary ID image writers (width 1 or 2 bytes).
void write_ascii_id_image(const IdImageTarget& t, const std::string& id_name,
                          const std::vector<PatchId>& id_map);
void write_raw_id_image(const IdImageTarget& t, const std::string& id_name,
                        const std::vector<PatchId>& id_map, int width);

}  // namespace zelmora
