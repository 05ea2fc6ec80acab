/*
 * Turns the text of a class-names file into the name list of ClassTables and looks names up in it.
 * read_class_names takes the file whole, splits each line with class_name_line, turns the code
 * field into a number and stores the name through set_class_name. Names are kept by position in
 * patchtype, not by code, so a lookup must use the same patchtype order as the read.
 */
#include "zelmora/support/class_names.h"

#include <cstdio>
#include <new>
#include <optional>

#include "zelmora/support/fatal.h"
#include "zelmora/support/field_lines.h"

namespace zelmora {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

}  // namespace

std::optional<ClassNameLine> class_name_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_separator(line[i])) ++i;
  const std::size_t code = i;
  while (i < line.size() && !is_separator(line[i])) ++i;
  ClassNameLine l;
  // Both fields are views into line, so they hold only while the caller's text does.
  l.code = line.substr(code, i - code);
  while (i < line.size() && is_separator(line[i])) ++i;
  if (i >= line.size()) return std::nullopt;  // a code without a name names nothing
  if (line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    std::string_view name =
        line.substr(i + 1, close == std::string_view::npos ? line.npos : close - i - 1);
    // Without its closing quote the name runs to the line's end.
    if (close == std::string_view::npos)
      while (!name.empty() && is_separator(name.back())) name.remove_suffix(1);
    l.name = name;
    return l;
  }
  const std::size_t name = i;
  while (i < line.size() && !is_separator(line[i])) ++i;
  l.name = line.substr(name, i - name);
  return l;
}

void read_class_names(std::FILE* out, const std::string& path,
                      const std::vector<std::int16_t>& patchtype, ClassTables& tables) {
  std::fprintf(out, "\n ... reading classnames file: %s ... \n\n", path.c_str());
  std::string text;
  const FileRead got = read_whole_file(path, text);
  if (got == FileRead::cannot_open) {
    fail("\nERROR! Can not open file: %s\n\n  exiting .....", path.c_str());
  }
  // fail throws, so a failed read leaves the tables as they were.
  if (got == FileRead::read_failed) {
    fail("\nERROR! Can not read file: %s\n", path.c_str());
  }

  // A last line without its newline counts as well.
  for (const std::string& text_line : all_lines(text)) {
    const auto line = class_name_line(text_line);
    if (!line) continue;
    // A field that starts with no number, such as a heading word, skips the line.
    const auto code = leading_code(line->code);
    if (!code) continue;
    for (std::size_t i = 0; i < patchtype.size(); ++i) {
      if (patchtype[i] == *code)
        set_class_name(tables, static_cast<int>(i), std::string(line->name));
    }
  }
}

// Growing the list leaves empty names in the gap, which class_name treats as missing: storing at
// position 5 of an empty list makes six entries, five of them empty.
void set_class_name(ClassTables& tables, int position, const std::string& text) {
  if (position < 0) return;
  auto& names = tables.name;
  try {
    if (static_cast<std::size_t>(position) >= names.size()) {
      names.resize(static_cast<std::size_t>(position) + 1);
    }
    names[static_cast<std::size_t>(position)] = text;
  } catch (const std::bad_alloc&) {
    fail("\nERROR: could not allocate space for descriptive label\n");
  }
}

// A negative width means no cut. Width counts bytes, so 4 turns Forest into Fore, while NULL is
// returned uncut.
std::string class_name(const ClassTables& tables, bool use_names, int position, int width) {
  const auto& names = tables.name;
  if (!use_names || position < 0 || static_cast<std::size_t>(position) >= names.size() ||
      names[static_cast<std::size_t>(position)].empty()) {
    return "NULL";
  }
  const std::string& n = names[static_cast<std::size_t>(position)];
  return width >= 0 && n.size() > static_cast<std::size_t>(width) ? n.substr(0, width) : n;
}

}  // namespace zelmora
