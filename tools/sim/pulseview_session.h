// --pulseview FILE.pvs: a PulseView session setup for the run's VCD. It
// names and colours the trace's channels and sets up the SPI decoder
// (mode 3, chip select active low, MSB first, on CS, SCK, MOSI, MISO) and
// the UART decoder (115200 8N1 on TX). PulseView keeps such a file as
// QSettings INI text; decoder options are GVariants stored as their type
// string and serialized bytes. The [device] group names the VCD, as
// PulseView writes it for a session on an input file.
#pragma once

#include <filesystem>
#include <string>

namespace sim {

std::string pulseview_session(const std::filesystem::path& vcd);

}  // namespace sim
