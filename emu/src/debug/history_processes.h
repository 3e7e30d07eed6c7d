// The processes behind the history (see history.h): the supervisor that
// the simulator's first process becomes, the channel to it, and what a
// process does with its open files when it takes over or only looks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace emu::history_processes {

// What a running process tells the supervisor.
struct Message {
  enum class Kind : std::int32_t { Sync, Live, NewHistory };
  Kind kind = Kind::Sync;
  pid_t pid = 0;
  std::uint64_t stream = 0;  // Live: where the process's standard output stands
};

// Splits the process: the parent becomes the supervisor and never returns;
// the child returns, its standard output a pipe to the supervisor.
// `synced` and `stream` live in memory shared with every process: the
// supervisor answers a Sync there; it sets `shutdown` when the run is over.
void split(void* synced_semaphore, std::uint64_t* stream, int* shutdown);
bool split_done();
pid_t supervisor();
// Sends a message; Sync waits for the answer (the bytes written so far).
void tell(const Message& message);

// The regular files open for writing (VCD and track temporaries), with
// their offsets; at most `max` of them.
struct OpenFile {
  int fd;
  std::int64_t offset;
};
int writable_files(OpenFile* out, int max);
// Cuts each file back to its offset and writes on from there.
void rewind_files(const OpenFile* files, int count);
// Sends standard output and the files nowhere: a process that only looks.
void silence(const OpenFile* files, int count);

// kB of memory the process holds alone (copy-on-write pages it copied).
std::uint64_t private_kilobytes(pid_t pid);

}  // namespace emu::history_processes
