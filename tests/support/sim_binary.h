// Runs the built veltor-sim with arguments and collects what it wrote and
// its exit status; each call gets a fresh scratch directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim_test {

struct SimResult {
  int status = -1;
  std::string out;
  std::string err;
};

bool have_sim();
// A new empty directory under the system's temporary directory; the caller
// removes it.
std::filesystem::path scratch_dir();
SimResult run_sim(const std::vector<std::string>& args);
// Any program: argv[0] with the rest as its arguments.
SimResult run_command(const std::vector<std::string>& argv);
std::string read_file(const std::filesystem::path& file);
bool have_program(const char* name);

// veltor-sim as a child process, for tests that signal it or close its
// standard output. Its standard output goes to `stdout_fd` (or dir/stdout)
// and its standard error to `stderr_fd` (or dir/stderr); kClosed starts it
// with the stream closed. file_size_limit > 0 sets RLIMIT_FSIZE (bytes) as
// `ulimit -f` does, SIGXFSZ left at its default, so writes fail as on a
// full disk.
struct SimChild {
  int pid = -1;
};
constexpr int kClosed = -2;
SimChild start_sim(const std::vector<std::string>& args, const std::filesystem::path& dir,
                   int stdout_fd = -1, long file_size_limit = 0, int stderr_fd = -1);
// Waits (bounded) until the child has its stop handlers in place, so that a
// signal sent now reaches them; false if it never did.
bool wait_for_stop_handlers(const SimChild& child);
// Its exit status, or 128 + the signal that killed it.
int wait_sim(const SimChild& child);
// The process ids of a process's children, as /proc lists them.
std::vector<int> children_of(int pid);
// A Unix socket bound at `path` and not listening (open() cannot read it,
// connect() is refused); returns its descriptor, -1 on failure.
int bind_socket(const std::filesystem::path& path);
// Entries of a directory whose name holds ".partial-".
std::vector<std::string> temporaries_in(const std::filesystem::path& dir);
// Runs a shell command, returns its standard output.
std::string capture(const std::string& command);

}  // namespace sim_test
