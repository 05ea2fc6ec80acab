#include "fieldvals/fieldvals.h"

#include <cstring>
#include <new>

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
    if (start < 0 || width < 0) throw Fatal{negative_column};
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

void tally(std::FILE* table, std::vector<Field>& fields) {
  // One space, then a piece of up to piece_length characters and its end.
  char buffer[1 + piece_length + 1];
  buffer[0] = ' ';
  while (std::fgets(buffer + 1, piece_length + 1, table)) {
    // A piece ends at its first NUL byte, as the text it is read as does.
    const std::string_view line(buffer, 1 + std::strlen(buffer + 1));
    for (Field& f : fields) f.add(field_value(line, f.start(), f.width()));
  }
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

int run_fieldvals(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() < 4) return too_few_arguments;
  std::FILE* table = nullptr;
  try {
    std::vector<Field> fields = parse_fields(args);
    table = std::fopen(args[0].c_str(), "r");
    if (!table) return table_unopened;
    tally(table, fields);
    std::fclose(table);
    table = nullptr;
    const std::string lists = format_lists(fields);
    std::fwrite(lists.data(), 1, lists.size(), out);
    std::fflush(out);
    return ok;
  } catch (const Fatal& f) {
    return f.status;
  } catch (const std::bad_alloc&) {
    if (table) std::fclose(table);
    return no_memory;
  }
}

}  // namespace fieldvals
