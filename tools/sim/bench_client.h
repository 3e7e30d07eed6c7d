// --bench's stand-in for gdb: attaches to a benchmark run's GDB server and
// lets the core run to the end with nothing set, as `continue` does.
#pragma once

#include <cstdint>

namespace sim {

// A port on 127.0.0.1 that was free a moment ago (0 if none could be had).
std::uint16_t free_local_port();

// Connects to 127.0.0.1:port (retrying for up to 20 s while the run starts),
// sends one continue and waits until the run ends (its exit reply, or the
// connection closed). False if it never connected.
bool continue_to_the_end(std::uint16_t port);

}  // namespace sim
