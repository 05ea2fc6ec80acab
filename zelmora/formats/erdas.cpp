#include "zelmora/formats/erdas.h"

namespace zelmora {

void erdas_read_size(RunState&) {}
void erdas_read(RunState&, const std::string&, std::vector<Cell>&) {}
void erdas_write(RunState&, const std::string&, const std::vector<Cell>&, int) {}

}  // namespace zelmora
