// The type of one memory-mapped register. On the chip it is a volatile word at
// its reference-manual address; on the host it is a proxy whose reads and
// writes go to the virtual board's bus with that same address.
#pragma once

#include <cstdint>

#if defined(VELTOR_HOST)
#include "host_register.h"
using reg32 = platform::host::Reg;
#else
using reg32 = volatile std::uint32_t;
#endif
