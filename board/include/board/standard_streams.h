// Standard input, output and error, when the caller closed them
// (`veltor-sim >&-`, `veltor-view 2>&-`), are held by a placeholder that
// refuses every read and write (EBADF). Otherwise the next file opened takes
// the free number, and the serial bytes, a summary or a message land in an
// output file. Called first thing in main().
#pragma once

namespace board {

void hold_closed_standard_streams();

}  // namespace board
