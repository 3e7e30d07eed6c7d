/*
 * Acts as a minimal GDB remote client over loopback TCP. free_local_port finds a port number to
 * start a server on, and continue_to_the_end then connects to it, resumes the core and blocks
 * until the run is over. The port is not reserved in between, so another process could take it.
 */
#include "bench_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace sim {

namespace {

sockaddr_in local(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

std::uint16_t free_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a = local(0);
  socklen_t size = sizeof a;
  std::uint16_t port = 0;
  // Binding to port 0 makes the kernel choose a free port, which getsockname then reads back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

bool continue_to_the_end(std::uint16_t port) {
  int fd = -1;
  const sockaddr_in a = local(port);
  // Each try uses a new socket, as one whose connect failed cannot portably be reused.
  for (int attempt = 0; attempt < 20000 && fd < 0; ++attempt) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (fd < 0) return false;
  // A packet is $, the payload, # and the payload's byte sum in hex; the letter c alone is 0x63.
  const std::string resume = "$c#63";
  ::send(fd, resume.data(), resume.size(), MSG_NOSIGNAL);
  // The exit reply (W..) ends the run's answer; so does the server closing.
  std::string got;
  char buffer[256];
  // Searching all of the text so far finds a "$W" split across two reads.
  while (got.find("$W") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // True says only that a connection was made, not how the run ended.
  return true;
}

}  // namespace sim
