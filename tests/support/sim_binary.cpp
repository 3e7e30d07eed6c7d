#include "support/sim_binary.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace sim_test {

namespace {

std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

bool have_sim() {
#ifdef VELTOR_SIM_PATH
  return std::filesystem::exists(VELTOR_SIM_PATH);
#else
  return false;
#endif
}

std::filesystem::path scratch_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "veltor-sim-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::filesystem::temp_directory_path();
  return pattern;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SimResult run_sim(const std::vector<std::string>& args) {
  SimResult result;
#ifdef VELTOR_SIM_PATH
  const std::filesystem::path dir = scratch_dir();
  std::string command = quoted(VELTOR_SIM_PATH);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " >" + quoted((dir / "stdout").string()) + " 2>" + quoted((dir / "stderr").string());
  const int status = std::system(command.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(dir / "stdout");
  result.err = read_file(dir / "stderr");
  std::filesystem::remove_all(dir);
#else
  static_cast<void>(args);
#endif
  return result;
}

bool have_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    out.append(buffer.data(), n);
  return out;
}

}  // namespace sim_test
