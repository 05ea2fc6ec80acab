#include "zelmora/patch/class_stage.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zelmora/tests/patch_stage_fixture.h"

namespace zelmora {
namespace {

using test::Landscape;
using test::Options;

// What a class stage returns, as compared: the values of its patches, its
// edge sums (to the bit), its row of the pair edges and the numbering.
struct Returned {
  std::vector<std::int32_t> patchid, ext_npts, core_areas;
  std::vector<double> area, core_area, near;
  std::vector<float> perimeter, shape, fractal, core_index, contrast;
  std::uint32_t faces_all = 0, edge_len = 0, edge_inner = 0, edge_adj = 0;
  std::uint64_t class_area = 0;
  float border_contrast = 0.0f;
  std::vector<std::int32_t> edge_row;
  std::int32_t npatch = 0, patch_id = 0, largest_id = 0;

  explicit Returned(const ClassRun& r) {
    const PatchValues& v = r.values;
    const auto n = static_cast<std::size_t>(r.numbering.npatch);
    auto first = [n](const auto& list) {
      using List = std::remove_cvref_t<decltype(list)>;
      return list.size() < n ? List(list) : List(list.begin(), list.begin() + n);
    };
    patchid = first(v.patchid);
    ext_npts = first(v.ext_npts);
    core_areas = first(v.core_area_patches);
    area = first(v.area);
    core_area = first(v.core_area);
    near = first(v.near_neigh_dist);
    perimeter = first(v.perimeter);
    shape = first(v.shape);
    fractal = first(v.fractal);
    core_index = first(v.core_area_index);
    contrast = first(v.edge_contrast);
    const ClassEdges& e = r.class_edges;
    faces_all = std::bit_cast<std::uint32_t>(e.faces_all.value());
    edge_len = std::bit_cast<std::uint32_t>(e.edge_len.value());
    edge_inner = std::bit_cast<std::uint32_t>(e.edge_inner.value());
    edge_adj = std::bit_cast<std::uint32_t>(e.edge_adj.value());
    class_area = std::bit_cast<std::uint64_t>(e.class_area_sum);
    border_contrast = e.border_contrast;
    edge_row = v.edge_row;
    npatch = r.numbering.npatch;
    patch_id = r.numbering.patch_id;
    largest_id = r.numbering.largest_id;
  }
  bool operator==(const Returned&) const = default;
};

std::string random_text(std::mt19937& rng, int rows, int cols) {
  std::vector<int> cells;
  std::string text;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const unsigned r = rng() % 24;
      int v = r < 15 ? static_cast<int>(r % 5) : r < 20 ? -1 - static_cast<int>(r % 4) : -990;
      if (x > 0 && rng() % 2 == 0) v = cells.back();
      if (y > 0 && rng() % 3 == 0) v = cells[cells.size() - static_cast<std::size_t>(cols)];
      cells.push_back(v);
      text += std::to_string(v) + " ";
    }
    text += "\n";
  }
  return text;
}

// The patch IDs each class starts from, classes in order.
std::vector<std::int32_t> starts_of(const PrescanLists& lists) {
  std::vector<std::int32_t> starts;
  std::int32_t id = 0;
  for (const std::int32_t n : lists.class_patches) {
    starts.push_back(id);
    id += n;
  }
  return starts;
}

// Every class of each landscape measured on a class record of its own, all
// on threads at once (the grid's codes and marks shared by the classes of a
// landscape), gives what one record gives class after class: the class stage
// reads nothing of the run beyond what its record holds.
TEST(ClassStage, ClassesOfSeveralLandscapesAtOnceReturnWhatTheyReturnInTurn) {
  std::mt19937 rng(2022);
  int compared = 0;
  for (int round = 0; round < 12; ++round) {
    Options o;
    o.bound_wght = static_cast<float>(rng() % 4) / 4.0f;
    o.diag_on = rng() % 2 == 0;
    o.edge_cells = static_cast<std::int16_t>(rng() % 3);
    o.weights = "0,1 0.5\n1,2 0.25\n2,3 1.0\n3,4 0.75\n0,4 0.1\n";
    std::vector<std::string> texts;
    for (int l = 0; l < 3; ++l)
      texts.push_back(
          random_text(rng, 5 + static_cast<int>(rng() % 30), 5 + static_cast<int>(rng() % 30)));

    // In turn: one record per landscape, its classes one after another.
    std::vector<std::vector<Returned>> in_turn;
    for (const std::string& text : texts) {
      Landscape l(text, o);
      const std::vector<std::int32_t> starts = starts_of(l.run.prescan);
      in_turn.emplace_back();
      for (std::size_t j = 0; j < l.run.prescan.patchtype.size(); ++j) {
        l.stage.numbering = {starts[j], starts[j], 0};
        class_stage(l.stage, l.run.prescan.patchtype[j]);
        in_turn.back().emplace_back(l.stage);
      }
    }

    // At once: a fresh record for every class of every landscape.
    std::vector<std::unique_ptr<Landscape>> lands;
    std::vector<std::unique_ptr<ClassRun>> records;
    std::vector<int> codes;
    for (const std::string& text : texts) {
      lands.push_back(std::make_unique<Landscape>(text, o));
      Landscape& l = *lands.back();
      const std::vector<std::int32_t> starts = starts_of(l.run.prescan);
      for (std::size_t j = 0; j < l.run.prescan.patchtype.size(); ++j) {
        records.push_back(
            std::make_unique<ClassRun>(l.run.params, l.run.tables, l.run.prescan, l.stage.grid));
        records.back()->numbering = {starts[j], starts[j], 0};
        codes.push_back(l.run.prescan.patchtype[j]);
      }
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < records.size(); ++i)
      threads.emplace_back([&, i] { class_stage(*records[i], codes[i]); });
    for (std::thread& t : threads) t.join();

    std::size_t at = 0;
    for (std::size_t l = 0; l < texts.size(); ++l)
      for (std::size_t j = 0; j < in_turn[l].size(); ++j, ++at) {
        ASSERT_TRUE(Returned(*records[at]) == in_turn[l][j])
            << "landscape " << l << ", class " << codes[at] << "\n"
            << texts[l];
        ++compared;
      }
    for (std::size_t l = 0; l < texts.size(); ++l) {
      Landscape once(texts[l], o);
      for (std::size_t j = 0; j < once.run.prescan.patchtype.size(); ++j)
        class_stage(once.stage, once.run.prescan.patchtype[j]);
      EXPECT_EQ(lands[l]->run.grid.marks, once.run.grid.marks) << texts[l];
    }
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace zelmora
