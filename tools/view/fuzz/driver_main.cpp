// Runs a fuzz target without libFuzzer: every file named on the command line
// (or found in a named directory), then a fixed number of deterministic
// mutations of each, so the targets run as ordinary tests.
//   driver [--mutations N] PATH...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target this driver is linked with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An input passes when the call returns. A target that aborts ends the whole process at that
// input.
void run(const std::vector<std::uint8_t>& input) {
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

// Flips, inserts, deletes and duplicates bytes, as a fuzzer would.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> input, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    // For an empty input, 0 is also the end position, so the two single-byte inserts still work;
    // the other edits are skipped.
    const std::size_t at = input.empty() ? 0 : random() % input.size();
    switch (random() % 5) {
      case 0:
        if (!input.empty()) input[at] = static_cast<std::uint8_t>(random());
        break;
      case 1:
        input.insert(input.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random()));
        break;
      case 2:
        if (!input.empty()) input.erase(input.begin() + static_cast<long>(at));
        break;
      case 3:
        // Bytes the parsers give a meaning to, so mutations reach past the first rejection more
        // often. The literal has 20 characters, so % 20 leaves out its terminating zero.
        input.insert(input.begin() + static_cast<long>(at),
                     static_cast<std::uint8_t>("\n,-0123456789FRAME \r"[random() % 20]));
        break;
      default:
        if (!input.empty()) {
          // Up to 63 bytes, clipped to the input's end: at 90 of 100 bytes, a draw of 40 copies
          // 10. The copy is needed because insert() must not be given a range inside the vector it
          // changes.
          const std::size_t n = std::min<std::size_t>(input.size() - at, random() % 64);
          const std::vector<std::uint8_t> copy(input.begin() + static_cast<long>(at),
                                               input.begin() + static_cast<long>(at + n));
          input.insert(input.begin() + static_cast<long>(at), copy.begin(), copy.end());
        }
        break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  int mutations = 200;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc) {
      mutations = std::atoi(argv[++i]);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(arg);
    }
  }
  // The fixed seed makes runs repeatable, but one generator serves all files, so a file's
  // mutations also depend on the files before it.
  std::mt19937 random(20261222);
  std::size_t runs = 0;
  for (const auto& file : files) {
    const auto input = read_file(file);
    run(input);
    ++runs;
    // Each mutation starts from the original bytes, as mutate() takes its input by value. Three
    // files with 200 mutations make 603 runs.
    for (int m = 0; m < mutations; ++m, ++runs) run(mutate(input, random));
  }
  std::printf("%zu inputs from %zu files\n", runs, files.size());
  // Finding no files fails, so an empty corpus directory cannot pass as a test.
  return files.empty() ? 1 : 0;
}
