// The server's socket: one listening TCP socket and at most one client on
// it, both non-blocking, so the emulator can look for input between slices
// of execution.
#pragma once

#include <cstdint>
#include <string>

namespace gdb {

struct Endpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
};

// "PORT" or "HOST:PORT"; throws std::invalid_argument with the reason.
Endpoint parse_endpoint(const std::string& text);

class TcpTransport {
 public:
  // Throws std::runtime_error ("cannot listen on 127.0.0.1:3333: Address
  // already in use") when the address cannot be taken.
  explicit TcpTransport(const Endpoint& where);
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;
  ~TcpTransport();

  std::string host() const { return host_; }
  std::uint16_t port() const { return port_; }
  bool connected() const { return client_ >= 0; }

  // Waits up to `timeout_ms` (0: not at all) for something to do: a client
  // to accept, bytes from it. Returns what arrived ("" for nothing); a
  // client that left is dropped and `lost` set. A second client while one
  // is attached is refused (closed at once) and `refused` counted.
  std::string poll(int timeout_ms, bool& lost);
  void send(const std::string& bytes);
  void drop_client();
  unsigned refused() const { return refused_; }

 private:
  bool accept_client();

  int listener_ = -1;
  int client_ = -1;
  std::string host_;
  std::uint16_t port_ = 0;
  unsigned refused_ = 0;
};

}  // namespace gdb
