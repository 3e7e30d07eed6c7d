// The project's version for --version: the number from CMake and, when
// built from a git checkout, the commit (with "-dirty" for uncommitted
// changes to tracked files).
#pragma once

#include <string>

namespace veltor {

// "0.1.0"
const char* version_number();
// "1a2b3c4d5e6f", "1a2b3c4d5e6f-dirty", or "" when not built from a checkout.
const char* version_commit();
// "veltor-sim 0.1.0 (git 1a2b3c4d5e6f)", or without the commit part.
std::string version_text(const std::string& program);

}  // namespace veltor
