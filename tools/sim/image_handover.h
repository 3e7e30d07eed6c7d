// veltor-sim runs the firmware built for the host and does not load the
// emulator library, so that a host run starts at once. A command line that
// needs the image runner (--image, --bench) is handed over to
// veltor-sim-image beside it by exec: the same process, standard streams
// and signals, so a caller cannot tell the difference.
#pragma once

namespace sim {

// Returns when there is nothing to hand over, or when veltor-sim-image is
// not there (the options then say that this build cannot run an image).
void hand_over_to_image_runner(int argc, char** argv);

}  // namespace sim
