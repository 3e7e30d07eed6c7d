// Runs the built veltor-sim with arguments and collects what it wrote and
// its exit status; each call gets a fresh scratch directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim_test {

struct SimResult {
  int status = -1;
  std::string out;
  std::string err;
};

bool have_sim();
// A new empty directory under the system's temporary directory; the caller
// removes it.
std::filesystem::path scratch_dir();
SimResult run_sim(const std::vector<std::string>& args);
std::string read_file(const std::filesystem::path& file);
bool have_program(const char* name);
// Runs a shell command, returns its standard output.
std::string capture(const std::string& command);

}  // namespace sim_test
