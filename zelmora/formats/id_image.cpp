#include "zelmora/formats/id_image.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/erdas.h"
#include "zelmora/formats/file_io.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/formats/svf.h"

namespace zelmora {

std::string id_image_name(const std::string& in_image) {
  return in_image.substr(0, in_image.find('.')) + ".ID";
}

namespace {

// The intake rule recodes B and -B, but in an ID image they are patch IDs
// (patch B, say): give them back their values. INTERIOR_BG and EXTERIOR_BG
// can stand nowhere else, since the intake refuses them as cell values.
void restore_background_ids(RunState& run) {
  const Cell b = run.params.background;
  for (Cell& id : run.grid.id_map) {
    if (id == INTERIOR_BG)
      id = b;
    else if (id == EXTERIOR_BG)
      id = static_cast<Cell>(-b);
  }
}

}  // namespace

void read_id_image(RunState& run) {
  const RunParams& p = run.params;
  std::vector<Cell>& id_map = run.grid.id_map;
  if (p.data_type == 3 || p.data_type == 4) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(p.id_image, ec);
    // A file whose size cannot be told is left to the reader's own message.
    if (!ec) {
      const std::uintmax_t cells = static_cast<std::uintmax_t>(std::max<int>(p.rows, 0)) *
                                   static_cast<std::uintmax_t>(std::max<int>(p.cols, 0));
      const int width = p.data_type == 3 ? 1 : 2;
      if (p.data_type == 3 && bytes == 2 * cells && cells > 0) {
        std::fprintf(run.out, "\nID image %s is 16 bit -- patch IDs exceed 255",
                     p.id_image.c_str());
        read_raw(run, p.id_image, 2, id_map);
        restore_background_ids(run);
        return;
      }
      if (bytes != cells * width)
        format_error(run,
                     "\nERROR! ID image %s holds %ju bytes, but the %d x %d cells of the"
                     "\n  landscape take %ju\n",
                     p.id_image.c_str(), bytes, p.rows, p.cols, cells * width);
    }
  }
  if (p.data_type == 2) {
    // Numbers are told apart by white space; a file that cannot be opened is
    // left to the reader's own message.
    ByteReader in;
    if (in.open(p.id_image)) {
      std::int64_t numbers = 0;
      bool in_number = false;
      for (int c = in.get(); c >= 0; c = in.get()) {
        const bool blank =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!blank && !in_number) ++numbers;
        in_number = !blank;
      }
      const std::int64_t cells =
          static_cast<std::int64_t>(std::max<int>(p.rows, 0)) * std::max<int>(p.cols, 0);
      if (numbers != cells)
        format_error(run,
                     "\nERROR! ID image %s holds %lld numbers, but the landscape has %d x %d"
                     "\n  cells\n",
                     p.id_image.c_str(), static_cast<long long>(numbers), p.rows, p.cols);
    }
  }
  read_image(run, p.id_image, id_map);
  restore_background_ids(run);
  // The raw reader takes bytes as signed, but an 8-bit ID image holds the
  // IDs 0 to 255 that the writer put there: 200 must not come back as -56.
  if (p.data_type == 3)
    for (Cell& id : id_map)
      if (id < 0) id = static_cast<Cell>(id + 256);
}

void check_id_image_target(RunState& run) {
  const RunParams& p = run.params;
  if (p.id_mode != 1) return;
  const std::string name = id_image_name(p.in_image);
  std::vector<std::pair<std::string, std::string>> pairs;  // (written, landscape file)
  if (p.data_type == 6) {
    for (const char* ext : {".doc", ".img"}) pairs.emplace_back(name + ext, p.in_image + ext);
  } else {
    pairs.emplace_back(name, p.in_image);
  }
  for (const auto& [written, input] : pairs) {
    std::error_code ec;
    if (written == input || std::filesystem::equivalent(written, input, ec))
      format_error(run, "\nERROR! The ID image %s would replace the landscape file %s\n",
                   written.c_str(), input.c_str());
  }
}

void write_ascii_id_image(RunState& run, const std::string& id_name,
                          const std::vector<Cell>& id_map) {
  ByteWriter out;
  if (!out.open(id_name)) format_error(run, "\nERROR writing file: %s\n", id_name.c_str());
  const int rows = run.params.rows;
  const int cols = run.params.cols;
  const Cell* cell = id_map.data();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      char* text = out.room(8);
      char* end = std::to_chars(text, text + 7, *cell++).ptr;
      *end++ = ' ';
      out.commit(static_cast<std::size_t>(end - text));
    }
    out.put('\n');
  }
  finish_written_file(run, out, id_name);
}

void write_raw_id_image(RunState& run, const std::string& id_name, const std::vector<Cell>& id_map,
                        int width) {
  ByteWriter out;
  if (!out.open(id_name)) format_error(run, "\nERROR! Can not open file: %s\n", id_name.c_str());
  const std::size_t cells = static_cast<std::size_t>(run.params.rows) * run.params.cols;
  if (width == 1) {
    std::fprintf(run.out, "\nWriting 8 bit binary file ... \n");
    for (std::size_t i = 0; i < cells; ++i) out.put(static_cast<std::uint8_t>(id_map[i]));
  } else {
    std::fprintf(run.out, "\nWriting 16 bit binary file ... \n");
    for (std::size_t i = 0; i < cells; ++i) out.put16(id_map[i]);
  }
  finish_written_file(run, out, id_name);
}

void write_id_image(RunState& run, int largest_id) {
  const std::string name = id_image_name(run.params.in_image);
  std::fprintf(run.out, "\nOutput ID file is: %s\n", name.c_str());
  const std::vector<Cell>& id_map = run.grid.id_map;
  const std::size_t cells = static_cast<std::size_t>(std::max<int>(run.params.rows, 0)) *
                            static_cast<std::size_t>(std::max<int>(run.params.cols, 0));
  if (id_map.size() != cells)
    format_error(run, "\nERROR! The patch ID map holds %zu cells, not %zu\n", id_map.size(), cells);
  switch (run.params.data_type) {
    case 1:
      write_svf(run, name, id_map);
      break;
    case 2:
      write_ascii_id_image(run, name, id_map);
      break;
    case 3:
      if (largest_id > 255) {
        std::fprintf(run.out, "\nOutput ID file will be 16 bit -- patch IDs");
        std::fprintf(run.out, "\nexceed 255 [limit of an 8 bit image].");
        write_raw_id_image(run, name, id_map, 2);
      } else {
        write_raw_id_image(run, name, id_map, 1);
      }
      break;
    case 4:
      write_raw_id_image(run, name, id_map, 2);
      break;
    case 5:
      erdas_write(run, name, id_map, largest_id <= 15 ? 1 : largest_id <= 255 ? 0 : 2);
      break;
    case 6:
      idrisi_write(run, name, id_map, true, largest_id);
      break;
    default:
      break;
  }
}

}  // namespace zelmora
