/*
 * Fills and reads the table of class names, which is kept by position in patchtype rather than by
 * class code. read_class_names matches each line's code against patchtype and stores the name
 * through set_class_name, which grows the table on demand; class_name later looks a name up.
 * patchtype has to be filled before the names are read, or no line finds its class.
 */
#include "zelmora/support/class_names.h"

#include <cstdio>
#include <new>

#include "zelmora/support/field_lines.h"

namespace zelmora {

void read_class_names(RunState& run, const std::string& path) {
  std::fprintf(run.out, "\n ... reading classnames file: %s ... \n\n", path.c_str());
  std::string text;
  const FileRead got = read_whole_file(path, text);
  if (got == FileRead::cannot_open) {
    std::fprintf(run.out, "\nERROR! Can not open file: %s\n", path.c_str());
    std::fprintf(run.out, "\n  exiting .....");
    throw Fatal{};
  }
  if (got == FileRead::read_failed) {
    std::fprintf(run.out, "\nERROR! Can not read file: %s\n", path.c_str());
    throw Fatal{};
  }

  const auto& patchtype = run.arrays.patchtype;
  for (const std::string& line : complete_lines(text)) {
    const auto fields = split_fields(line);
    if (fields.size() < 2) continue;  // a code without a name names nothing
    const auto code = leading_code(fields[0]);
    if (!code) continue;
    for (std::size_t i = 0; i < patchtype.size(); ++i) {
      // There is no break, so each position holding the code gets the name. Only the second field
      // is stored: "12 dense forest" names class 12 "dense".
      if (patchtype[i] == *code) set_class_name(run, static_cast<int>(i), std::string(fields[1]));
    }
  }
}

void set_class_name(RunState& run, int position, const std::string& text) {
  if (position < 0) return;
  auto& names = run.tables.name;
  try {
    if (static_cast<std::size_t>(position) >= names.size()) {
      // Positions skipped by the growth hold empty strings, which class_name reports as "NULL".
      names.resize(static_cast<std::size_t>(position) + 1);
    }
    names[static_cast<std::size_t>(position)] = text;
  } catch (const std::bad_alloc&) {
    std::fprintf(run.out, "\nERROR: could not allocate space for descriptive label\n");
    throw Fatal{};
  }
}

std::string class_name(const RunState& run, int position, int width) {
  const auto& names = run.tables.name;
  if (!run.params.use_names || position < 0 || static_cast<std::size_t>(position) >= names.size() ||
      names[static_cast<std::size_t>(position)].empty()) {
    return "NULL";
  }
  const std::string& n = names[static_cast<std::size_t>(position)];
  // A negative width means no cut: "forest" comes back whole for -1 and as "fore" for 4.
  return width >= 0 && n.size() > static_cast<std::size_t>(width) ? n.substr(0, width) : n;
}

}  // namespace zelmora
