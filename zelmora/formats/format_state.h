// What the image readers keep of a file's header for the ID image writer.
#pragma once

namespace zelmora {

struct FormatState {};

}  // namespace zelmora
