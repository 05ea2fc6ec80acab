#include "fieldvals/fieldvals.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "common/allocate.h"
#include "common/failure.h"
#include "common/lenient.h"

namespace fieldvals {

void Field::add(std::string_view value) {
  if (seen_.count(value)) return;
  values_.emplace_back(value);
  seen_.insert(values_.back());
}

std::vector<Field> parse_fields(const std::vector<std::string>& args) {
  std::vector<Field> fields;
  for (std::size_t k = 0; 3 * k + 3 < args.size(); ++k) {
    const std::int64_t start = console::lenient_int32(args[3 * k + 2]);
    const std::int64_t width = console::lenient_int32(args[3 * k + 3]);
    if (start < 0 || width < 0)
      throw Fatal{Status::negative_column, "field " + args[3 * k + 1] + ": start column " +
                                               std::to_string(start) + " or width " +
                                               std::to_string(width) + " below 0"};
    fields.emplace_back(args[3 * k + 1], start, width);
  }
  return fields;
}

std::string_view field_value(std::string_view line_with_space, std::int64_t start,
                             std::int64_t width) {
  const auto size = static_cast<std::int64_t>(line_with_space.size());
  if (start >= size) return {};
  return line_with_space.substr(static_cast<std::size_t>(start),
                                static_cast<std::size_t>(std::min(width, size - start)));
}

bool tally(std::FILE* table, std::vector<Field>& fields) {
  // One space, then a piece of up to piece_length characters and its end.
  char buffer[1 + piece_length + 1];
  buffer[0] = ' ';
  while (std::fgets(buffer + 1, piece_length + 1, table)) {
    // A piece ends at its first NUL byte, as the text it is read as does.
    const std::string_view line(buffer, 1 + std::strlen(buffer + 1));
    for (Field& f : fields) f.add(field_value(line, f.start(), f.width()));
  }
  return !std::ferror(table);
}

std::string format_lists(const std::vector<Field>& fields) {
  std::string out;
  for (const Field& f : fields) {
    out += "{ ";
    out += f.name();
    out += ' ';
    for (const std::string& v : f.values()) {
      out += v;
      out += ' ';
    }
    out += "}  ";
  }
  return out;
}

const char kUsage[] =
    "\n"
    "Usage:  fieldvals tableFile fieldName startColumn width"
    " {fieldName startColumn width ...}\n\n"
    "   - prints the distinct values of each field, columns counted from 1\n";

namespace {

void run_or_throw(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() < 4)
    throw Fatal{Status::too_few_arguments,
                "expected a table file and at least one field (name, start column, width), got " +
                    std::to_string(args.size()) + " arguments"};
  std::vector<Field> fields = parse_fields(args);
  std::FILE* table = std::fopen(args[0].c_str(), "r");
  if (!table) {
    const int error = errno;
    throw Fatal{Status::table_unopened,
                args[0] + ": cannot open the table file: " + console::error_text(error)};
  }
  bool read = false;
  int error = 0;
  const bool had_memory = console::allocated([&] {
    errno = 0;
    read = tally(table, fields);
    error = errno;
  });
  std::fclose(table);
  if (!had_memory) throw std::bad_alloc();
  // A read that fails is no end of the table: the lists would be empty.
  if (!read)
    throw Fatal{Status::table_unread, args[0] + ": cannot read the table file: " +
                                          console::error_text(error ? error : EIO)};
  const std::string lists = format_lists(fields);
  std::fwrite(lists.data(), 1, lists.size(), out);
}

}  // namespace

int run_fieldvals(const std::vector<std::string>& args, std::FILE* out) {
  return console::exit_status_of(kProgram, [&] {
    try {
      run_or_throw(args, out);
    } catch (const std::bad_alloc&) {
      throw Fatal{Status::no_memory, "not enough memory for the fields' values"};
    }
  });
}

}  // namespace fieldvals
