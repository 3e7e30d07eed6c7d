/*
 * Runs programs for tests in two ways. run_command builds a quoted shell line, waits for it and
 * gathers both streams through a scratch directory; start_sim forks and returns at once with a
 * pid, which the caller can signal, watch through /proc and finally reap with wait_sim. When
 * VELTOR_SIM_PATH is not defined, have_sim is false and the two ways of starting the simulator
 * return their defaults, status -1 and pid -1.
 */
#include "support/sim_binary.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace sim_test {

namespace {

// Single quotes stop the shell from interpreting anything inside them, so a quote in the argument
// has to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

bool have_sim() {
#ifdef VELTOR_SIM_PATH
  return std::filesystem::exists(VELTOR_SIM_PATH);
#else
  return false;
#endif
}

std::filesystem::path scratch_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "veltor-sim-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so on success pattern holds the name of
  // the new directory.
  if (::mkdtemp(pattern.data()) == nullptr) return std::filesystem::temp_directory_path();
  return pattern;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SimResult run_sim(const std::vector<std::string>& args) {
#ifdef VELTOR_SIM_PATH
  std::vector<std::string> argv = {VELTOR_SIM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
#else
  static_cast<void>(args);
  return {};
#endif
}

SimResult run_command(const std::vector<std::string>& argv) {
  SimResult result;
  const std::filesystem::path dir = scratch_dir();
  std::string command;
  // The program name is quoted like the arguments; only the redirections added below are left for
  // the shell to interpret.
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + quoted(arg);
  command += " >" + quoted((dir / "stdout").string()) + " 2>" + quoted((dir / "stderr").string());
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. A program the shell cannot find gives
  // 127; -1 means there was no normal exit.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(dir / "stdout");
  result.err = read_file(dir / "stderr");
  std::filesystem::remove_all(dir);
  return result;
}

bool have_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string capture(const std::string& command) {
  std::string out;
  // pclose as the deleter also reaps the shell on every way out.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    out.append(buffer.data(), n);
  return out;
}

SimChild start_sim(const std::vector<std::string>& args, const std::filesystem::path& dir,
                   int stdout_fd, long file_size_limit, int stderr_fd) {
  SimChild child;
#ifdef VELTOR_SIM_PATH
  std::vector<std::string> argv_text{VELTOR_SIM_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, which must stay unchanged until execv; the
  // closing null ends the list.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (dir / "stdout").string();
  const std::string err = (dir / "stderr").string();
  // Taken before the fork, so the child can compare it with its parent's pid.
  const pid_t test = ::getpid();
  child.pid = ::fork();
  if (child.pid == 0) {
    // A run (a GDB server waiting for its client, say) ends with the test
    // process, even one that dies before it can stop the run.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the test died before prctl took effect, no death signal would come; a changed parent pid
    // reveals that case.
    if (::getppid() != test) _exit(127);
    // Both opened before either is closed, so neither takes the other's number.
    const auto target = [](int given, const std::string& file) {
      if (given == kClosed) return -1;
      return given >= 0 ? given : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    };
    const int o = target(stdout_fd, out);
    const int e = target(stderr_fd, err);
    for (const auto& [from, to] : {std::pair{o, STDOUT_FILENO}, std::pair{e, STDERR_FILENO}}) {
      // A copy dup2 makes on another number does not inherit close-on-exec, so the stream survives
      // execv even if the given descriptor has that flag.
      if (from >= 0) {
        ::dup2(from, to);
      } else {
        ::close(to);
      }
    }
    // Set in the child, so the test process keeps its own limit. The hard limit is lowered too, so
    // an unprivileged child cannot raise it again.
    if (file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(file_size_limit),
                         static_cast<rlim_t>(file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test, which would
    // otherwise run or be written twice.
    _exit(127);
  }
#else
  static_cast<void>(args);
  static_cast<void>(dir);
  static_cast<void>(stdout_fd);
  static_cast<void>(file_size_limit);
  static_cast<void>(stderr_fd);
#endif
  return child;
}

bool wait_for_stop_handlers(const SimChild& child) {
  // SigCgt is the mask of caught signals; SIGINT is bit 1.
  const std::string status = "/proc/" + std::to_string(child.pid) + "/status";
  // Up to 3000 sleeps of 5 ms, about 15 s. The file is reopened each time to get the current mask.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      // The number after the seven characters of the label is hexadecimal. With 4002, SIGINT's bit
      // 0x2 is set and the answer is true; with 4000, SIGTERM alone, the wait goes on.
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if ((mask & (1ull << (SIGINT - 1))) != 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<int> children_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  // A process that is gone has no such file, so the first read fails and the list is empty.
  for (int child = 0; in >> child;) out.push_back(child);
  return out;
}

int wait_sim(const SimChild& child) {
  int status = 0;
  if (::waitpid(child.pid, &status, 0) != child.pid) return -1;
  // As shells report it: SIGKILL, 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int bind_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and its last byte is never copied to, so the path stays
  // terminated; a longer one is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::string> temporaries_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".partial-") != std::string::npos) names.push_back(name);
  }
  return names;
}

}  // namespace sim_test
