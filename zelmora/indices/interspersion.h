// The interspersion sums behind IJI: how evenly a class's (or the whole
// landscape's) edges are shared among the other classes.
#pragma once

#include <cstdint>
#include <span>

namespace zelmora {

// Sum of q ln q over the entries e > 0 of one class's row of the edge
// matrix, q = e / edge_adj in 32 bits; accumulated in 32 bits.
float class_interspersion_sum(std::span<const std::int32_t> edge_row, float edge_adj);

// The same over every entry of the whole edge matrix, accumulated in 64 bits.
double landscape_interspersion_sum(std::span<const std::int32_t> edge, float edge_adj);

}  // namespace zelmora
