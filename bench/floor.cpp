// The floor of the benchmark: read a raw landscape and count its cells per
// class code, the least any analysis of it must do.
//
//   floor FILE BYTES_PER_CELL
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor FILE 1|2\n");
    return 2;
  }
  const int width = std::atoi(argv[2]);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  std::vector<std::int64_t> counts(65536, 0);
  std::vector<unsigned char> buf(1 << 22);
  std::size_t got;
  std::int64_t classes = 0;
  while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    if (width == 1)
      for (std::size_t i = 0; i < got; ++i) ++counts[std::int8_t(buf[i]) & 0xffff];
    else
      for (std::size_t i = 0; i + 1 < got; i += 2) ++counts[buf[i] | (buf[i + 1] << 8)];
  }
  std::fclose(f);
  for (auto n : counts) classes += n > 0;
  std::printf("%lld\n", static_cast<long long>(classes));
  return 0;
}
