// Standard input, output and error, when the caller closed them
// (`veltor-sim >&-`), are held by a placeholder that refuses every read and
// write (EBADF). Otherwise the next file opened takes the free number, and
// the serial bytes or a message land in an output file.
#pragma once

namespace sim {

void hold_closed_standard_streams();

}  // namespace sim
