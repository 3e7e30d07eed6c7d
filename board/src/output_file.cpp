#include "board/output_file.h"

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace board {

OutputFile::OutputFile(std::filesystem::path file) : file_(std::move(file)) {
  temporary_ = file_;
  temporary_ += ".partial-" + std::to_string(::getpid());
  out_ = std::fopen(temporary_.c_str(), "wb");
  if (out_ == nullptr) throw std::runtime_error("cannot write " + file_.string());
}

OutputFile::~OutputFile() {
  if (out_ != nullptr) std::fclose(out_);
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void OutputFile::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
}

void OutputFile::commit() {
  if (committed_) return;
  const bool failed = std::ferror(out_) != 0;
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (failed || !closed) throw std::runtime_error("writing " + file_.string() + " failed");
  std::error_code error;
  std::filesystem::rename(temporary_, file_, error);
  if (error)
    throw std::runtime_error("cannot rename into " + file_.string() + ": " + error.message());
  committed_ = true;
}

}  // namespace board
