// A simple SPI device for tests of the link: answers each byte with the next
// reply of its script (then with a fixed idle byte) and keeps what it got.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "board/spi_device.h"

namespace board {

class ScriptedSpiDevice : public SpiDevice {
 public:
  explicit ScriptedSpiDevice(std::vector<std::uint8_t> replies = {}, std::uint8_t idle = 0xFF)
      : replies_(replies.begin(), replies.end()), idle_(idle) {}

  std::uint8_t exchange(const SpiFrame& frame) override {
    received_.push_back(frame);
    if (replies_.empty()) return idle_;
    const std::uint8_t reply = replies_.front();
    replies_.pop_front();
    return reply;
  }

  const std::vector<SpiFrame>& received() const { return received_; }

 private:
  std::deque<std::uint8_t> replies_;
  std::uint8_t idle_;
  std::vector<SpiFrame> received_;
};

}  // namespace board
