/*
 * Listens on one IPv4 address and carries bytes to and from a single client. The constructor opens
 * the listener; poll then waits on both sockets, takes in a new client through accept_client and
 * returns what the current one sent. send writes a whole string, waiting while the socket is full.
 * client_ is -1 while nobody is connected, and drop_client both closes it and sets it back.
 */
#include "gdb/tcp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gdb {

namespace {

void set_non_blocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

Endpoint parse_endpoint(const std::string& text) {
  Endpoint where;
  std::string port = text;
  if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    where.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (where.host.empty()) throw std::invalid_argument("no host before ':'");
  }
  // The length and digit tests come before stoul, which would throw its own error on empty or
  // non-numeric text. Without a colon the whole text is the port and the default host stays.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
    throw std::invalid_argument("'" + port + "' is not a port number (0-65535)");
  }
  where.port = static_cast<std::uint16_t>(std::stoul(port));
  return where;
}

TcpTransport::TcpTransport(const Endpoint& where) {
  const std::string name = where.host + ":" + std::to_string(where.port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(where.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("cannot listen on " + name + ": unknown host");
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  address.sin_port = htons(where.port);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("cannot listen on " + name + ": no socket");
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 1) != 0) {
    // close may change errno, so the message is taken first. The destructor does not run when a
    // constructor throws, hence the close here.
    const std::string why = std::strerror(errno);
    ::close(listener_);
    throw std::runtime_error("cannot listen on " + name + ": " + why);
  }
  set_non_blocking(listener_);
  // Port 0 lets the system choose, so host_ and port_ are read back from the bound socket.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  host_ = text;
  port_ = ntohs(address.sin_port);
}

TcpTransport::~TcpTransport() {
  drop_client();
  ::close(listener_);
}

bool TcpTransport::accept_client() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  // A second client is accepted and closed at once; left in the queue, it would keep waking poll.
  if (client_ >= 0) {
    ::close(fd);
    ++refused_;
    return false;
  }
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  client_ = fd;
  return true;
}

std::string TcpTransport::poll(int timeout_ms, bool& lost) {
  lost = false;
  pollfd fds[2] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}};
  const nfds_t count = client_ >= 0 ? 2 : 1;
  if (::poll(fds, count, timeout_ms) <= 0) return "";
  if ((fds[0].revents & POLLIN) != 0) accept_client();
  // count was fixed before accept_client, so a client taken in just now is read on the next call.
  // Hang-ups and errors also set revents and go on to recv.
  if (count < 2 || fds[1].revents == 0) return "";
  char buffer[4096];
  const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
  if (got > 0) return std::string(buffer, static_cast<std::size_t>(got));
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return "";
  // recv gave 0, the peer's close, or a real error; lost tells this empty string from a timeout.
  drop_client();
  lost = true;
  return "";
}

void TcpTransport::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (client_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default end
    // the process.
    const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd out{client_, POLLOUT, 0};
      // A client that takes nothing for 10 s is gone.
      if (::poll(&out, 1, 10000) <= 0) drop_client();
    } else {
      drop_client();
    }
  }
}

void TcpTransport::drop_client() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

}  // namespace gdb
