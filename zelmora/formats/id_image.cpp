/*
 * Names, checks, writes and reads the image of patch IDs that goes with a landscape, in the
 * landscape's own format. The target check, the list of files and the writer take the name from
 * the same function, so they agree on what is written. The writer picks the cell width of a raw
 * image from the largest ID, and the reader finds that width again from the file's size, or for
 * ASCII from the numbers themselves. IDs too wide for a landscape cell go straight into the ID
 * map; outside GDAL the others pass through the landscape readers, whose background recoding is
 * then undone.
 */
#include "zelmora/formats/id_image.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include "zelmora/formats/ascii_raw.h"
#include "zelmora/formats/erdas.h"
#include "zelmora/formats/file_io.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/idrisi.h"
#include "zelmora/formats/image_io.h"
#include "zelmora/formats/svf.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
#include "zelmora/support/executor.h"

namespace zelmora {

// Only the file name is searched for its dot, from its first character that is not one: in
// "data.v2/.land.tif" the search starts at the "l" and stops before ".tif", giving
// "data.v2/.land.ID". A name of dots alone leaves dot at npos, so substr keeps the whole path.
std::string id_image_name(const std::string& in_image) {
  const std::size_t slash = in_image.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t stem = in_image.find_first_not_of('.', name);
  const std::size_t dot = stem == std::string::npos ? stem : in_image.find('.', stem);
  return in_image.substr(0, dot) + ".ID";
}

// An explicit name is returned untouched, with no extension added. For "/vsizip/a.zip/land.tif"
// and reports at "out/run", in becomes "out/land.tif", and the GDAL naming then gives
// "out/land.ID.tif".
std::string id_image_output(const RunParams& p, const std::string& named) {
  if (!named.empty()) return named;
  std::string in = p.in_image;
  if (in.starts_with("/vsi")) {
    // Trailing slashes go first, else the part after the last slash would be empty and the ID
    // image would have no name of its own.
    const std::size_t end = in.find_last_not_of('/');
    in.resize(end == std::string::npos ? 0 : end + 1);
    const std::size_t slash = in.rfind('/');
    // Without a slash in out_file the reports lie in the working directory, and so does the ID
    // image.
    const std::size_t folder = p.out_file.rfind('/');
    in = (folder == std::string::npos ? std::string() : p.out_file.substr(0, folder + 1)) +
         in.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  return p.data_type == ImageFormat::gdal ? gdal_id_image_name(in) : id_image_name(in);
}

namespace {

// The intake rule recodes B and -B, but in an ID image they are patch IDs
// (patch B, say): give them back their values. INTERIOR_BG and EXTERIOR_BG
// can stand nowhere else, since the intake refuses them as cell values.
// Reads an ID image with a landscape reader (read, on a landscape of the
// run's size) into ids; the reader's findings are the ID image's, not the
// landscape's, and go.
template <typename Read>
void read_ids(const RunParams& p, Read&& read, std::vector<Cell>& ids) {
  Landscape l;
  l.rows = p.rows;
  l.cols = p.cols;
  // The vector is moved in and out again, so its cells are not copied here; between the two moves
  // ids must not be used.
  l.codes = std::move(ids);
  read(l);
  ids = std::move(l.codes);
}

// Needed only for cells that came through a landscape reader. IDs read at 32 bits or scanned from
// ASCII text never met the intake rule and skip this.
void restore_background_ids(const RunParams& p, std::vector<Cell>& ids) {
  const Cell b = p.background;
  for (Cell& id : ids) {
    if (id == INTERIOR_BG)
      id = b;
    else if (id == EXTERIOR_BG)
      id = static_cast<Cell>(-b);
  }
}

// A raw ID image of four bytes a cell: the IDs of a run with more than
// 32,767 patches, little-endian, read as they are.
void read_raw_ids32(const std::string& path, std::vector<PatchId>& ids) {
  ByteReader in;
  if (!in.open(path)) fail("\nERROR! Can not open file: %s\n", path.c_str());
  // A megabyte at a time.
  constexpr std::size_t kBatch = std::size_t{1} << 18;
  // ids must already have the landscape's size: it sets how much is read. The buffer is no larger
  // than the image needs, and an empty ids reads nothing.
  std::vector<std::uint8_t> bytes(std::min(ids.size(), kBatch) * 4);
  for (std::size_t first = 0; first < ids.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, ids.size() - first);
    const std::size_t got = in.read(bytes.data(), n * 4);
    // got / 4 counts the whole cells of a short batch, so the position reported is that of the
    // first cell the file could not fill.
    if (got < n * 4)
      short_image_error(in, path, static_cast<std::int64_t>(first + got / 4),
                        static_cast<std::int64_t>(ids.size()));
    const std::uint8_t* b = bytes.data();
    // Each byte is widened to unsigned before its shift, since a top byte of 128 or more shifted
    // by 24 would overflow a signed int. The bytes 01 80 00 00 give 0x8001, the ID 32769.
    for (std::size_t i = 0; i < n; ++i, b += 4)
      ids[first + i] =
          static_cast<PatchId>(static_cast<std::uint32_t>(b[0]) | (std::uint32_t{b[1]} << 8) |
                               (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
  }
}

// The numbers of an ASCII ID image, told apart by white space, at their full
// width (a run with more than 32,767 patches writes IDs beyond 16 bits).
// wide is set when one of them lies outside the 16-bit range. A file that
// cannot be opened is left to the reader's own message (opened false).
struct AsciiIds {
  bool opened = false;
  // Counts every number in the file, also those beyond the landscape's cells, so that a file too
  // long is noticed; values stops at the cell count.
  std::int64_t numbers = 0;
  bool wide = false;
  std::vector<PatchId> values;
};

// Collects the numbers in one pass, character by character, without judging their count; the
// caller compares it with the landscape.
AsciiIds scan_ascii_ids(const std::string& path, std::size_t cells) {
  AsciiIds r;
  ByteReader in;
  if (!in.open(path)) return r;
  r.opened = true;
  bool in_number = false;
  bool negative = false;
  bool digits_only = true;
  std::int64_t v = 0;
  auto end_number = [&]() {
    if (!in_number) return;
    const std::int64_t value = negative ? -v : v;
    // A token with any other character in it, such as 1e5, counts as a number but can not set
    // wide. "-40000" has negative set and v at 40000, so its value of -40000 does.
    if (digits_only && (value < -32768 || value > 32767)) r.wide = true;
    // The cap keeps a file with far too many numbers from taking more memory than the landscape's
    // own cells need.
    if (r.values.size() < cells)
      r.values.push_back(
          static_cast<PatchId>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)));
  };
  for (int c = in.get(); c >= 0; c = in.get()) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if (blank) {
      // Must come before in_number is cleared, since end_number does nothing outside a number.
      // That same test lets runs of blanks pass without adding values.
      end_number();
      in_number = false;
      continue;
    }
    if (!in_number) {
      ++r.numbers;
      in_number = true;
      negative = c == '-';
      digits_only = c == '-' || c == '+' || (c >= '0' && c <= '9');
      v = c >= '0' && c <= '9' ? c - '0' : 0;
      continue;
    }
    if (c >= '0' && c <= '9') {
      // Digits stop counting once v reaches 2^40, so a very long number can not overflow 64 bits.
      // By then it is far outside 32 bits and is clamped when stored.
      if (v < (std::int64_t{1} << 40)) v = v * 10 + (c - '0');
    } else {
      digits_only = false;
    }
  }
  // Closes a last number that has no white space after it; without this it would be counted but
  // have no value.
  end_number();
  // A negative character ends the loop for a read error as well as for the end of the file, so the
  // two are told apart here.
  if (in.error() != 0) read_error(path, in.error());
  return r;
}

}  // namespace

// id_map must come in with one element per landscape cell: the 32-bit raw reader takes its length
// from it, and the final copy writes into it without resizing.
void read_id_image(const RunParams& p, std::FILE* out, std::vector<PatchId>& id_map) {
  if (p.data_type == ImageFormat::gdal) {
    gdal_read_ids(p, p.id_image, id_map);
    return;
  }
  // Multiplied in the wide type, since a landscape of 50000 x 50000 cells already exceeds a 32-bit
  // int. Negative sizes count as 0.
  const std::uintmax_t cells = static_cast<std::uintmax_t>(std::max<int>(p.rows, 0)) *
                               static_cast<std::uintmax_t>(std::max<int>(p.cols, 0));
  std::vector<Cell> ids(static_cast<std::size_t>(cells), 0);
  bool read = false;  // ids already hold the file's cells
  if (p.data_type == ImageFormat::raw8 || p.data_type == ImageFormat::raw16) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(p.id_image, ec);
    // A file whose size cannot be told is left to the reader's own message.
    if (!ec) {
      const int width = p.data_type == ImageFormat::raw8 ? 1 : 2;
      // The file's size alone tells the width: for 10000 cells, 40000 bytes are 32-bit IDs, and
      // 20000 are 16-bit ones. The test on cells keeps an empty file for an empty landscape from
      // passing as a wide image, as 4 * 0 equals 0 too.
      if (bytes == 4 * cells && cells > 0) {
        std::fprintf(out, "\nID image %s is 32 bit -- patch IDs exceed 32767", p.id_image.c_str());
        read_raw_ids32(p.id_image, id_map);
        return;
      }
      // Only for raw8, because two bytes a cell is the ordinary width of raw16, which goes to the
      // normal reader below.
      if (p.data_type == ImageFormat::raw8 && bytes == 2 * cells && cells > 0) {
        std::fprintf(out, "\nID image %s is 16 bit -- patch IDs exceed 255", p.id_image.c_str());
        read_ids(
            p, [&](Landscape& l) { read_raw(p, p.id_image, 2, out, l); }, ids);
        // Skips both the normal read and the 8-bit sign step further down, which would turn a
        // negative 16-bit value into a wrong one.
        read = true;
      } else if (bytes != cells * width) {
        fail(
            "\nERROR! ID image %s holds %ju bytes, but the %d x %d cells of the"
            "\n  landscape take %ju\n",
            p.id_image.c_str(), bytes, p.rows, p.cols, cells * width);
      }
    }
  }
  if (p.data_type == ImageFormat::ascii) {
    // The scan comes first because the landscape reader's cells can not hold wide IDs. When all
    // numbers fit 16 bits the scanned values are dropped and that reader takes the file again.
    AsciiIds scanned = scan_ascii_ids(p.id_image, static_cast<std::size_t>(cells));
    if (scanned.opened) {
      if (scanned.numbers != static_cast<std::int64_t>(cells))
        fail(
            "\nERROR! ID image %s holds %lld numbers, but the landscape has %d x %d"
            "\n  cells\n",
            p.id_image.c_str(), static_cast<long long>(scanned.numbers), p.rows, p.cols);
      if (scanned.wide) {
        std::fprintf(out, "\nID image %s holds patch IDs beyond 32767", p.id_image.c_str());
        // The count was matched above, so values holds one entry per cell and can replace the map
        // whole.
        id_map = std::move(scanned.values);
        return;
      }
    }
  }
  if (!read)
    read_ids(
        p, [&](Landscape& l) { read_image(p, p.id_image, out, l); }, ids);
  // Goes before the sign step, which must see real values and not marks. With a background of 100,
  // byte 156 is read as -100, becomes EXTERIOR_BG, is restored to -100 here and ends as 156 below.
  restore_background_ids(p, ids);
  // The raw reader takes bytes as signed, but an 8-bit ID image holds the
  // IDs 0 to 255 that the writer put there: 200 must not come back as -56.
  if (p.data_type == ImageFormat::raw8 && !read)
    for (Cell& id : ids)
      if (id < 0) id = static_cast<Cell>(id + 256);
  std::copy(ids.begin(), ids.end(), id_map.begin());
}

void check_id_capacity(const RunParams& p, std::int32_t total_patches) {
  if (p.id_mode != IdMode::write) return;
  // A null format means one that can take larger IDs, so it passes with any number of patches. For
  // the three named, 32767 patches pass and 32768 end the run.
  const char* format = p.data_type == ImageFormat::svf      ? "SVF"
                       : p.data_type == ImageFormat::erdas  ? "ERDAS"
                       : p.data_type == ImageFormat::idrisi ? "IDRISI"
                                                            : nullptr;
  if (format == nullptr || total_patches <= kMaxId16) return;
  fail(
      "\nERROR! The landscape holds %d patches, but an %s ID image holds patch IDs"
      "\n  up to %d only. Convert the landscape to a GeoTIFF (data_type 7) or a"
      "\n  16-bit raw image (data_type 4) for an ID image, or run without one.\n",
      total_patches, format, kMaxId16);
}

// write_id_image reports each of these names as done, so they must match the names the writers
// create.
std::vector<IdImageFile> id_image_files(const RunParams& p, const std::string& named) {
  const std::string name = id_image_output(p, named);
  switch (p.data_type) {
    case ImageFormat::ascii:
      return {{name, "\nERROR writing file: %s\n"}};
    case ImageFormat::erdas:
      return {{name, "\n\tERROR!! Can not open file: %s"}};
    case ImageFormat::idrisi:
      return {{name + ".doc", "\nERROR creating file: %s\n"},
              {name + ".img", "\nERROR creating file: %s\n"}};
    default:
      return {{name, "\nERROR! Can not open file: %s\n"}};
  }
}

void check_id_image_target(const RunParams& p, const std::string& named) {
  if (!named.empty() && p.id_mode == IdMode::none)
    fail("\nERROR! --id-image %s names an ID image, but id_image 2 writes none\n", named.c_str());
  if (!named.empty() && p.id_mode == IdMode::read)
    fail(
        "\nERROR! --id-image %s names an ID image to write, but id_image %s is one to "
        "read\n",
        named.c_str(), p.id_image.c_str());
  // From here on the run does write an ID image; the checks above had to come first, as they are
  // about runs that do not.
  if (p.id_mode != IdMode::write) return;
  const std::string name = id_image_output(p, named);
  std::vector<std::pair<std::string, std::string>> pairs;  // (written, file it must not replace)
  if (p.data_type == ImageFormat::idrisi) {
    // An IDRISI landscape is named without extension and has two files, so each ID file is
    // compared with its own counterpart.
    for (const char* ext : {".doc", ".img"}) pairs.emplace_back(name + ext, p.in_image + ext);
  } else {
    pairs.emplace_back(name, p.in_image);
  }
  for (const auto& [written, input] : pairs) {
    std::error_code ec;
    // Equal text is caught even when no such file exists yet. equivalent finds the same file under
    // another spelling or link, such as "./land.ID" and "land.ID"; with ec it returns false for a
    // missing file instead of throwing, which is the usual case for a new image.
    if (written == input || std::filesystem::equivalent(written, input, ec))
      fail("\nERROR! The ID image %s would replace the landscape file %s\n", written.c_str(),
           input.c_str());
  }
  for (const char* ext :
       {".patch", ".class", ".land", ".full", ".patch.csv", ".class.csv", ".land.csv"}) {
    // With reports named "run", an ID image called "run.patch" is refused here. Reports are
    // compared whether or not this run writes them all.
    const std::string report = p.out_file + ext;
    std::error_code ec;
    for (const auto& pair : pairs)
      if (pair.first == report || std::filesystem::equivalent(pair.first, report, ec))
        fail("\nERROR! The ID image %s would replace the report %s\n", pair.first.c_str(),
             report.c_str());
  }
}

void write_ascii_id_image(const IdImageTarget& t, const std::string& id_name,
                          const std::vector<PatchId>& id_map) {
  ByteWriter out;
  // The file is opened under the name output_name gives, while messages show id_name, the name the
  // user knows.
  if (!out.open(output_name(t.outputs, id_name)))
    fail("\nERROR writing file: %s\n", id_name.c_str());
  const int rows = std::max<int>(t.params.rows, 0);
  const int cols = std::max<int>(t.params.cols, 0);
  // Batches of rows (about a megabyte of text each) are formatted side by
  // side on the run's threads and written in their order.
  constexpr std::size_t kCellBytes = 12;  // "-2147483648 "
  // 11 characters for the longest 32-bit number and one blank, plus the row's newline. Every row
  // fits this bound, so the formatting below needs no further length checks.
  const std::size_t row_bytes = static_cast<std::size_t>(cols) * kCellBytes + 1;
  // For 1000 columns a row takes up to 12001 bytes, which gives 87 rows a batch. At least one row
  // is taken, however wide it is.
  const int batch_rows =
      static_cast<int>(std::max<std::size_t>(1, (std::size_t{1} << 20) / row_bytes));
  const int batches = (rows + batch_rows - 1) / batch_rows;
  const Executor& executor = t.executor != nullptr ? *t.executor : one_thread();
  // An image without rows has no batches but still asks for one lane; the loop then never runs and
  // the file stays empty.
  const int lanes = executor.lanes(std::max(batches, 1));
  std::vector<std::vector<char>> text(
      static_cast<std::size_t>(lanes),
      std::vector<char>(static_cast<std::size_t>(batch_rows) * row_bytes));
  std::vector<std::size_t> used(static_cast<std::size_t>(lanes), 0);
  for (int r0 = 0; r0 < rows; r0 += batch_rows * lanes) {
    executor.for_blocks(static_cast<std::size_t>(lanes), lanes, [&](std::size_t b) {
      // Blocks share no output: each fills its own text[b] and used[b]. In the last round first
      // can lie past the end: with 200 rows, batches of 87 and 2 lanes, the second round starts at
      // row 174 and lane 1 at 261, so its row loop does not run and it leaves a length of 0.
      const int first = r0 + static_cast<int>(b) * batch_rows;
      const int end = std::min(rows, first + batch_rows);
      char* const start = text[b].data();
      char* at = start;
      for (int r = first; r < end; ++r) {
        const PatchId* cell = id_map.data() + cell_index(cols, r, 0);
        for (int c = 0; c < cols; ++c) {
          at = std::to_chars(at, at + kCellBytes - 1, cell[c]).ptr;
          *at++ = ' ';
        }
        *at++ = '\n';
      }
      used[b] = static_cast<std::size_t>(at - start);
    });
    // Written in lane order after the blocks are done, so the text does not depend on the number
    // of threads.
    for (int b = 0; b < lanes; ++b) {
      out.write(text[static_cast<std::size_t>(b)].data(), used[static_cast<std::size_t>(b)]);
      used[static_cast<std::size_t>(b)] = 0;
    }
  }
  finish_written_file(out, id_name);
}

// Needs rows and cols that are not negative, and an id_map with their product of cells, as
// write_id_image checks before it calls.
void write_raw_id_image(const IdImageTarget& t, const std::string& id_name,
                        const std::vector<PatchId>& id_map, int width) {
  ByteWriter out;
  if (!out.open(output_name(t.outputs, id_name)))
    fail("\nERROR! Can not open file: %s\n", id_name.c_str());
  const std::size_t cells = static_cast<std::size_t>(t.params.rows) * t.params.cols;
  // The IDs become their little-endian cells (cut to width bytes) a few
  // hundred thousand at a time, each batch handed to the writer whole.
  constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
  // Any width but 1 and 4 counts as 2.
  const std::size_t w = width == 1 ? 1 : width == 4 ? 4 : 2;
  std::fprintf(t.out, "\nWriting %d bit binary file ... \n", static_cast<int>(8 * w));
  // Counted in cells, so a batch always ends on a whole one: 1048576, 524288 or 262144 of them for
  // widths 1, 2 and 4.
  const std::size_t batch = kBatchBytes / w;
  std::vector<std::uint8_t> bytes(std::min(cells, batch) * w);
  for (std::size_t first = 0; first < cells; first += batch) {
    const std::size_t n = std::min(batch, cells - first);
    const PatchId* id = id_map.data() + first;
    std::uint8_t* to = bytes.data();
    if (w == 1) {
      for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<std::uint8_t>(id[i]);
    } else if (w == 2) {
      for (std::size_t i = 0; i < n; ++i) {
        // The bytes are laid out by shifts and not copied from memory, so the file is
        // little-endian on any machine: 300 is 0x012C and becomes 2C 01.
        const auto u = static_cast<std::uint16_t>(id[i]);
        to[2 * i] = static_cast<std::uint8_t>(u);
        to[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so the shifts bring in zeros: 70000 is 0x00011170 and becomes 70 11 01 00.
        const auto u = static_cast<std::uint32_t>(id[i]);
        to[4 * i] = static_cast<std::uint8_t>(u);
        to[4 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        to[4 * i + 2] = static_cast<std::uint8_t>(u >> 16);
        to[4 * i + 3] = static_cast<std::uint8_t>(u >> 24);
      }
    }
    out.write(bytes.data(), n * w);
  }
  finish_written_file(out, id_name);
}

void write_id_image(const IdImageTarget& t, const std::string& named,
                    const std::vector<PatchId>& id_map, int largest_id) {
  const ImageFormat type = t.params.data_type;
  const std::string name = id_image_output(t.params, named);
  std::fprintf(t.out, "\nOutput ID file is: %s\n", name.c_str());
  const std::size_t cells = static_cast<std::size_t>(std::max<int>(t.params.rows, 0)) *
                            static_cast<std::size_t>(std::max<int>(t.params.cols, 0));
  // The ASCII and raw writers index the map by rows and cols without looking at its size, so a
  // mismatch has to end the run before any of them starts.
  if (id_map.size() != cells)
    fail("\nERROR! The patch ID map holds %zu cells, not %zu\n", id_map.size(), cells);
  // Refused before the class loop already (check_id_capacity); a guard only.
  if (largest_id > kMaxId16 &&
      (type == ImageFormat::svf || type == ImageFormat::erdas || type == ImageFormat::idrisi))
    fail("\nERROR! Patch IDs up to %d do not fit this format's ID image\n", largest_id);
  // Raw images widen to 32 bits beyond the 16-bit IDs.
  auto widened = [&]() {
    std::fprintf(t.out, "\nOutput ID file will be 32 bit -- patch IDs");
    std::fprintf(t.out, "\nexceed 32767 [limit of a 16 bit image].");
    write_raw_id_image(t, name, id_map, 4);
  };
  switch (type) {
    case ImageFormat::svf:
      write_svf(t, name, id_map);
      break;
    case ImageFormat::ascii:
      write_ascii_id_image(t, name, id_map);
      break;
    case ImageFormat::raw8:
      // The widest case is tested first: 40000 gives 32-bit cells, 300 gives 16-bit ones, and 255
      // still fits a byte. read_id_image recognises each of these by the file's size.
      if (largest_id > kMaxId16) {
        widened();
      } else if (largest_id > 255) {
        std::fprintf(t.out, "\nOutput ID file will be 16 bit -- patch IDs");
        std::fprintf(t.out, "\nexceed 255 [limit of an 8 bit image].");
        write_raw_id_image(t, name, id_map, 2);
      } else {
        write_raw_id_image(t, name, id_map, 1);
      }
      break;
    case ImageFormat::raw16:
      if (largest_id > kMaxId16)
        widened();
      else
        write_raw_id_image(t, name, id_map, 2);
      break;
    case ImageFormat::erdas:
      // The last argument follows the largest ID: 12 passes 1, 200 passes 0 and 300 passes 2.
      erdas_write(t, name, id_map, largest_id <= 15 ? 1 : largest_id <= 255 ? 0 : 2);
      break;
    case ImageFormat::idrisi:
      idrisi_write(t, name, id_map, true, largest_id);
      break;
    case ImageFormat::gdal:
      gdal_write_ids(t, name, id_map);
      break;
  }
  // Written whole under temporary names: each takes its own at the run's end.
  if (t.outputs != nullptr)
    for (const IdImageFile& file : id_image_files(t.params, named)) t.outputs->file_done(file.name);
}

}  // namespace zelmora
