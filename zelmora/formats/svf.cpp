#include "zelmora/formats/svf.h"

namespace zelmora {

void svf_read_size(RunState&) {}
void svf_read(RunState&, const std::string&, std::vector<Cell>&) {}
void write_svf(RunState&, const std::string&, const std::vector<Cell>&) {}

}  // namespace zelmora
