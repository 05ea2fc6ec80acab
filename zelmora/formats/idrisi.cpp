#include "zelmora/formats/idrisi.h"

namespace zelmora {

void idrisi_read_size(RunState&) {}
void idrisi_read(RunState&, const std::string&, std::vector<Cell>&) {}
void idrisi_read_names(RunState&) {}
void idrisi_write(RunState&, const std::string&, const std::vector<Cell>&, bool, int) {}

}  // namespace zelmora
