#include "board/bus.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board/power_off.h"

namespace board {

void Bus::map(std::uint32_t base, std::uint32_t size, Model& model, std::string name) {
  regions_.push_back(Region{base, size, &model, std::move(name)});
}

const Bus::Region* Bus::find(std::uint32_t address) const {
  for (const Region& region : regions_) {
    if (address - region.base < region.size) return &region;
  }
  return nullptr;
}

void Bus::unmapped(std::uint32_t address, const char* access) const {
  char text[96];
  std::snprintf(text, sizeof text, "%s of unmapped address 0x%08X", access,
                static_cast<unsigned>(address));
  throw BusError(text);
}

void Bus::sync() {
  const Ticks now = clock_.now();
  for (;;) {
    Model* due = nullptr;
    Ticks earliest = kNever;
    for (const Region& region : regions_) {
      const Ticks t = region.model->next_event();
      if (t < earliest) {
        earliest = t;
        due = region.model;
      }
    }
    if (due == nullptr || earliest > now) break;
    due->run_until(earliest);
  }
  if (clock_.powered_off()) throw PowerOff();
}

std::uint32_t Bus::read(std::uint32_t address) {
  const Region* region = find(address);
  if (region == nullptr) unmapped(address, "read");
  // The poll goes on: nothing could change the value before the skip point.
  if (skip_pending_ && address == last_address_) clock_.advance_to(skip_to_);
  skip_pending_ = false;
  sync();
  const std::uint32_t value = region->model->read(address - region->base);
  note_poll(*region, address, value);
  return value;
}

void Bus::write(std::uint32_t address, std::uint32_t value) {
  const Region* region = find(address);
  if (region == nullptr) unmapped(address, "write");
  sync();
  region->model->write(address - region->base, value);
  repeats_ = 0;
  skip_pending_ = false;
}

void Bus::note_poll(const Region& region, std::uint32_t address, std::uint32_t value) {
  if (address == last_address_ && value == last_value_) {
    ++repeats_;
  } else {
    last_address_ = address;
    last_value_ = value;
    repeats_ = 0;
  }
  if (fast_forward_after_ == 0 || repeats_ < fast_forward_after_) return;
  // Nothing can change this register before its next change, so the loop
  // would read the same value until then: its next read skips to it, or to
  // power-off.
  const Ticks change = region.model->next_change(address - region.base);
  skip_to_ = std::min(change, clock_.power_off_at());
  skip_pending_ = true;
  repeats_ = 0;
}

}  // namespace board
