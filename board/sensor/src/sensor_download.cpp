// SensorModel: the firmware-image download and the configuration after it.
#include "board/sensor/sensor_model.h"

#include <algorithm>

#include "sensor_map.h"

namespace board {

using namespace sensor_map;

namespace {

bool contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Walks the download state machine one register write at a time. The three preambles and
// SROM_Enable must come in order with their exact values; a wrong value or a skipped step falls
// back to Idle, and only Preamble1 can start again from there.
void SensorModel::download_write(std::uint8_t address, std::uint8_t value, Ticks at) {
  static_cast<void>(at);
  if (address != kSromLoad) regs_[address] = value;
  switch (address) {
    case kPreamble1:
      download_ = value == kPreamble1Value ? Download::Preamble1 : Download::Idle;
      // Cleared here and not at SROM_Enable, so a fault flagged between the two still makes
      // finish_download reject the image.
      image_fault_ = false;
      break;
    case kPreamble2:
      download_ = download_ == Download::Preamble1 && value == kPreamble2Value ? Download::Preamble2
                                                                               : Download::Idle;
      break;
    case kPreamble3:
      download_ = download_ == Download::Preamble2 && value == kPreamble3Value ? Download::Preamble3
                                                                               : Download::Idle;
      break;
    case kSromEnable:
      if (download_ == Download::Preamble3 && value == kSromEnableValue) {
        // A new image replaces the old one: until it is whole, none runs.
        download_ = Download::Loading;
        image_wire_index_ = image_received_ = 0;
        image_mismatch_ = image_ok_ = false;
        image_sum_ = 0;
        config_bits_written_ = extended_written_ = configured_ = false;
        // With configured_ now false this stops tracking at once.
        update_tracking(at);
      } else {
        download_ = Download::Idle;
      }
      break;
    case kSromLoad:
      if (download_ == Download::Loading) image_byte(value);
      break;
    default:
      break;
  }
}

// Two indexes run here: the wire index counts every byte sent, image_received_ only those that
// arrive. If byte 5 is dropped, byte 6 is compared with expected_image[5], and the total ends at
// 1985, one short of a good image.
void SensorModel::image_byte(std::uint8_t value) {
  const int index = image_wire_index_++;
  if (contains(config_.drop_image_bytes, index)) return;
  if (contains(config_.corrupt_image_bytes, index)) value = static_cast<std::uint8_t>(~value);
  const auto position = static_cast<std::size_t>(image_received_);
  if (!config_.expected_image.empty() &&
      (position >= config_.expected_image.size() || config_.expected_image[position] != value)) {
    image_mismatch_ = true;
  }
  // The sum wraps at 8 bits: 200 + 100 gives 44.
  image_sum_ = static_cast<std::uint8_t>(image_sum_ + value);
  ++image_received_;
}

void SensorModel::finish_download(Ticks at) {
  download_ = Download::Done;
  image_ok_ = image_received_ == kImageSize && !image_mismatch_ && !image_fault_;
  // Kept for a bad image too, but an SROM_ID read answers 0 unless image_ok_ is set.
  image_id_ = image_sum_;
  board_.trace().mark(Mark{at, "sensor.image", image_ok_ ? 1 : 0});
}

void SensorModel::note_configuration(Ticks at) {
  const bool now = image_ok_ && config_bits_written_ && extended_written_;
  // The mark is made once per configuration; repeated writes of either register only pass through
  // to update_tracking.
  if (now && !configured_) {
    configured_ = true;
    board_.trace().mark(Mark{at, "sensor.configured", 1});
  }
  update_tracking(at);
}

}  // namespace board
