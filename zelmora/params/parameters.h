// The positional parameters of zelmora, declared once: their names and
// order, their lines in the usage text, and the dialogue's questions for
// them. The usage text, --help and the dialogue are printed from this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zelmora {

// The positions of the parameters on the command line (argv[position]).
enum Position {
  kInImage = 1,
  kOutFile,
  kCellsize,
  kEdgeDist,
  kDataType,
  kRows,
  kCols,
  kBackground,
  kMaxClasses,
  kWtFile,
  kIdImage,
  kDescFile,
  kBoundWght,
  kDiags,
  kProxDist,
  kNndist,
  kPatchStats,
  kClassStats,
};

struct Parameter {
  const char* name;
  bool optional;
  // Its description in the usage text after "name:"; continuation lines
  // start with "\n" and the indentation of the text above them.
  const char* usage;
  // What --help adds after the usage text, or null.
  const char* help;
  // The dialogue's question, or null when another parameter's question asks
  // for it too (cols, with rows); printed again when an answer is too long.
  const char* prompt;
  // Printed once before the question, or null.
  const char* preface;
  // A second question the answer may lead to (the name of an ID image to
  // read), or null.
  const char* follow_up;
  // The longest answer the dialogue takes.
  std::size_t answer_chars;
};

// The positional arguments the command line takes at most (in_image to
// class_stats); more are refused.
inline constexpr int kMaxArguments = kClassStats;

// The parameter at position (kInImage to kClassStats).
const Parameter& parameter(int position);

// The usage text: the synopsis, every parameter's description, the note on
// skipped parameters.
std::string parameter_usage();
void print_parameter_usage(std::FILE* out);

// What --help adds after the usage text.
void print_parameter_help(std::FILE* out);

}  // namespace zelmora
