#include "zelmora/indices/landscape_statistics.h"

namespace zelmora {

void write_land_header(std::FILE*) {}
void land_edges(RunState&) {}
void landscape_statistics(RunState&) {}
float rascont(RunState&) { return 0.0f; }

}  // namespace zelmora
