// Steps that several renderers take alike, each failure ending the run with
// the status its program gives that step and a line naming the field or file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/param_stream.h"
#include "paint/picture.h"

namespace paint {

// A field of the parameter stream that must be there and parse.
void need_field(bool ok, console::ExitStatus status, const char* field);

// Three integers, red, green and blue, of the named colour, read from the
// named source.
ColourInts read_colour(console::ParamStream& in, console::ExitStatus status,
                       const std::string& colour, const std::string& source = "parameter stream");

// Rows or columns read as "%ld": a number above 0. A field that is no number
// ends the run at once; a number of 0 or below is told by refuse_bad_size once
// the echo block is written.
// A stream that ends there fails with bad_stream instead.
std::int64_t need_size(console::ParamStream& in, std::FILE* stream, console::ExitStatus status,
                       console::ExitStatus bad_stream, const char* field);
void refuse_bad_size(long rows, long cols, const std::string& picture_path,
                     console::ExitStatus status);

// An input named as the picture (the same file, links included) is refused
// before anything is opened for writing.
void refuse_input_as_output(const std::string& input, const std::string& picture_path,
                            console::ExitStatus status);

// Flushes standard output; a failed write ends the run.
void flush_output(std::FILE* out, console::ExitStatus status);

// Creates path and writes the picture with the given header separator.
void write_picture(const Picture& picture, const std::string& path, char separator,
                   console::ExitStatus cannot_create, console::ExitStatus write_failed);

}  // namespace paint
