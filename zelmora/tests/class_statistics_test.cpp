#include "zelmora/indices/class_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmora/tests/stats_fixture.h"

namespace zelmora {
namespace {

using test::after;
using test::contains;
using test::fields;
using testkit::TempDir;

TEST(FitLine, MagnitudesWithTheToleranceRule) {
  struct Case {
    std::vector<double> x, y;
    double b, a;
  } cases[] = {
      {{1, 2, 3}, {5, 7, 9}, 2.0, 3.0},     // y = 2x + 3
      {{1, 2, 3}, {3, 5, 7}, 2.0, 0.0},     // an intercept of 1 is zeroed too
      {{1, 2, 3}, {1, 2, 3}, 0.0, 0.0},     // slope 1 (and intercept 0) give 0
      {{1, 2, 3}, {-5, -7, -9}, 2.0, 3.0},  // magnitudes only
      {{2, 2, 2}, {1, 5, 9}, 0.0, 0.0},     // all x equal: numerator and denominator 0
      {{4}, {7}, 0.0, 0.0},                 // one point
  };
  for (const Case& c : cases) {
    const LineFit f = fit_line(c.x.data(), c.y.data(), static_cast<std::int32_t>(c.x.size()));
    EXPECT_NEAR(f.b, c.b, 1e-12);
    EXPECT_NEAR(f.a, c.a, 1e-12);
  }
}

TEST(ClassReport, FiguresOfASmallLandscape) {
  TempDir dir;
  const auto r = test::run_on(dir, "1 1 2\n1 2 2", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto c1 = fields(r.cls, 1);
  ASSERT_EQ(c1.size(), 40u) << r.cls;
  EXPECT_EQ(c1[1], "1");
  EXPECT_EQ(c1[2], "0.27");    // CA: 3 cells of 900 m2
  EXPECT_EQ(c1[3], "0.54");    // TA
  EXPECT_EQ(c1[4], "50.00");   // %LAND
  EXPECT_EQ(c1[11], "90.0");   // TE: three sides against class 2, none on the image edge
  EXPECT_EQ(c1[17], "1.33");   // LSI: 0.25 (10 boundary + 3 inner sides) / sqrt 6
  EXPECT_EQ(c1[23], "50.00");  // C%LAND: no edge depth, so all of the class is core
  for (int i : {13, 14, 15, 16}) EXPECT_EQ(c1[i], ".") << i;  // no weight file
  EXPECT_TRUE(contains(
      r.full, "\n\nCLASS INDICES\n\nPatch Type:                       1   Class Area (ha):"));
  EXPECT_TRUE(contains(
      r.full, "\nCon-Wght Edge Den (m/ha):        NA   Total Edge Contrast (%):        NA"));
  EXPECT_TRUE(contains(
      r.full, "\nMean Edge Contrast (%):          NA   Area-Wt Mean Edge Con(%):       NA"));
  EXPECT_EQ(r.cls.substr(0, 13), "         LID ");
  EXPECT_TRUE(contains(r.cls, "TYPE          CA          TA  %LAND    LPI    NP"));
  EXPECT_TRUE(contains(r.cls, "        . "));
}

TEST(ClassReport, OnePatchClassHasNoSpreadFractalOrNeighbour) {
  TempDir dir;
  const auto r = test::run_on(dir, "1 1\n1 1", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto c = fields(r.cls, 1);
  ASSERT_EQ(c.size(), 40u);
  EXPECT_EQ(c[9], "0.00");   // PSSD
  EXPECT_EQ(c[10], "0.00");  // PSCV
  EXPECT_EQ(c[20], ".");     // DLFD
  EXPECT_EQ(c[35], ".");     // MNN
  EXPECT_EQ(c[36], ".");
  EXPECT_EQ(c[37], ".");
  EXPECT_EQ(c[38], ".");  // no proximity radius
  EXPECT_TRUE(contains(r.full, "   Double Log Fractal Index:       NA"));
  EXPECT_TRUE(contains(
      r.full, "\nMean NearNeigh Dist(m):        NONE   Near Neighor SD (m):            NA"));
  EXPECT_TRUE(contains(
      r.full, "\nNearest Neighbor CV (%):         NA   Mean Prox Index:                NA"));
}

TEST(ClassReport, EqualPerimetersGiveNoDoubleLogFractal) {
  TempDir dir;
  const auto r = test::run_on(dir, "1 0 1 0 1", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto c1 = fields(r.cls, 2);  // class 1: three single cells
  EXPECT_EQ(c1[1], "1");
  EXPECT_EQ(c1[6], "3");
  EXPECT_EQ(c1[20], ".");
  EXPECT_EQ(c1[35], "30.00");  // each 30 m from the next
}

TEST(ClassReport, ClassesWithoutCoreAreaShowZeros) {
  TempDir dir;
  // An edge depth of 90 m (3 cells) leaves no core in 3-cell-wide patches.
  const auto r = test::run_on(dir, "1 1 1 2 2 2\n1 1 1 2 2 2\n1 1 1 2 2 2\n1 1 1 2 2 2", "90");
  ASSERT_EQ(r.status, 0) << r.out;
  for (int line : {1, 2}) {
    const auto c = fields(r.cls, line);
    ASSERT_EQ(c.size(), 40u);
    for (int i = 23; i <= 34; ++i)
      EXPECT_EQ(std::stod(c[i]), 0.0) << "column " << i << ": " << c[i];
  }
  EXPECT_TRUE(contains(r.full, "\nNumber Core Areas:                0"));
}

TEST(ClassReport, InterspersionNeedsThreeCodes) {
  TempDir dir;
  auto r = test::run_on(dir, "1 1 2\n1 2 2", "0");
  ASSERT_EQ(r.status, 0);
  for (int line : {1, 2}) EXPECT_EQ(fields(r.cls, line)[39], ".");
  EXPECT_TRUE(contains(r.full, "\nIntersper/Juxtapos (%):          NA"));
  // A border class counts as a code: three codes give a figure.
  TempDir dir3;
  r = test::run_on(dir3, "1 1 2\n1 2 -3", "0");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto c1 = fields(r.cls, 1);
  EXPECT_NE(c1[39], ".");
  EXPECT_TRUE(std::isfinite(std::stod(c1[39])));
}

}  // namespace
}  // namespace zelmora
