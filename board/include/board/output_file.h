// An output file, written where its OutputTarget says.
//
// A file (regular or new) is written into an unnamed temporary in its own
// directory (O_TMPFILE; a `NAME.partial-PID` file where the file system has
// none) and takes its name only at commit(), replacing the old file in one
// rename. Dropped without commit() (a failed run), nothing of it remains;
// after a SIGKILL an unnamed temporary vanishes with the process, and a
// named one of a dead process is removed when the next output of that name
// is opened. A device or descriptor is written directly.
//
// commit_together() lands a set of outputs at once: every one is flushed,
// synced and named before any is renamed, so a write failure (a full disk)
// leaves none of them; the renames then follow back to back.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "board/output_path.h"

namespace board {

class OutputFile {
 public:
  // Throws OutputError if the file cannot be created or opened.
  explicit OutputFile(OutputTarget target);
  // Resolves `file` first (see resolve_output).
  explicit OutputFile(const std::filesystem::path& file);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view text);
  // The open stream, for writers that format into it.
  std::FILE* stream() const { return out_; }
  // errno of the first write that failed, or 0.
  int write_error() const { return write_error_; }

  // Flushes and syncs the bytes, and names the temporary beside the file;
  // throws OutputError saying why when anything failed to reach it.
  void finish();
  // finish(), then puts the file in place.
  void commit();
  // commit() without syncing the directory (commit_together syncs each once).
  void put_in_place();
  bool is_file() const { return target_.kind == OutputTarget::Kind::kFile; }
  const std::filesystem::path& final_path() const { return target_.path; }

 private:
  static ssize_t write_cookie(void* self, const char* data, std::size_t size);
  void open_temporary();
  void open_direct();
  // A FIFO or device node; says on standard error when it waits for a reader.
  int open_node() const;
  // PATH.partial-PID: the named temporary of this process.
  std::filesystem::path temporary_name() const;
  void remove_stale_temporaries() const;
  [[noreturn]] void fail(const std::string& what, int error) const;

  OutputTarget target_;
  int fd_ = -1;
  std::FILE* out_ = nullptr;
  std::filesystem::path temporary_;  // the named temporary, once it has a name
  bool unnamed_ = false;             // an O_TMPFILE not yet linked
  int write_error_ = 0;              // errno of the first failed write
  bool finished_ = false;
  bool committed_ = false;
};

// Finishes every output given (null ones skipped), then commits them all.
void commit_together(std::initializer_list<OutputFile*> files);
// fsync of a directory, so that names made in it last.
void sync_directory(const std::filesystem::path& dir);

}  // namespace board
