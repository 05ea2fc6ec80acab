// The contrast-weight matrix with its code range, and the class-name table.
#pragma once

#include <string>
#include <vector>

namespace zelmora {

struct ClassTables {
  int matrix_min = 0;
  int matrix_max = 0;
  int matrix_size = 0;
  std::vector<float> contrast;    // matrix_size x matrix_size, when use_weights
  std::vector<std::string> name;  // per class position, when use_names
};

}  // namespace zelmora
