// The aggregation, connectivity, subdivision and patch-form indices of the
// CSV tables, from the counts and sums the class stage gathers. They take
// plain counts, sums and cell lists, so that the tables and the moving
// window form them alike. An index that has no value for its input (a
// class of one cell has no aggregation) returns an empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelmora {

// The most cell sides n cells can share, each shared side counted once
// (n cells packed as a square, the rest along one side of it).
std::int64_t max_shared_sides(std::int64_t n);

// The fewest cell sides n cells can leave facing other cells.
std::int64_t min_exposed_sides(std::int64_t n);

// like_sides: the sides of the class's cells that face a cell of the same
// class, counted from both cells (cardinal sides only); cells: the class's
// cells. PLADJ (%) = 100 like_sides / (4 cells); empty without cells.
std::optional<double> pladj(std::int64_t like_sides, std::int64_t cells);

// AI (%) = 100 (like_sides / 2) / max_shared_sides(cells); empty when no
// side can be shared (one cell).
std::optional<double> aggregation_index(std::int64_t like_sides, std::int64_t cells);

// The landscape's AI: the mean of the classes' AI weighted by their cells,
// over the classes that have one. like_sides and cells hold one entry per
// class; empty when no class has an AI.
std::optional<double> landscape_aggregation_index(std::span<const std::int64_t> like_sides,
                                                  std::span<const std::int64_t> cells);

// CLUMPY from the class's like sides and cells and the landscape's cells;
// empty when the class cannot be less exposed than it is at its most
// compact (4 cells = min_exposed_sides(cells)) or fills the landscape.
std::optional<double> clumpy(std::int64_t like_sides, std::int64_t cells,
                             std::int64_t landscape_cells);

// COHESION (%) from the sums over patches of s (the patch's sides, PERIM /
// cellsize) and of s sqrt(c) (c its cells) and the landscape's cells;
// empty for a landscape of one cell or without patches.
std::optional<double> cohesion(std::int64_t sides, double sides_root_cells,
                               std::int64_t landscape_cells);

// From the sum over patches of their squared areas (m^2 squared) and the
// landscape's area A (m^2): MESH (ha) = sum / A / 10000, DIVISION = 1 - sum
// / A^2, SPLIT = A^2 / sum. Empty when A (or, for SPLIT, the sum) is 0.
std::optional<double> effective_mesh(double area_squares, double total_area);
std::optional<double> division(double area_squares, double total_area);
std::optional<double> splitting_index(double area_squares, double total_area);

// PARA (m per m^2) of a patch: its perimeter (m) over its area (m^2);
// empty for an area of 0.
std::optional<double> perimeter_area_ratio(double perimeter, double area);

// A patch's cells, as columns xs and rows ys of equal length (at least one
// cell), in any order.
//
// GYRATE (m): the mean distance of the cells' centres from their centroid,
// times the cell size; 0 for one cell.
double radius_of_gyration(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                          double cellsize);

// CONTIG: ((sum over the cells r of t_r) / c - 1) / 12, t_r weighing the
// 3 x 3 block around r: 1 for r, 2 for each side neighbour and 1 for each
// corner neighbour among the given cells (the patch); 0 for one cell.
double contiguity(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys);

// CIRCLE: 1 - c / (pi R^2), R the radius (in cells) of the smallest circle
// holding every corner of the given cells and c the patch's cells. The
// given cells may be only the patch's edge cells: the inner cells' corners
// lie within theirs. 1 - 2/pi for one cell.
double related_circumscribing_circle(std::span<const std::int16_t> xs,
                                     std::span<const std::int16_t> ys, std::int64_t cells);

// The radius (in cells) of the smallest circle holding every corner of the
// given cells (Welzl's algorithm over the corners' convex hull).
double corner_circle_radius(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys);

// GYRATE (m), CONTIG and CIRCLE of a patch from all its cells, in one pass
// over them: the same figures as the three functions above.
struct PatchForm {
  double gyrate = 0.0;
  double contig = 0.0;
  double circle = 0.0;
};
// The working lists of patch_form, kept between patches so that a class of
// many small patches allocates nothing per patch.
struct PatchFormScratch {
  struct Point {
    double x, y;
  };
  struct Lattice {
    std::int64_t x, y;
  };
  struct Span {
    int left, right;
  };
  // The corner circle's radius of a small patch, by its row spans relative
  // to its box (keys 0: none yet).
  struct CircleEntry {
    std::uint64_t key, key_more;
    double radius;
  };
  std::vector<std::uint8_t> in;     // a bitmap of the patch's box, all zero between patches
  std::vector<std::uint64_t> bits;  // the same a bit a cell, all zero between patches
  std::vector<Span> spans;          // each cell row's outermost cells
  std::vector<CircleEntry> circles;
  std::vector<std::int64_t> keys;
  std::vector<Lattice> candidates, hull;
  std::vector<Point> points;
};
PatchForm patch_form(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                     double cellsize, PatchFormScratch& scratch);
PatchForm patch_form(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                     double cellsize);
// The landscape's codes around a patch (rows x cols, row-major) and the
// patch's class.
struct CodeGrid {
  const std::int16_t* codes;
  int rows;
  int cols;
  int code;
};
// GYRATE and CIRCLE as patch_form (CONTIG left 0), and the corner pairs of
// the class's cells among the patch's cells and their neighbours in the
// grid, each pair once: with diagonal neighbours every corner neighbour of
// the class is a cell of the patch, and CONTIG is contiguity_of_pairs.
PatchForm patch_gyrate_circle(std::span<const std::int16_t> xs, std::span<const std::int16_t> ys,
                              double cellsize, const CodeGrid& grid, std::int64_t& corner_pairs,
                              PatchFormScratch& scratch);
// CONTIG of a patch of the given cells from its pairs of side neighbours
// and of corner neighbours, each unordered pair once: t_r summed over the
// cells is cells + 4 side_pairs + 2 corner_pairs.
double contiguity_of_pairs(std::int64_t cells, std::int64_t side_pairs, std::int64_t corner_pairs);

// The median of the values, the mean of the middle two for an even count;
// empty without values.
std::optional<double> median(std::span<const double> values);

}  // namespace zelmora
