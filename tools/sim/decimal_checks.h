// Checks for options that mean a decimal number: CLI11 by itself reads
// "0x10", "0b11", "nan" and "inf" as numbers, which no one means by a time
// or a count.
#pragma once

#include <CLI/CLI.hpp>

namespace sim {

// A finite decimal ("0.5", "2e-3").
CLI::Validator decimal_check();
// Decimal digits only ("8").
CLI::Validator whole_number_check();

}  // namespace sim
