/*
 * Joins the program's name, the version number and, when there is one, the commit.
 */
#include "version.h"

#include "version_values.h"

namespace veltor {

std::string version_text(const std::string& program) {
  std::string text = program + " " + version_number();
  if (*version_commit() != '\0') text += std::string(" (git ") + version_commit() + ")";
  return text;
}

}  // namespace veltor
