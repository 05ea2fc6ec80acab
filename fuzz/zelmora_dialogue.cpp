// The dialogue's answers: every question read from the fuzzer's bytes as
// from standard input.
#include "fuzz/zelmora_load.h"
#include "zelmora/params/dialogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TextStream in(std::string(fuzz::bytes_of(data, size)));
  fuzz::QuietRun q;
  q.run.in = in.get();
  try {
    zelmora::ask_parameters(zelmora::parameter_input(q.run));
  } catch (const zelmora::Fatal&) {
  }
  return 0;
}
