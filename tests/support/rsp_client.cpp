/*
 * Connects a test to a GDB server on the loopback address and reads its replies with bounded
 * waits. The port comes from the server's announcement in its stderr file. Received bytes gather
 * in got_, from which read_through and packet cut what they return, leaving the rest for the next
 * call.
 */
#include "support/rsp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/sim_binary.h"

namespace sim_test {

namespace {
// 200 steps of 100 ms make about 20 s at most.
constexpr int kWaitSteps = 200;  // of 100 ms
}  // namespace

std::string wait_announced(const std::filesystem::path& stderr_file, const std::string& pattern) {
  const std::regex announced(pattern);
  for (int step = 0; step < kWaitSteps; ++step) {
    std::smatch m;
    const std::string err = read_file(stderr_file);
    // The pattern needs a capture group, since its first group is the result.
    if (std::regex_search(err, m, announced)) return m[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

int announced_gdb_port(const std::filesystem::path& stderr_file) {
  const std::string port = wait_announced(stderr_file, "GDB server on 127\\.0\\.0\\.1:([0-9]+)");
  return port.empty() ? 0 : std::stoi(port);
}

RspClient::RspClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // After a failed connect fd_ is -1, which makes send return false.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}

bool RspClient::send(const std::string& bytes) {
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(bytes.size());
}

bool RspClient::receive() {
  pollfd p{fd_, POLLIN, 0};
  // A quiet 100 ms still returns true; false means the connection ended or failed.
  if (::poll(&p, 1, 100) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  got_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool RspClient::expect(const std::string& want) {
  const bool found = !read_through(want).empty();
  // Also discards whatever arrived after the match.
  got_.clear();
  return found;
}

std::string RspClient::read_through(const std::string& want) {
  for (int step = 0; step < kWaitSteps && got_.find(want) == std::string::npos; ++step) {
    if (!receive()) break;
  }
  const std::size_t at = got_.find(want);
  if (at == std::string::npos) return "";
  std::string through = got_.substr(0, at + want.size());
  got_.erase(0, at + want.size());
  return through;
}

std::string RspClient::packet() {
  for (int step = 0; step < kWaitSteps; ++step) {
    const auto start = got_.find('$');
    const auto hash = start == std::string::npos ? start : got_.find('#', start);
    // Waits for both checksum digits: in "+$OK#9a" the hash is at 4 and 6 < 7, so "OK" is returned
    // and all seven bytes go.
    if (hash != std::string::npos && hash + 2 < got_.size()) {
      std::string payload = got_.substr(start + 1, hash - start - 1);
      got_.erase(0, hash + 3);
      return payload;
    }
    if (!receive()) break;
  }
  return "";
}

bool RspClient::closed_by_server() {
  pollfd p{fd_, POLLIN, 0};
  char byte = 0;
  // Zero bytes read means an orderly close; a pending data byte gives false.
  return ::poll(&p, 1, kWaitSteps * 100) > 0 && ::recv(fd_, &byte, 1, 0) == 0;
}

void RspClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace sim_test
