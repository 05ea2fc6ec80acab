/*
 * Checks on parameters and paths, and the closing output steps, shared by renderers around their
 * painting. A step that fails calls fail with the exit status its caller passed in, so control
 * comes back only when the step has succeeded. Checking the paths and sizes first matters, since
 * write_picture goes on to create the output.
 */
#include "paint/steps.h"

#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "common/png.h"
#include "paint/fatal.h"
#include "paint/stream.h"

namespace paint {

void need_field(bool ok, console::ExitStatus status, const char* field) {
  if (!ok) fail(status, std::string("parameter stream: no valid ") + field);
}

ColourInts read_colour(console::ParamStream& in, console::ExitStatus status,
                       const std::string& colour, const std::string& source) {
  ColourInts c;
  // Each component must parse, but its range is not checked here: 300 is accepted, and low_bytes
  // later keeps 44 (300 - 256).
  if (!(in.i32(c.r) && in.i32(c.g) && in.i32(c.b)))
    fail(status, source + ": no valid red, green and blue for " + colour);
  return c;
}

std::int64_t need_size(console::ParamStream& in, std::FILE* stream, console::ExitStatus status,
                       console::ExitStatus bad_stream, const char* field) {
  std::int64_t v;
  if (in.i64(v)) return v;
  // A stream that has ended or broken ends the run with bad_stream; text that is there but does
  // not parse falls through to status.
  if (std::feof(stream) || std::ferror(stream)) need_field(false, bad_stream, field);
  fail(status, std::string("parameter stream: ") + field + " is no number");
}

void refuse_bad_size(long rows, long cols, const std::string& picture_path,
                     console::ExitStatus status) {
  if (rows <= 0) fail(status, "rows " + std::to_string(rows) + ": must be 1 or more");
  if (cols <= 0) fail(status, "columns " + std::to_string(cols) + ": must be 1 or more");
  if (console::png_name(picture_path) &&
      (rows > console::png_max_side || cols > console::png_max_side))
    fail(status, "a PNG picture holds at most 2147483647 rows and columns: " + picture_path);
}

void refuse_input_as_output(const std::string& input, const std::string& picture_path,
                            console::ExitStatus status) {
  if (console::same_file(input, picture_path))
    fail(status, input + " is both an input and the picture");
}

void flush_output(std::FILE* out, console::ExitStatus status) {
  // The stream's error flag stays set after an earlier failed write, even when this last flush
  // succeeds, so both are tested.
  if (std::fflush(out) != 0 || std::ferror(out))
    fail(status, std::string("cannot write standard output: ") + std::strerror(errno));
}

void write_picture(const Picture& picture, const std::string& path, char separator,
                   console::ExitStatus cannot_create, console::ExitStatus write_failed) {
  write_whole_picture(path, picture.rows(), picture.cols(), separator, picture.rgb(), cannot_create,
                      write_failed);
}

}  // namespace paint
