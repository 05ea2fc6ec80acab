// A stage that ends the run, seen as the driver shows it: the failure's
// message printed where the run's messages go.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "zelmora/support/fatal.h"

namespace zelmora::testing {

// Prints fatal's message on out, as the driver's catch does.
inline void show_failure(std::FILE* out, const Fatal& fatal) {
  std::fwrite(fatal.message.data(), 1, fatal.message.size(), out);
  std::fflush(out);
}

// Runs stage, which must end the run with a Fatal; its message goes to out.
template <typename Stage>
void expect_fatal(std::FILE* out, Stage&& stage) {
  try {
    std::forward<Stage>(stage)();
    ADD_FAILURE() << "the stage did not end the run";
  } catch (const Fatal& fatal) {
    show_failure(out, fatal);
  }
}

}  // namespace zelmora::testing
