// Where veltor-view's bytes come from: a serial port (libserialport), or a
// recorded stream (a file, or standard input for "-").
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "veltor_view/line_parser.h"

namespace veltor::view {

// The source could not be opened; what() is the message for the user.
class OpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadResult {
  enum class Status { kData, kTimeout, kEnd, kLost };
  Status status = Status::kTimeout;
  std::size_t count = 0;
  std::string message;  // for kLost; for kEnd, how the line ended, if it says
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits at most `timeout` for bytes. A signal ends the wait early with
  // kTimeout.
  virtual ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
  virtual std::string name() const = 0;
  // Whether the stream is known to start at a line start.
  virtual StreamStart start() const = 0;
  // Whether bytes arrive as the board sends them: not from a regular file.
  virtual bool timed() const { return true; }
};

// Opens `path`: "-" is standard input, a regular file or pipe is a recorded
// stream, anything else a serial port set to `baud` 8N1 without flow control.
// Throws OpenError.
std::unique_ptr<ByteSource> open_source(const std::string& path, int baud);

}  // namespace veltor::view
