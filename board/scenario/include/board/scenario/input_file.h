// The files a scenario reads (a scenario file, a csv: path, a pgm: surface):
// each read whole, once, refusing what is not a readable file (a directory,
// a socket) and what is larger than its reader's bound before taking the
// memory. FIFOs and devices are read like files (`csv:<(generator)`).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace board::scenario {

// Throws ScenarioError "<what> <file>: <why>".
std::string read_input_file(const std::filesystem::path& file, std::string_view what,
                            std::size_t max_bytes);

// For a file that another part reads itself (an ARM image): it must be a
// readable regular file. Throws ScenarioError as above.
void check_regular_input_file(const std::filesystem::path& file, std::string_view what);

}  // namespace board::scenario
