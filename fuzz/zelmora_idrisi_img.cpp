// The IDRISI image file under a well-formed documentation file: the first
// byte picks the data and file type, the next two the size.
#include "fuzz/zelmora_idrisi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const char* const data_types[] = {"byte", "integer"};
  static const char* const file_types[] = {"ascii", "binary", "packed"};
  const int pick = data[0] % 6;
  const std::string base = fuzz::scratch("land");
  fuzz::write_file(base + ".doc", fuzz::idrisi_doc(data_types[pick % 2], file_types[pick / 2],
                                                   1 + data[1] % 32, 1 + data[2] % 32));
  fuzz::write_file(base + ".img", fuzz::bytes_of(data + 3, size - 3));
  fuzz::read_idrisi(base);
  return 0;
}
