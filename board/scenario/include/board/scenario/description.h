// A path or surface as the user names it: a kind with numeric parameters,
// "circle:radius=20,period=4", or a kind with a file, "csv:track.csv". The
// same thing comes from a scenario file as a JSON string or object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace board::scenario {

// A bad path, surface or scenario; the message names what is wrong.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Description {
  std::string what;  // "path" or "surface", for messages
  std::string kind;
  std::filesystem::path file;  // for the kinds that read a file
  std::map<std::string, double, std::less<>> values;
  std::map<std::string, std::string, std::less<>> value_texts;  // each value as given
  std::string text;                                             // as given, for messages
};

// A seed: a whole number 0 to 2^64 - 1, parsed exactly (never through a
// double). Throws ScenarioError naming `what` and the text as given.
std::uint64_t parse_seed(std::string_view text, std::string_view what);

// Kinds whose argument is a file name rather than parameters.
bool takes_file(std::string_view kind);

// "kind", "kind:key=value,key=value" or "kind:FILE". A relative file name is
// taken relative to `base`.
Description parse_description(std::string_view text, std::string_view what,
                              const std::filesystem::path& base = {});
// A JSON string as above, or an object {"type": kind, key: number, ..., "file": name}.
Description description_from_json(const nlohmann::json& value, std::string_view what,
                                  const std::filesystem::path& base);

// Reads a Description's parameters, each with its default and range, and rejects
// keys nobody asked for.
class DescriptionReader {
 public:
  explicit DescriptionReader(const Description& description) : description_(description) {}
  double get(const std::string& key, double fallback, double min, double max);
  std::uint64_t get_seed(const std::string& key, std::uint64_t fallback);
  // Throws if the description holds a key not read, naming the known ones.
  void finish() const;

 private:
  const Description& description_;
  std::string known_;
};

}  // namespace board::scenario
