// veltor-sim's --log CATEGORY[,CATEGORY...]: diagnostics of the run on
// standard error, off by default, named as QEMU's -d names them. `unimp`:
// each access of the core to a register or field the board's models do
// not implement (see board/unimplemented_access_log.h).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace sim {

// Checked: what the run logs.
struct LogRequest {
  bool unimp = false;
};

void add_log_options(CLI::App& app, std::optional<std::string>& given);
// Throws board::scenario::ScenarioError for an unknown or empty category.
LogRequest parse_log_categories(const std::string& given);

}  // namespace sim
