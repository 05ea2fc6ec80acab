// The pattern figures of the CSV tables through the program: hand-worked
// landscapes, and literal versions of every figure (patches labelled anew,
// sides and like adjacencies counted from the grid) on random landscapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace zelmora {
namespace {

using testkit::TempDir;

// A table of --csv: its header and rows, fields by column name.
struct Csv {
  // Column names in file order; the position of a name here is the index of its field in each row.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // Looks a field up by column name. An unknown column fails the test without stopping it and
  // gives "?", so the end iterator is never turned into an index. The row is not checked, so
  // callers assert the row count first or rely on the row existing.
  std::string at(std::size_t row, const std::string& column) const {
    const auto it = std::find(header.begin(), header.end(), column);
    EXPECT_NE(it, header.end()) << column;
    if (it == header.end()) return "?";
    return rows[row][static_cast<std::size_t>(it - header.begin())];
  }
  // An empty field means the figure does not exist for that row and becomes nullopt, which keeps
  // "no value" apart from a value of 0.
  std::optional<double> number(std::size_t row, const std::string& column) const {
    const std::string f = at(row, column);
    if (f.empty()) return std::nullopt;
    return std::stod(f);
  }
};

// The tables hold no quoted field here: no names file, plain image names.
Csv read_table(const std::string& text) {
  Csv t;
  std::size_t from = 0;
  while (from < text.size()) {
    // Lines must end in CR LF. A last line without it fails the expectation and is dropped; the
    // break also keeps end + 2 from being computed from npos.
    const std::size_t end = text.find("\r\n", from);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    std::string line = text.substr(from, end - from), field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields nothing after a trailing comma, so "a,b," would give two fields instead of
    // three. The empty last field is added by hand, as an empty figure is a legal value here.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    if (t.header.empty())
      t.header = fields;
    else
      t.rows.push_back(fields);
    from = end + 2;
  }
  // Each row must be as wide as the header, since at() uses a header position to index the row.
  for (const auto& r : t.rows) EXPECT_EQ(r.size(), t.header.size());
  return t;
}

// Outcome of one run. The three tables stay empty unless the status is 0, so tests check the
// status before they read a row.
struct Tables {
  int status = -1;
  std::string out;
  Csv patch, cls, land;
};

// Runs zelmora --csv on text (ASCII, cell size 30, background 999, no ID
// image) with the diagonal setting, nearest neighbours on and the threads.
Tables run_tables(const std::string& text, bool diag, int threads = 1) {
  TempDir dir;
  // Parsed just for the row and column counts, which the program takes as arguments.
  const testkit::TextGrid g = testkit::parse_grid(text);
  testkit::write_file(dir.file("l.txt"), text + "\n");
  // The order of the arguments is fixed by the program. Input and output names are relative to the
  // temporary directory in which it runs, and the tables are read back from there.
  const testkit::RunResult r = testkit::run(ZELMORA_BIN,
                                            {"--csv",
                                             "--threads",
                                             std::to_string(threads),
                                             "l.txt",
                                             "out",
                                             "30",
                                             "0",
                                             "2",
                                             std::to_string(g.rows),
                                             std::to_string(g.cols),
                                             "999",
                                             "$",
                                             "$",
                                             "2",
                                             "$",
                                             "0",
                                             diag ? "y" : "n",
                                             "$",
                                             "y",
                                             "y",
                                             "y"},
                                            dir.path());
  Tables t;
  t.status = r.status;
  t.out = r.out;
  // A failed run returns its status and output without opening the tables, so the caller can
  // report what the program said.
  if (r.status != 0) return t;
  t.patch = read_table(testkit::read_file(dir.file("out.patch.csv")));
  t.cls = read_table(testkit::read_file(dir.file("out.class.csv")));
  t.land = read_table(testkit::read_file(dir.file("out.land.csv")));
  return t;
}

// Both sides must agree on whether the figure exists before values are compared. The tolerance is
// absolute up to 1 and relative above: 1e-11 for a wanted 0.5, 2.25e-7 for 22500. A failed ASSERT
// leaves this helper alone; the calling test goes on.
void expect_close(std::optional<double> got, std::optional<double> want, const std::string& what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!got) return;
  EXPECT_NEAR(*got, *want, 1e-11 * std::max(1.0, std::fabs(*want))) << what;
}

TEST(PatternTables, HandWorkedLandscapes) {
  // A 3 x 3 block of class 1 in a ring of class 2.
  const Tables block = run_tables(
      "2 2 2 2 2\n"
      "2 1 1 1 2\n"
      "2 1 1 1 2\n"
      "2 1 1 1 2\n"
      "2 2 2 2 2",
      true);
  ASSERT_EQ(block.status, 0) << block.out;
  ASSERT_EQ(block.cls.rows.size(), 2u);
  EXPECT_EQ(block.cls.at(0, "CLASS"), "1");
  // The block has 12 shared sides, 6 across and 6 down, and 9 cells can share no more than 2 * 3 *
  // 2 = 12.
  EXPECT_EQ(block.cls.at(0, "AI"), "100");
  // Like adjacencies are counted from both cells: 24 of the 9 * 4 = 36 cell sides.
  EXPECT_EQ(block.cls.at(0, "PLADJ"), "66.6666666666667");
  // The 73 is a 3 x 3 template summed over the block, with 1 for the cell itself, 2 for a side
  // neighbour and 1 for a corner neighbour: 13 for the centre, 9 for each of the four edge cells,
  // 6 for each of the four corners.
  EXPECT_EQ(block.cls.at(0, "CONTIG_MN"), "0.592592592592593");  // (73 / 9 - 1) / 12
  EXPECT_EQ(block.cls.at(0, "CLUMPY"), "1");
  // The ring: 16 cells sharing 16 sides, of G_max 24.
  expect_close(block.cls.number(1, "AI"), 100.0 * 16 / 24, "ring AI");
  EXPECT_EQ(block.patch.at(0, "CONTIG"), "0.592592592592593");
  // 12 outer sides of 30 m over 9 cells of 900 m2.
  expect_close(block.patch.number(0, "PARA"), 12 * 30.0 / (9 * 900.0), "block PARA");
  // In cell units the circle through the corners of the 3 x 3 square has squared radius 1.5^2 +
  // 1.5^2 = 4.5.
  expect_close(block.patch.number(0, "CIRCLE"), 1 - 9 / (std::numbers::pi * 4.5), "block CIRCLE");
  // MESH of class 1: (8100 m2)^2 / 22500 m2 in ha; the landscape's adds the ring.
  expect_close(block.cls.number(0, "MESH"), 8100.0 * 8100 / 22500 / 10000, "MESH");
  // Gives 1.2132 ha, against 0.2916 ha for class 1 alone; both divide by the whole landscape of
  // 22500 m2.
  expect_close(block.land.number(0, "MESH"), (8100.0 * 8100 + 14400.0 * 14400) / 22500 / 10000,
               "land MESH");
  // An even number of patches takes the mean of the two middle areas.
  EXPECT_EQ(block.land.at(0, "AREA_MD"), "1.125");  // 0.81 and 1.44 ha

  // A checkerboard without diagonals: no like sides, every cell a patch.
  const Tables checker = run_tables(
      "1 2 1 2\n"
      "2 1 2 1\n"
      "1 2 1 2\n"
      "2 1 2 1",
      false);
  ASSERT_EQ(checker.status, 0) << checker.out;
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(checker.cls.at(c, "AI"), "0");
    EXPECT_EQ(checker.cls.at(c, "PLADJ"), "0");
    // No like side while the class fills p = 0.5 of the landscape: (0 - 0.5) / 0.5 = -1, the lower
    // end.
    EXPECT_EQ(checker.cls.at(c, "CLUMPY"), "-1");
    // A lone cell scores just its own 1 in the template, and (1 / 1 - 1) / 12 = 0.
    EXPECT_EQ(checker.cls.at(c, "CONTIG_MN"), "0");
    EXPECT_EQ(checker.cls.at(c, "GYRATE_AM"), "0");
    // Cells that meet at a corner are 0 apart: no distance exists.
    EXPECT_EQ(checker.cls.at(c, "ENN_MD"), "");
  }
  EXPECT_EQ(checker.land.at(0, "AI"), "0");
  // With diagonals joined, each class would be a single patch, so 16 rows show that the "n"
  // setting reached the labelling.
  EXPECT_EQ(checker.patch.rows.size(), 16u);

  // One cell of class 3: no AI, no CLUMPY; its CIRCLE is 1 - 2 / pi.
  const Tables one = run_tables(
      "1 1 1\n"
      "1 3 1\n"
      "1 1 1",
      true);
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_EQ(one.cls.rows.size(), 2u);
  EXPECT_EQ(one.cls.at(1, "CLASS"), "3");
  // A single cell can share no side with its own class, so the largest possible count is 0 and the
  // ratio has no value.
  EXPECT_EQ(one.cls.at(1, "AI"), "");
  EXPECT_EQ(one.cls.at(1, "CLUMPY"), "");
  EXPECT_EQ(one.cls.at(1, "ENN_MD"), "");  // a class of one patch has no neighbour
  EXPECT_EQ(one.patch.at(1, "CIRCLE"), "0.363380227632419");
  EXPECT_EQ(one.patch.at(1, "GYRATE"), "0");
  EXPECT_EQ(one.patch.at(1, "CONTIG"), "0");
  // The landscape's AI weighs the ring's alone.
  EXPECT_EQ(one.land.at(0, "AI"), one.cls.at(0, "AI"));

  // Three cells of class 1 whose nearest neighbours lie 30, 60 and 30 m off.
  const Tables apart = run_tables(
      "1 2 2 1\n"
      "2 2 2 2\n"
      "1 2 2 2",
      true);
  ASSERT_EQ(apart.status, 0) << apart.out;
  // Distances run from edge to edge: one cell lies between the two in the first column, two
  // between those in the first row. The mean would be 40, so 30 tells a median from a mean.
  EXPECT_EQ(apart.cls.at(0, "ENN_MD"), "30");
  EXPECT_EQ(apart.cls.at(0, "AREA_MD"), "0.09");
  EXPECT_EQ(apart.cls.at(1, "ENN_MD"), "");  // one patch

  // A landscape of one cell: no COHESION, and a class filling it has no CLUMPY.
  const Tables single = run_tables("4", true);
  ASSERT_EQ(single.status, 0) << single.out;
  // The formula divides by 1 - 1 / sqrt(cells), which is 0 for one cell.
  EXPECT_EQ(single.cls.at(0, "COHESION"), "");
  EXPECT_EQ(single.cls.at(0, "CLUMPY"), "");
  EXPECT_EQ(single.land.at(0, "COHESION"), "");
  EXPECT_EQ(single.cls.at(0, "DIVISION"), "0");
  EXPECT_EQ(single.cls.at(0, "SPLIT"), "1");
}

// A landscape of classes 1 to 4 in clumps, with interior (999) and exterior
// (-999) background and landscape-border cells (negative codes).
std::string random_landscape(std::mt19937& rng, int rows, int cols) {
  std::vector<int> g(static_cast<std::size_t>(rows * cols));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      int v = 1 + static_cast<int>(rng() % 4);
      // Away from the first row and column the upper neighbour wins 1/3 of the time, the left one
      // 2/3 * 2/3 = 4/9, and the fresh class stays in 2/9. That is what makes clumps.
      if (c > 0 && rng() % 3 != 0) v = g[static_cast<std::size_t>(r * cols + c - 1)];
      if (r > 0 && rng() % 3 == 0) v = g[static_cast<std::size_t>((r - 1) * cols + c)];
      // A copied background or border code is drawn again, so these codes stay scattered and do
      // not spread like the classes.
      if (v < 0 || v == 999) v = 1 + static_cast<int>(rng() % 4);
      const unsigned odd = rng() % 40;
      if (odd == 0) v = 999;
      // Exterior background is placed on the first row or column only, and border cells below on
      // the last row only.
      if (odd == 1 && (r == 0 || c == 0)) v = -999;
      if (odd == 2 && r == rows - 1) v = -(1 + static_cast<int>(rng() % 4));
      g[static_cast<std::size_t>(r * cols + c)] = v;
    }
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c)
      text += std::to_string(g[static_cast<std::size_t>(r * cols + c)]) + " ";
    text += "\n";
  }
  // Drops the last newline, since run_tables adds one and the hand-written landscapes have none.
  text.pop_back();
  return text;
}

struct LiteralPatch {
  int code;
  std::vector<std::pair<int, int>> cells;  // (col, row)
  // Cell sides facing anything but the patch's class, including background, the grid's edge and
  // holes inside the patch.
  std::int64_t sides = 0;
};

// The literal figures of a landscape, from its grid alone.
struct Literal {
  std::vector<LiteralPatch> patches;  // by class, then in scan order
  // class_like counts a shared side twice, once from each cell, and has no entry for a class
  // without like neighbours.
  std::map<int, std::int64_t> class_cells, class_like;
  // Cells with a class; background and the negative border cells are left out.
  std::int64_t z = 0;
};

// Labels patches by flood fill, independently of the program under test. Class counts are taken in
// the outer scan, while cells and sides of a patch are gathered in the fill.
Literal literal_of(const std::string& text, bool diag) {
  const testkit::TextGrid g = testkit::parse_grid(text);
  auto at = [&](int c, int r) { return g.cells[static_cast<std::size_t>(r * g.cols + c)]; };
  auto inside = [&](int c, int r) { return c >= 0 && r >= 0 && c < g.cols && r < g.rows; };
  Literal l;
  // A mark of "already in a patch", not a patch number: -1 is unvisited, 1 is taken.
  std::vector<int> label(g.cells.size(), -1);
  std::map<int, std::vector<LiteralPatch>> by_class;
  // The four side neighbours come first and the corners last; the loops that stop at 4 or 8 depend
  // on this order.
  const int dc[8] = {0, 1, 0, -1, 1, 1, -1, -1}, dr[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const int v = at(c, r);
      if (v < 0 || v == 999) continue;
      l.z += 1;
      l.class_cells[v] += 1;
      for (int d = 0; d < 4; ++d)
        if (inside(c + dc[d], r + dr[d]) && at(c + dc[d], r + dr[d]) == v) l.class_like[v] += 1;
      // Must come after the counts above, or cells reached by an earlier fill would be missing
      // from z, class_cells and class_like.
      if (label[static_cast<std::size_t>(r * g.cols + c)] >= 0) continue;
      LiteralPatch p{v, {}, 0};
      std::vector<std::pair<int, int>> todo{{c, r}};
      label[static_cast<std::size_t>(r * g.cols + c)] = 1;
      while (!todo.empty()) {
        // A copy, not a reference, because pop_back destroys the element.
        const auto [x, y] = todo.back();
        todo.pop_back();
        p.cells.push_back({x, y});
        // Sides are counted over the four side neighbours even when diagonals join patches.
        for (int d = 0; d < 4; ++d)
          if (!inside(x + dc[d], y + dr[d]) || at(x + dc[d], y + dr[d]) != v) p.sides += 1;
        for (int d = 0; d < (diag ? 8 : 4); ++d) {
          const int nx = x + dc[d], ny = y + dr[d];
          if (!inside(nx, ny) || at(nx, ny) != v) continue;
          int& seen = label[static_cast<std::size_t>(ny * g.cols + nx)];
          if (seen >= 0) continue;
          // Marked when pushed, not when popped; otherwise a cell reached from two neighbours
          // would be listed twice and its sides counted twice.
          seen = 1;
          todo.push_back({nx, ny});
        }
      }
      by_class[v].push_back(p);
    }
  // The map yields classes in ascending order and each list keeps the order of discovery, which is
  // the order the patch table is compared in, row by row.
  for (auto& [code, list] : by_class)
    for (auto& p : list) l.patches.push_back(p);
  return l;
}

// Mean distance from the cell centres to their centroid, in metres. Two adjacent cells have
// centres 0.5 from the centroid, giving 15.
double literal_gyrate(const LiteralPatch& p) {
  double mx = 0, my = 0;
  for (const auto& [x, y] : p.cells) mx += x + 0.5, my += y + 0.5;
  mx /= static_cast<double>(p.cells.size());
  my /= static_cast<double>(p.cells.size());
  double sum = 0;
  for (const auto& [x, y] : p.cells) sum += std::hypot(x + 0.5 - mx, y + 0.5 - my);
  return sum / static_cast<double>(p.cells.size()) * 30;
}

double literal_contig(const LiteralPatch& p) {
  // Membership is tested by patch, not by class, so a like cell touching at a corner does not
  // count when diagonals are off.
  const std::set<std::pair<int, int>> in(p.cells.begin(), p.cells.end());
  double t = 0;
  for (const auto& [x, y] : p.cells)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (in.count({x + dx, y + dy})) t += dx == 0 && dy == 0 ? 1 : dx == 0 || dy == 0 ? 2 : 1;
  // The template sum per cell runs from 1 for a lone cell to 13 for one fully surrounded, which
  // this maps to 0 to 1.
  return (t / static_cast<double>(p.cells.size()) - 1) / 12;
}

// The smallest circle over the corners: every circle on two or three hull
// corners tried (the corners of each row's outermost cells hold the hull).
double literal_circle(const LiteralPatch& p) {
  std::map<int, std::pair<int, int>> span;  // per corner row, the outermost corners
  for (const auto& [x, y] : p.cells)
    for (int yy : {y, y + 1}) {
      // A cell touches two corner rows, its top y and bottom y + 1, with corners at x and x + 1.
      auto [it, fresh] = span.insert({yy, {x, x + 1}});
      if (!fresh) it->second = {std::min(it->second.first, x), std::max(it->second.second, x + 1)};
    }
  std::vector<std::pair<double, double>> pts;
  for (const auto& [y, s] : span) pts.push_back({s.first, y}), pts.push_back({s.second, y});
  double best = INFINITY;
  // Takes the squared radius needed to reach the farthest point, so every candidate covers the
  // whole patch and the smallest one can be kept without a separate containment test.
  auto try_centre = [&](double cx, double cy) {
    double r2 = 0;
    for (const auto& [x, y] : pts) r2 = std::max(r2, (x - cx) * (x - cx) + (y - cy) * (y - cy));
    best = std::min(best, r2);
  };
  for (std::size_t i = 0; i < pts.size(); ++i)
    for (std::size_t j = i + 1; j < pts.size(); ++j) {
      try_centre((pts[i].first + pts[j].first) / 2, (pts[i].second + pts[j].second) / 2);
      for (std::size_t k = j + 1; k < pts.size(); ++k) {
        const double ax = pts[i].first, ay = pts[i].second;
        const double bx = pts[j].first - ax, by = pts[j].second - ay;
        const double qx = pts[k].first - ax, qy = pts[k].second - ay;
        // Twice the cross product; 0 means the three points lie on a line and have no
        // circumcircle.
        const double d = 2 * (bx * qy - by * qx);
        if (d == 0) continue;
        const double b2 = bx * bx + by * by, q2 = qx * qx + qy * qy;
        // Circumcentre with point i as origin, then shifted back. For corners (0,0), (1,0), (0,1):
        // d = 2, the centre is (0.5, 0.5) and the squared radius 0.5.
        try_centre(ax + (qy * b2 - by * q2) / d, ay + (bx * q2 - qx * b2) / d);
      }
    }
  // Cells and squared radius are both in cell units, so the cell size cancels out.
  return 1 - static_cast<double>(p.cells.size()) / (std::numbers::pi * best);
}

// The most sides n cells can share: the largest q x q square has 2q(q - 1), and the m cells left
// over add 2m - 1 along one edge or 2m - 2 when they need a second. For n = 7: q = 2, m = 3, so 4
// + 4 = 8.
std::int64_t literal_gmax(std::int64_t n) {
  std::int64_t q = 0;
  while ((q + 1) * (q + 1) <= n) ++q;
  const std::int64_t m = n - q * q;
  return 2 * q * (q - 1) + (m == 0 ? 0 : m <= q ? 2 * m - 1 : 2 * m - 2);
}

// Takes the vector by value because it sorts it. No values gives nullopt, matching an empty field.
std::optional<double> literal_median(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Compares the tables with the literal figures of the landscape.
void expect_literal_figures(const std::string& text, bool diag, const Tables& t,
                            const std::string& what) {
  const Literal l = literal_of(text, diag);
  ASSERT_EQ(t.patch.rows.size(), l.patches.size()) << what;
  const double cell = 900;  // m2
  // Landscape area in m2, the denominator for the class figures as well as the landscape's.
  const double total = static_cast<double>(l.z) * cell;
  // Running totals over patches, kept alike for each class and for the landscape so that one set
  // of formulas serves both.
  struct Sums {
    std::int64_t n = 0, sides = 0, count = 0;
    double root = 0, squares = 0, gyrate = 0, contig = 0, para = 0;
    std::vector<double> areas, near;
  };
  std::map<int, Sums> per_class;
  Sums land;
  for (std::size_t i = 0; i < l.patches.size(); ++i) {
    const LiteralPatch& p = l.patches[i];
    const std::string where = what + " patch " + std::to_string(i);
    // Confirms that row i and patch i belong to the same class before their figures are compared.
    ASSERT_EQ(t.patch.at(i, "CLASS"), std::to_string(p.code)) << where;
    const auto c = static_cast<double>(p.cells.size());
    const double area = c * cell;
    expect_close(t.patch.number(i, "AREA"), area / 10000, where + " AREA");
    const double para = static_cast<double>(p.sides) * 30 / area;
    const double gyrate = literal_gyrate(p), contig = literal_contig(p);
    expect_close(t.patch.number(i, "PARA"), para, where + " PARA");
    expect_close(t.patch.number(i, "GYRATE"), gyrate, where + " GYRATE");
    expect_close(t.patch.number(i, "CONTIG"), contig, where + " CONTIG");
    // The circle search tries every triple of points against all points. A column of 40 cells
    // already has 82 points and 88560 triples, so larger patches are skipped.
    if (p.cells.size() <= 40) {
      expect_close(t.patch.number(i, "CIRCLE"), literal_circle(p), where + " CIRCLE");
    }
    // Read from the patch table, not worked out here; it feeds the ENN_MD medians checked in the
    // class and landscape tables.
    const std::optional<double> near = t.patch.number(i, "NEAR");
    for (Sums* s : {&per_class[p.code], &land}) {
      s->n += static_cast<std::int64_t>(p.cells.size());
      s->sides += p.sides;
      s->count += 1;
      s->root += static_cast<double>(p.sides) * std::sqrt(c);
      s->squares += area * area;
      s->gyrate += c * gyrate;
      s->contig += contig;
      s->para += para;
      s->areas.push_back(area / 10000);
      // Patches with no neighbour, or with one at distance 0, stay out of the median.
      if (near && *near > 0) s->near.push_back(*near);
    }
  }
  // For the 3 x 3 block in 25 cells: sides 12, root 12 * 3 = 36, so 100 * (1 - 1/3) / (1 - 1/5) =
  // 83.33. The root is never 0, as a patch in a finite grid always has outer sides.
  auto cohesion = [&](const Sums& s) -> std::optional<double> {
    if (l.z <= 1) return std::nullopt;
    return 100 * (1 - s.sides / s.root) / (1 - 1 / std::sqrt(static_cast<double>(l.z)));
  };
  // GYRATE_AM is weighted by cells, while CONTIG_MN and PARA_MN count each patch once, so the
  // divisors differ.
  auto check_shared = [&](const Csv& table, std::size_t row, const Sums& s, const std::string& w) {
    expect_close(table.number(row, "COHESION"), cohesion(s), w + " COHESION");
    expect_close(table.number(row, "MESH"), s.squares / total / 10000, w + " MESH");
    expect_close(table.number(row, "DIVISION"), 1 - s.squares / (total * total), w + " DIVISION");
    expect_close(table.number(row, "SPLIT"), total * total / s.squares, w + " SPLIT");
    expect_close(table.number(row, "GYRATE_AM"), s.gyrate / static_cast<double>(s.n),
                 w + " GYRATE_AM");
    const auto np = static_cast<double>(s.count);
    expect_close(table.number(row, "CONTIG_MN"), s.contig / np, w + " CONTIG_MN");
    expect_close(table.number(row, "PARA_MN"), s.para / np, w + " PARA_MN");
    expect_close(table.number(row, "AREA_MD"), literal_median(s.areas), w + " AREA_MD");
    expect_close(table.number(row, "ENN_MD"), literal_median(s.near), w + " ENN_MD");
  };
  ASSERT_EQ(t.cls.rows.size(), per_class.size()) << what;
  std::size_t row = 0;
  double ai_weighted = 0;
  std::int64_t ai_cells = 0, like_all = 0;
  for (const auto& [code, s] : per_class) {
    const std::string w = what + " class " + std::to_string(code);
    ASSERT_EQ(t.cls.at(row, "CLASS"), std::to_string(code)) << w;
    const std::int64_t n = l.class_cells.at(code);
    // count() guards the lookup, as at() would throw for a class without like neighbours.
    const auto g = static_cast<double>(l.class_like.count(code) ? l.class_like.at(code) : 0);
    like_all += static_cast<std::int64_t>(g);
    ASSERT_EQ(s.n, n) << w;
    expect_close(t.cls.number(row, "PLADJ"), 100 * g / (4.0 * static_cast<double>(n)),
                 w + " PLADJ");
    const std::int64_t gmax = literal_gmax(n);
    std::optional<double> ai;
    // g holds each shared side twice and gmax once, hence the half.
    if (gmax > 0) ai = 100 * (g / 2) / static_cast<double>(gmax);
    expect_close(t.cls.number(row, "AI"), ai, w + " AI");
    // A class without AI adds neither value nor weight to the landscape mean.
    if (ai) ai_weighted += static_cast<double>(n) * *ai, ai_cells += n;
    // e_min from G_max: every shared side hides two of the 4n.
    const std::int64_t exposable = 2 * gmax;
    std::optional<double> clumpy;
    const double p = static_cast<double>(n) / static_cast<double>(l.z);
    // A class filling the landscape has p = 1 and would divide by 0; a class of one cell has
    // nothing exposable.
    if (exposable > 0 && n != l.z) {
      const double gg = g / static_cast<double>(exposable);
      // Scaled by p only when the class is rarer than half and less clumped than chance. With p =
      // 0.25, gg = 0.1 gives -0.6 and gg = 0.4 gives 0.2.
      clumpy = gg < p && p < 0.5 ? (gg - p) / p : (gg - p) / (1 - p);
    }
    expect_close(t.cls.number(row, "CLUMPY"), clumpy, w + " CLUMPY");
    check_shared(t.cls, row, s, w);
    ++row;
  }
  const std::string w = what + " landscape";
  expect_close(t.land.number(0, "PLADJ"), 100 * static_cast<double>(like_all) / (4.0 * l.z),
               w + " PLADJ");
  expect_close(t.land.number(0, "AI"),
               ai_cells > 0 ? std::optional<double>(ai_weighted / static_cast<double>(ai_cells))
                            : std::nullopt,
               w + " AI");
  check_shared(t.land, 0, land, w);
}

TEST(PatternTables, MatchTheLiteralFiguresOnRandomLandscapes) {
  // A fixed seed makes each run test the same landscapes, so a reported round can be repeated.
  std::mt19937 rng(2025);
  int compared = 0;
  for (int round = 0; round < 20; ++round) {
    // Small ones, where every case of the formulas comes up, and a few large.
    const int most = round < 16 ? 40 : 160;
    const int rows = 1 + static_cast<int>(rng() % most), cols = 1 + static_cast<int>(rng() % most);
    std::string land = random_landscape(rng, rows, cols);
    // Even rounds join diagonals and odd ones do not, so both settings meet small and large grids.
    const bool diag = round % 2 == 0;
    const Tables t = run_tables(land, diag);
    const std::string what = "round " + std::to_string(round);
    if (t.status != 0) {
      // Only a landscape without a class cell is refused.
      EXPECT_NE(t.out.find("holds no landscape cells"), std::string::npos) << what << t.out;
      continue;
    }
    expect_literal_figures(land, diag, t, what);
    ++compared;
  }
  // Refused landscapes are skipped, so this keeps the test from passing with few or no comparisons
  // made.
  EXPECT_GE(compared, 15);
}

}  // namespace
}  // namespace zelmora
