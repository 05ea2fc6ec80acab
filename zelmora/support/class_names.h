// The class-name table and the class-names file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelmora/support/class_tables.h"

namespace zelmora {

// A line of the class-names file: the code field, then the name: the next
// field (it ends at a blank or a comma; the rest of the line is ignored), or,
// when that field starts with a double quote, the text up to the next double
// quote, blanks and commas included ("Open Water"; to the line's end when no
// quote closes it). Nothing when the line holds no name.
struct ClassNameLine {
  std::string_view code;
  std::string_view name;
};
std::optional<ClassNameLine> class_name_line(std::string_view line);

// Reads the class-names file: a code and a name per line, the last line
// counting without its newline too; names of codes that are no class of the
// image are ignored, a later line wins.
void read_class_names(std::FILE* out, const std::string& path,
                      const std::vector<std::int16_t>& patchtype, ClassTables& tables);
// Stores text as the name of the class at position in patchtype.
void set_class_name(ClassTables& tables, int position, const std::string& text);
// The class's name cut to width characters; "NULL" when there is none (or
// without use_names).
std::string class_name(const ClassTables& tables, bool use_names, int position, int width);

}  // namespace zelmora
