// A test fixture for runs of the built veltor-sim: skipped when it is not
// built, with a scratch directory of its own for the files of the run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sim_binary.h"

namespace sim_test {

class SimScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_sim()) GTEST_SKIP() << "veltor-sim is not built";
    dir_ = scratch_dir();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string file(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

}  // namespace sim_test
