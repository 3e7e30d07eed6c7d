/*
 * Registers the --log option and turns its raw text into a LogRequest. Parsing is a separate step,
 * so a bad category surfaces as a ScenarioError.
 */
#include "log_options.h"

#include <string_view>

#include "board/scenario/description.h"

namespace sim {

namespace {
constexpr const char* kCategories = "unimp";
}  // namespace

void add_log_options(CLI::App& app, std::optional<std::string>& given) {
  app.add_option("--log", given,
                 "Log on standard error, a comma list of: unimp (each core access to a register "
                 "or field the board's models do not implement)");
}

LogRequest parse_log_categories(const std::string& given) {
  LogRequest request;
  std::string_view rest = given;
  while (true) {
    // Without a further comma, npos makes substr take all the rest and ends the loop below.
    // "unimp," therefore gets a second pass on empty text and throws, as an empty argument does;
    // "unimp,unimp" is accepted.
    const std::size_t comma = rest.find(',');
    const std::string_view category = rest.substr(0, comma);
    if (category == "unimp") {
      request.unimp = true;
    } else {
      throw board::scenario::ScenarioError("--log '" + given + "': " +
                                           (category.empty()
                                                ? std::string("an empty category")
                                                : "no category '" + std::string(category) + "'") +
                                           " (categories: " + kCategories + ")");
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return request;
}

}  // namespace sim
