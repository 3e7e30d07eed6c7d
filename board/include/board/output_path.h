// Where an output's bytes go, decided before anything runs. A path names
// one of three things once its links are followed:
//   a file     a regular file or a new name: written beside it in its own
//              directory and renamed into place when complete;
//   a device   a character device, FIFO or socket: opened and written
//              directly, as any Unix tool does (/dev/null, a FIFO);
//   a descriptor  /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: the
//              process's own descriptor N, written where it points
//              (a redirection, a pipe, `>(cmd)`), sharing its offset.
// A directory, a block device, a missing directory or a link loop is
// refused. OutputPlan collects a command's outputs and inputs and refuses
// two outputs on one file, or an output on an input.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

// A bad output path; what() names the option and the path as given.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OutputTarget {
  enum class Kind { kFile, kDevice, kDescriptor };
  std::string label;            // the option, for messages ("--vcd")
  std::filesystem::path given;  // as the user wrote it
  Kind kind = Kind::kFile;
  // kFile: the final file, every link followed (its directory exists);
  // kDevice: the node to open.
  std::filesystem::path path;
  int descriptor = -1;  // kDescriptor
  // What the output is written into, for spotting two outputs on one
  // thing: the device and inode, or for a new name its resolved path.
  std::string identity;
  bool shareable = false;  // a character device: any number may write to it

  // "--vcd out.vcd", for messages.
  std::string describe() const;
};

// Classifies `given`; throws OutputError naming label and path.
OutputTarget resolve_output(std::string label, const std::filesystem::path& given);

class OutputPlan {
 public:
  // An input file of the command, so that no output replaces it. A path
  // that cannot be looked at is left to the reader to report.
  void add_input(std::string label, const std::filesystem::path& file);
  // Resolves an output and checks it against those already added; throws
  // OutputError naming both options when two share a file.
  OutputTarget add_output(std::string label, const std::filesystem::path& given);
  // The process's standard output carries data of its own (label says
  // what), so /dev/stdout may not be given as an output as well unless it
  // is a terminal.
  void add_standard_output(std::string label);

 private:
  struct Entry {
    std::string label;
    std::string identity;
    bool shareable;
    bool input;
  };
  void check_and_add(Entry entry);
  std::vector<Entry> entries_;
};

}  // namespace board
