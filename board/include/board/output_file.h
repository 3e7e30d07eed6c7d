// An output file written under a temporary name beside its own, renamed
// into place by commit(); dropped without commit() (a failed or cut run),
// it removes the temporary, so no half-written file is ever left.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace board {

class OutputFile {
 public:
  // Throws std::runtime_error if the file cannot be created.
  explicit OutputFile(std::filesystem::path file);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view text);
  // The open stream, for writers that format into it.
  std::FILE* stream() const { return out_; }
  // Throws std::runtime_error if anything failed to reach the file.
  void commit();

 private:
  std::filesystem::path file_;
  std::filesystem::path temporary_;
  std::FILE* out_ = nullptr;
  bool committed_ = false;
};

}  // namespace board
