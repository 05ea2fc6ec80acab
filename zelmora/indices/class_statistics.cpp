#include "zelmora/indices/class_statistics.h"

namespace zelmora {

void write_class_header(std::FILE*) {}
void class_statistics(RunState&, int, int) {}
LineFit fit_line(const double*, const double*, std::int32_t) { return {}; }

}  // namespace zelmora
