/*
 * Asks for the run parameters one question at a time and stores each answer straight into the
 * caller's record. ask_parameters builds a Dialogue, whose run puts the questions in a fixed
 * order; every question goes through ask, which prints the prompt and gets one line from
 * read_line. The order matters: the image type decides whether the size is asked for and which
 * files an ID image needs. A refused answer leads to a message and the question again, so the way
 * out of a retry loop is a good answer or the end of the input.
 */
#include "zelmora/params/dialogue.h"

#include <cstdlib>

#include "zelmora/params/arguments.h"
#include "zelmora/params/parameters.h"
#include "zelmora/support/fatal.h"

namespace zelmora {

namespace {

// Reads a leading decimal integer from text at pos (blanks skipped, optional
// sign) for the size answer, which must hold two numbers; false when no digit
// stands there.
bool leading_integer(const std::string& text, std::size_t& pos, std::int32_t& out) {
  // Works on a copy of the position, so pos and out stay as they were when false is returned.
  std::size_t i = pos;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  // Unsigned arithmetic wraps on a very long number, where signed arithmetic would be undefined.
  std::uint32_t u = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    u = u * 10u + static_cast<std::uint32_t>(text[i++] - '0');
  out = static_cast<std::int32_t>(negative ? 0u - u : u);
  pos = i;
  return true;
}

// Looks at the first character only, so "no" and "Never" both count. An empty answer is not a no,
// which leaves a yes/no switch on.
bool starts_with_no(const std::string& answer) {
  return !answer.empty() && (answer[0] == 'N' || answer[0] == 'n');
}

// Compares the whole answer, unlike starts_with_no, so a file called "nonesuch" can still be
// named.
bool is_none(const std::string& answer) {
  return answer.empty() || answer == "NONE" || answer == "none";
}

// Reports failure to the caller, where must_open in arguments.cpp ends the run, so that the
// question can be put again.
bool can_open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

class Dialogue {
 public:
  explicit Dialogue(const ParameterInput& run) : run_(run), p_(run.params) {}
  void run();

 private:
  void print(const char* text) { std::fputs(text, run_.out); }

  // Shows the prompt and reads the answer, asking again while it is longer
  // than limit.
  std::string ask(const char* prompt, std::size_t limit);
  // The same with the parameter's question and limit.
  std::string ask(int position) {
    return ask(parameter(position).prompt, parameter(position).answer_chars);
  }
  std::string read_line(std::size_t limit, bool& too_long);

  void ask_image_type();
  void ask_size();
  void ask_background();
  void ask_patch_types();
  void ask_weight_file();
  void ask_id_option();
  void ask_class_names();
  void ask_boundary_weight();

  // Both refer to the caller's objects, which must outlive the dialogue. Answers already stored
  // stay in the record if the input ends early.
  const ParameterInput& run_;
  RunParams& p_;
};

// Reads one line without its line end. The line is read to its end even when it is too long;
// otherwise the rest would be taken as the answer to the next question.
std::string Dialogue::read_line(std::size_t limit, bool& too_long) {
  std::string line;
  too_long = false;
  bool any = false;
  for (;;) {
    int c = std::getc(run_.in);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    // Keeps one character more than limit, to leave room for a CR. With limit 3, "abc" and CR fill
    // four places and pass once the CR is dropped, while "abcd" is caught by the size check below.
    if (line.size() <= limit)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  // A bare Enter sets any and gives an empty answer, and so does a last line without a newline
  // give its text. Only an end of input before the first character ends the run.
  if (!any) {
    fail("\nERROR! Standard input ended before all parameters were given\n");
  }
  // An answer typed on a console that ends its lines with CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > limit) too_long = true;
  return line;
}

std::string Dialogue::ask(const char* prompt, std::size_t limit) {
  for (;;) {
    print(prompt);
    // The prompt has no newline of its own to rely on, so a buffered stream could hold it back
    // while the program waits.
    std::fflush(run_.out);
    bool too_long = false;
    std::string answer = read_line(limit, too_long);
    if (!too_long) return answer;
    std::fprintf(run_.out, "\nERROR! Answer longer than %zu characters!", limit);
  }
}

void Dialogue::ask_image_type() {
  for (;;) {
    std::string answer = ask(kDataType);
    const std::int16_t number = integer_value(answer);
    // image_format_of sets data_type, which ask_size's condition and ask_id_option read later.
    if (image_format_of(number, p_.data_type)) return;
    std::fprintf(run_.out, "\nInvalid file type: %d!", number);
  }
}

void Dialogue::ask_size() {
  for (;;) {
    std::string answer = ask(kRows);
    std::size_t pos = 0;
    std::int32_t rows = 0, cols = 0;
    bool ok = leading_integer(answer, pos, rows);
    if (ok) {
      // The two numbers stand apart by blanks and/or commas.
      std::size_t sep = pos;
      while (pos < answer.size() && (answer[pos] == ',' || is_blank(answer[pos]))) ++pos;
      // Requires a separator, so "200-300" is refused and not read as 200 and -300. In "200, 300"
      // pos goes from 3 to 5 before the second number is read.
      ok = pos > sep && leading_integer(answer, pos, cols);
    }
    if (ok) {
      p_.rows = static_cast<std::int16_t>(rows);
      p_.cols = static_cast<std::int16_t>(cols);
      return;
    }
    print("\nERROR! Enter two numbers: the rows, then the columns!");
  }
}

void Dialogue::ask_background() {
  print(parameter(kBackground).preface);
  std::string answer = ask(kBackground);
  p_.background = answer.empty() || starts_with_no(answer) ? 999 : integer_value(answer);
}

void Dialogue::ask_patch_types() {
  std::string answer = ask(kMaxClasses);
  if (is_none(answer)) {
    p_.max_classes_given = false;
  } else {
    p_.max_classes_given = true;
    p_.max_classes = integer_value(answer);
  }
}

void Dialogue::ask_weight_file() {
  for (;;) {
    p_.wt_file = ask(kWtFile);
    // When the answer is none, wt_file still holds it ("NONE", say), so use_weights tells whether
    // there is a file.
    if (is_none(p_.wt_file)) {
      p_.use_weights = false;
      return;
    }
    p_.use_weights = true;
    if (can_open(p_.wt_file)) return;
    std::fprintf(run_.out, "\nERROR! Can not open file: %s!\n", p_.wt_file.c_str());
  }
}

void Dialogue::ask_id_option() {
  for (;;) {
    std::string answer = ask(kIdImage);
    // The choice is held in a byte, as it always was: 257 is choice 1.
    const std::uint8_t number =
        answer.empty() ? 2 : static_cast<std::uint8_t>(integer_value(answer));
    if (number < 1 || number > 3) {
      print("\nInvalid choice!!\n");
      continue;
    }
    // The cast relies on the IdMode values being numbered like the choices offered.
    p_.id_mode = static_cast<IdMode>(number);
    if (p_.id_mode != IdMode::read) return;
    p_.id_image = ask(parameter(kIdImage).follow_up, kMaxNameLength);
    // An IDRISI ID image is named without extension: its two files must open.
    std::vector<std::string> files{p_.id_image};
    if (p_.data_type == ImageFormat::idrisi) files = {p_.id_image + ".doc", p_.id_image + ".img"};
    bool opened = true;
    for (const std::string& f : files) {
      if (!can_open(f)) {
        std::fprintf(run_.out, "\nERROR! Can not open file: %s\n", f.c_str());
        opened = false;
        break;
      }
    }
    // A file that does not open leads back to the choice itself, so the user can still pick
    // another mode.
    if (opened) return;
  }
}

void Dialogue::ask_class_names() {
  for (;;) {
    p_.desc_file = ask(kDescFile);
    if (is_none(p_.desc_file)) {
      p_.use_names = false;
      return;
    }
    p_.use_names = true;
    if (can_open(p_.desc_file)) return;
    std::fprintf(run_.out, "\nERROR! Can not open file: %s\n", p_.desc_file.c_str());
  }
}

void Dialogue::ask_boundary_weight() {
  for (;;) {
    std::string answer = ask(kBoundWght);
    p_.bound_wght = answer.empty() ? 0.0f : decimal_value(answer);
    if (p_.bound_wght >= 0.0f && p_.bound_wght <= 1.0f) return;
    print("\nERROR!  Weight must a value between 0 and 1!");
  }
}

void Dialogue::run() {
  p_.in_image = ask(kInImage);
  p_.out_file = ask(kOutFile);
  p_.cellsize = decimal_value(ask(kCellsize));
  p_.edge_dist = decimal_value(ask(kEdgeDist));
  ask_image_type();
  if (sized_by_caller(p_.data_type)) ask_size();
  ask_background();
  ask_patch_types();
  ask_weight_file();
  ask_id_option();
  ask_class_names();
  ask_boundary_weight();

  p_.diag_on = !starts_with_no(ask(kDiags));
  std::string prox = ask(kProxDist);
  if (prox.empty() || prox == "NONE") {
    p_.prox_on = false;
  } else {
    p_.prox_on = true;
    p_.prox_dist = decimal_value(prox);
  }
  p_.nn_on = !starts_with_no(ask(kNndist));
  p_.patch_out = !starts_with_no(ask(kPatchStats));
  p_.class_out = !starts_with_no(ask(kClassStats));
}

}  // namespace

void ask_parameters(const ParameterInput& run) {
  Dialogue dialogue(run);
  dialogue.run();
  std::fflush(run.out);
}

}  // namespace zelmora
