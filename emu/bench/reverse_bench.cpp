// Benchmark of reverse execution: runs veltor-sim's GDB server on the image,
// takes the board to a given virtual time (60 s by default), and times, in
// wall seconds, a reverse-stepi there, reverse-continues to the breakpoint
// at the polls before, and the continue forward again.
//
//   veltor-reverse-bench build/bench/veltor-sim build/target/VELTOR.elf [seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "emu/elf_image.h"
#include "gdb/rsp_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

// A minimal blocking GDB remote client on the loopback interface. Received bytes go through
// decoder_ into pending_, and reply hands the packets out one at a time, so several packets
// arriving in one read are not lost.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("cannot connect to the GDB server");
    }
    // Small packets at once, as gdb sends them.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() { ::close(fd_); }

  void send_raw(const std::string& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("the server went away");
    }
  }
  // Sends a packet; returns the next reply that is not console output
  // (those are gathered in `console`).
  std::string ask(const std::string& payload) {
    send_raw(gdb::encode_packet(payload));
    return reply();
  }
  // The next reply, or "" if none came within `timeout_ms`.
  std::string reply(int timeout_ms = -1) {
    while (true) {
      while (!pending_.empty()) {
        const gdb::Incoming event = pending_.front();
        pending_.erase(pending_.begin());
        if (event.kind != gdb::Incoming::Kind::Packet) continue;
        // Console packets are acknowledged too, before their content is looked at.
        send_raw("+");
        // Console output is 'O' followed by hex text, so the plain "OK" reply has to be told apart
        // from it.
        if (event.payload.size() > 1 && event.payload[0] == 'O' && event.payload != "OK") {
          std::vector<std::uint8_t> text;
          if (gdb::from_hex(event.payload.substr(1), text))
            console.append(text.begin(), text.end());
          continue;
        }
        return event.payload;
      }
      pollfd in{fd_, POLLIN, 0};
      // The timeout covers one wait and starts afresh after any bytes arrive, so a steady flow of
      // console output can stretch the call beyond it. With -1 the wait has no limit.
      if (::poll(&in, 1, timeout_ms) == 0) return "";
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the server went away");
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), pending_);
    }
  }
  std::string console;

 private:
  int fd_ = -1;
  gdb::PacketDecoder decoder_{0x4000};
  std::vector<gdb::Incoming> pending_;
};

// Rereads the simulator's stderr file up to 200 times, 50 ms apart, so it gives up after about 10
// seconds and returns 0.
int announced_port(const std::string& file) {
  const std::regex re("GDB server on 127\\.0\\.0\\.1:([0-9]+)");
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (std::regex_search(text, m, re)) return std::stoi(m[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

double board_seconds(Client& client) {
  client.console.clear();
  // The answer to a monitor command arrives as console packets ahead of the final reply, so ask
  // has gathered the text by the time it returns. The console is cleared first, or an older time
  // could match.
  client.ask("qRcmd," + gdb::to_hex("time"));
  std::smatch m;
  if (!std::regex_search(client.console, m, std::regex("virtual time ([0-9.]+) us"))) return 0;
  return std::stod(m[1]) / 1e6;
}

template <typename F>
double timed(F&& what) {
  const auto start = Clock::now();
  what();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s VELTOR-SIM IMAGE.elf [seconds]\n", argv[0]);
    return 2;
  }
  const double target = argc > 3 ? std::atof(argv[3]) : 60.0;
  char scratch[] = "/tmp/veltor-reverse-bench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 1;
  const std::string err = std::string(scratch) + "/stderr";
  const pid_t sim = ::fork();
  if (sim == 0) {
    // The child's stderr goes to a file because the parent learns the port from it.
    std::freopen(err.c_str(), "w", stderr);
    // The run is allowed 100 times the target, 6000 s for 60 s, so that it does not end while the
    // measurements are made.
    const std::string duration = std::to_string(target * 100);
    ::execl(argv[1], argv[1], "--image", argv[2], "--gdb", "0", "--duration", duration.c_str(),
            "--quiet", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves the stdio buffers copied from the parent
    // unflushed.
    _exit(127);
  }
  int status = 1;
  try {
    const emu::ElfImage image = emu::ElfImage::load(argv[2]);
    // This is the C++ mangled name of Read_Data_burst taking no arguments.
    const auto burst = image.symbol("_Z15Read_Data_burstv");
    if (!burst) throw std::runtime_error("no Read_Data_burst in the image");
    const int port = announced_port(err);
    if (port == 0) throw std::runtime_error("no GDB server announced");
    Client client(port);
    // Forward to the virtual time asked for, in stretches.
    double at = 0;
    const double forward = timed([&] {
      // Each round lets the core run for at least 20 ms of wall time, stops it and asks for the
      // board time. The stop can fall beyond the target, which is why the time reached is printed
      // later.
      while (at < target) {
        client.send_raw(gdb::encode_packet("c"));
        // An interrupt may be missed: sent again until the core stops.
        do {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // The interrupt is a bare 0x03 byte, sent outside packet framing.
          client.send_raw("\x03");
        } while (client.reply(100).empty());
        at = board_seconds(client);
      }
    });
    char point[32];
    // Thumb function symbols have bit 0 set, which is not part of the address: 0x08000101 becomes
    // 0x08000100. The 2 is the size of a Thumb breakpoint in bytes.
    std::snprintf(point, sizeof point, "Z0,%x,2", *burst & ~1u);
    client.ask(point);
    // Stopping at the fourth hit leaves three earlier ones for the reverse-continues below.
    for (int hit = 0; hit < 4; ++hit) client.ask("c");
    at = board_seconds(client);
    std::printf("forward to %.3f s of board time (with history): %.3f s wall\n", at, forward);
    const double step = timed([&] { client.ask("bs"); });
    std::printf("reverse-stepi at %.3f s: %.3f s wall\n", at, step);
    for (int back = 1; back <= 3; ++back) {
      // The wall time is taken before board_seconds is called, so that query is not counted.
      const double wall = timed([&] { client.ask("bc"); });
      std::printf("reverse-continue to the poll %d back (%.3f s): %.3f s wall\n", back,
                  board_seconds(client), wall);
    }
    const double again = timed([&] { client.ask("c"); });
    std::printf("continue to the next poll: %.3f s wall\n", again);
    client.console.clear();
    client.ask("qRcmd," + gdb::to_hex("history"));
    std::printf("%s", client.console.c_str());
    // A kill packet gets no dependable reply, so it is sent without waiting for one.
    client.send_raw(gdb::encode_packet("k"));
    status = 0;
  } catch (const std::exception& e) {
    // The simulator's own stderr is printed as well, since the cause may be recorded only there.
    std::fprintf(stderr, "veltor-reverse-bench: %s\n", e.what());
    std::ifstream in(err);
    std::fprintf(stderr, "%s",
                 std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())
                     .c_str());
    ::kill(sim, SIGTERM);
  }
  ::waitpid(sim, nullptr, 0);
  // The file has to go first, as rmdir removes only an empty directory.
  std::remove(err.c_str());
  ::rmdir(scratch);
  return status;
}
