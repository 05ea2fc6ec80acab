#include "zelmora/formats/id_image.h"

namespace zelmora {

void write_id_image(RunState&, int) {}

}  // namespace zelmora
