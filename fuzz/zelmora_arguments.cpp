// zelmora's command line: the options (wherever they stand), then the positional
// arguments with their conversions and checks. Arguments are the fuzzer's
// bytes split at line ends; with no positional argument the dialogue reads
// an empty standard input.
#include <vector>

#include "fuzz/zelmora_load.h"
#include "zelmora/params/arguments.h"
#include "zelmora/params/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"zelmora"};
  std::string word;
  for (char c : fuzz::bytes_of(data, size)) {
    if (c == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  fuzz::TextStream in("");
  fuzz::QuietRun q;
  q.run.in = in.get();
  try {
    std::string err;
    const int first = zelmora::parse_options(q.run.options, argc, argv.data(), err);
    if (first < 0 || q.run.options.help) return 0;
    std::vector<char*> positional{argv[0]};
    positional.insert(positional.end(), argv.begin() + first, argv.begin() + argc);
    zelmora::parse_arguments(zelmora::parameter_input(q.run), static_cast<int>(positional.size()),
                             positional.data());
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
