// A plain reader of CSV lines for the targets that check what the CSV
// writer wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The fields of one CSV line (without its "\r\n"); false when a quote is
// not closed or stray text follows a closing quote.
inline bool split_csv(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != ',') return false;
    } else {
      while (i < line.size() && line[i] != ',') {
        if (line[i] == '"' || line[i] == '\r' || line[i] == '\n') return false;
        field += line[i++];
      }
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

// The records of a CSV table whose lines end in "\r\n" (a quoted field may
// hold line ends of its own); false when a record is malformed or the text
// does not end a record.
inline bool split_csv_table(std::string_view text, std::vector<std::vector<std::string>>& rows) {
  rows.clear();
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (quoted || text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') continue;
    rows.emplace_back();
    if (!split_csv(text.substr(start, i - start), rows.back())) return false;
    start = i + 2;
    ++i;
  }
  return !quoted && start == text.size();
}

}  // namespace fuzz
