// A raw client of veltor-sim's GDB server, for tests that send what gdb
// never would, and the port the server announced on standard error.
#pragma once

#include <filesystem>
#include <string>

#include "gdb/rsp_codec.h"

namespace sim_test {

// Waits (at most 20 s) for a match of `pattern` in the file; the match's
// first group, or "" if it never came.
std::string wait_announced(const std::filesystem::path& stderr_file, const std::string& pattern);

// Waits for "GDB server on 127.0.0.1:PORT" in the file; 0 if it never came.
int announced_gdb_port(const std::filesystem::path& stderr_file);

class RspClient {
 public:
  explicit RspClient(int port);  // to 127.0.0.1
  RspClient(const RspClient&) = delete;
  RspClient& operator=(const RspClient&) = delete;
  ~RspClient() { close(); }

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  bool send_packet(const std::string& payload) { return send(gdb::encode_packet(payload)); }
  // Reads until `want` has arrived (at most 20 s); then forgets what it read.
  bool expect(const std::string& want);
  bool expect_packet(const std::string& payload) { return expect(gdb::encode_packet(payload)); }
  // Everything read up to and including `want` ("" if it never came); the
  // rest is kept for the next call.
  std::string read_through(const std::string& want);
  // The payload of the next packet that arrives (at most 20 s); "" if none.
  std::string packet();
  // Whether the server closes the connection (within 20 s).
  bool closed_by_server();
  void close();

 private:
  // Waits up to 100 ms for bytes and keeps them; false once the server
  // has closed the connection.
  bool receive();

  int fd_ = -1;
  std::string got_;
};

}  // namespace sim_test
