// Where --pty-link may put its link to the terminal: a new name, or an
// older link to a pseudo-terminal (left by a run that was killed). Never a
// file, a directory or a link of the user's, and never the name an output
// of the same run is written to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The run's outputs as given, with their options ("--report").
using GivenOutputs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Throws board::scenario::ScenarioError naming the link and what is wrong.
void check_pty_link_place(const std::filesystem::path& link, const GivenOutputs& outputs);

}  // namespace sim
