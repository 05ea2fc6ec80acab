#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/allocate.h"
#include "common/failure.h"
#include "common/output_file.h"
#include "common/raw_raster.h"
#include "common/standard_flags.h"
#include "common/tiff_signature.h"
#include "standmap/standmap.h"

namespace standmap {

namespace {

// Pixels mapped per block as the rasters are streamed.
constexpr std::size_t block_pixels = std::size_t{1} << 20;

struct Mapping {
  const StandLookup& lookup;
  std::int16_t internal_bg, external_bg;
};

// Reserving first means the resize that follows, to the same size, needs no allocation, so a
// shortage of memory surfaces here with its own status.
template <typename T>
void reserve_or(std::vector<T>& v, std::size_t n, Status status, const char* what) {
  if (!console::try_reserve(v, n))
    throw Fatal{status, std::string("not enough memory for the ") + what};
}

// The landscape file is written while the basedata file is read, so it may
// be neither input: it would be truncated before it is read.
void refuse_input_as_output(const Params& p) {
  for (const std::string* input : {&p.basedata_file, &p.stand_file})
    console::refuse_input_as_output(*input, p.landscape_file, "landscape",
                                    Status::landscape_is_input);
}

// The width is the size of one identifier: 2 x 3 pixels of 4 bytes give 24 bytes.
std::string short_basedata(const Params& p, std::size_t n, std::size_t width) {
  return p.basedata_file + ": shorter than " + std::to_string(n * width) + " bytes (" +
         std::to_string(p.rows) + " x " + std::to_string(p.cols) + " identifiers of " +
         std::to_string(width) + " bytes)";
}

// A basedata file that is a regular file is measured before the stand table
// is made and the landscape file is created.
template <typename Id>
void measure_basedata(std::FILE* in, const Params& p, std::size_t n) {
  struct stat st {};
  if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) < std::uint64_t{n} * sizeof(Id))
    throw Fatal{Status::basedata_short, short_basedata(p, n, sizeof(Id))};
}

// One pass over both files in blocks, so the work is that of reading and
// writing them, whatever the raster's size.
template <typename Id>
Counts convert_streaming(std::FILE* in, const Params& p, std::size_t n, const Mapping& m) {
  const std::size_t block = std::min(n, block_pixels);
  std::vector<std::uint8_t> ids;
  reserve_or(ids, block * sizeof(Id), Status::input_memory, "basedata block");
  ids.resize(block * sizeof(Id));
  std::vector<std::int16_t> classes;
  reserve_or(classes, block, Status::output_memory, "landscape block");
  classes.resize(block);

  // The landscape file is created once the first block is read, so a
  // basedata file that cannot be read (a folder) leaves it untouched.
  console::OutputFile out;
  bool created = false;
  auto create = [&p, &out, &created] {
    created = true;
    if (out.create(p.landscape_file)) return;
    throw Fatal{Status::landscape_unwritten,
                p.landscape_file +
                    ": cannot create the landscape file: " + console::error_text(out.error())};
  };
  if (n == 0) create();
  Counts total;
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = std::min(block_pixels, n - done);
    const std::size_t want = k * sizeof(Id);
    const std::size_t got = std::fread(ids.data(), 1, want, in);
    if (got < want) {
      const int error = errno;
      if (std::ferror(in) != 0)
        throw Fatal{Status::basedata_unread, p.basedata_file + ": cannot read the basedata file: " +
                                                 console::error_text(error)};
      throw Fatal{Status::basedata_short, short_basedata(p, n, sizeof(Id))};
    }
    if (!created) create();
    const Counts c =
        map_pixels<Id>(ids.data(), k, m.lookup, m.internal_bg, m.external_bg, classes.data());
    total.exceeding += c.exceeding;
    total.no_stand += c.no_stand;
    total.zero_id += c.zero_id;
    if (!out.write(classes.data(), k * sizeof(std::int16_t))) break;
    done += k;
  }
  if (out.close() != console::WriteResult::ok)
    throw Fatal{Status::landscape_unwritten,
                p.landscape_file +
                    ": cannot write the landscape file: " + console::error_text(out.error())};
  return total;
}

// The stand data pairs are read and checked and the basedata file opened
// and measured before the stand table is made: its memory follows the data
// file, and a bad input fails before it is filled.
template <typename Id>
Counts convert(const Params& p, std::size_t n) {
  const std::vector<StandPair> pairs = load_stand_pairs(p.stand_file, p.max_stand_id);
  console::warn_if_tiff(program_name<Id>(), p.basedata_file,
                        sizeof(Id) == 2 ? "raw 16-bit identifiers" : "raw 32-bit identifiers",
                        console::kTiffToRawAdvice);
  std::FILE* in = std::fopen(p.basedata_file.c_str(), "rb");
  if (!in) {
    const int error = errno;
    throw Fatal{Status::basedata_unopened,
                p.basedata_file + ": cannot open the basedata file: " + console::error_text(error)};
  }
  try {
    measure_basedata<Id>(in, p, n);
    const StandLookup lookup(pairs, range_of<Id>(p.max_stand_id));
    const Counts c = convert_streaming<Id>(in, p, n, Mapping{lookup, p.internal_bg, p.external_bg});
    std::fclose(in);
    return c;
  } catch (const Fatal&) {
    std::fclose(in);
    throw;
  }
}

template <typename Id>
void run_or_throw(std::FILE* in, std::FILE* out) {
  console::ParamStream stream(in);
  const Params p = read_params(stream);
  print_echo(out, p);
  const std::size_t n = pixel_count(p);
  refuse_input_as_output(p);

  const Counts c = convert<Id>(p, n);

  std::fprintf(out, "---------------\n");
  std::fprintf(out, "Total number of pixels in image: %ld\n", static_cast<long>(n));
  std::fprintf(out, "Number of pixels exceeding stand ID range: %ld\n",
               static_cast<long>(c.exceeding));
  std::fprintf(out, "Number of pixels with no stand in data file: %ld\n",
               static_cast<long>(c.no_stand));
  std::fprintf(out, "Number of pixels with stand ID value of 0: %ld\n",
               static_cast<long>(c.zero_id));
  std::fflush(out);
  std::fprintf(out, "FINISHED");
  std::fflush(out);
}

}  // namespace

// The echo and the counts reach a shared terminal before a failure line.
template <typename Id>
int run_standmap(std::FILE* in, std::FILE* out) {
  return console::exit_status_of(
      program_name<Id>(), [&] { run_or_throw<Id>(in, out); }, out);
}

template <typename Id>
int standmap_main(int argc, const char* const* argv) {
  const char* program = program_name<Id>();
  if (console::standard_flag(argc, argv) == console::StandardFlag::version) {
    console::print_version(stdout, program);
    return console::finish_standard_output(program, 0, Status::stdout_failed);
  }
  if (console::help_requested(argc, argv)) {
    std::printf("\nUsage:  %s < parameterStream\n\n", program);
    std::printf("   - the parameter stream on standard input, white-space separated:\n");
    std::printf("      %s\n", kStreamFields);
    std::printf("   - the stand data file holds pairs of stand ID and class\n");
    return console::finish_standard_output(program, 0, Status::stdout_failed);
  }
  console::prompt_if_terminal(program, kStreamFields);
  return console::finish_standard_output(program, run_standmap<Id>(stdin, stdout),
                                         Status::stdout_failed);
}

// The template bodies live in this file, so main.cpp links against these instantiations. Another
// identifier width would need entries here and in mapping.cpp, as well as a change to the
// static_assert there.
template int run_standmap<std::uint16_t>(std::FILE*, std::FILE*);
template int run_standmap<std::int32_t>(std::FILE*, std::FILE*);
template int standmap_main<std::uint16_t>(int, const char* const*);
template int standmap_main<std::int32_t>(int, const char* const*);

}  // namespace standmap
