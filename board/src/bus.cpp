#include "board/bus.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board/power_off.h"

namespace board {

Bus::Region Bus::no_region_{0, 0, nullptr, {}, kNever};

void Bus::map(std::uint32_t base, std::uint32_t size, Model& model, std::string name) {
  regions_.push_back(Region{base, size, &model, std::move(name), kNever});
  last_region_ = &no_region_;  // the vector may have moved
  stale_ = true;
}

const Bus::Region* Bus::search(std::uint32_t address) const {
  for (const Region& region : regions_) {
    if (address - region.base < region.size) return &region;
  }
  return nullptr;
}

Bus::Region& Bus::look_up(std::uint32_t address, const char* access) {
  const Region* region = search(address);
  if (region == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s of unmapped address 0x%08X", access,
                  static_cast<unsigned>(address));
    throw BusError(text);
  }
  last_region_ = const_cast<Region*>(region);
  return *last_region_;
}

void Bus::power_off() {
  throw PowerOff();
}

void Bus::run_due_events() {
  if (stale_) {
    earliest_ = kNever;
    for (Region& region : regions_) {
      region.next_event = region.model->next_event();
      earliest_ = std::min(earliest_, region.next_event);
    }
    stale_ = false;
  }
  const Ticks now = clock_.now();
  while (earliest_ <= now) {
    Region* due = &regions_.front();
    for (Region& region : regions_) {
      if (region.next_event < due->next_event) due = &region;
    }
    due->model->run_until(due->next_event);
    refresh(*due);
  }
}

void Bus::moved(Region& region, Ticks next) {
  const Ticks before = region.next_event;
  region.next_event = next;
  if (next < earliest_) {
    earliest_ = next;
  } else if (before == earliest_) {
    earliest_ = kNever;
    for (const Region& r : regions_) earliest_ = std::min(earliest_, r.next_event);
  }
}

void Bus::arm_skip(const Region& region, std::uint32_t address) {
  // Nothing can change this register before its next change, so the loop
  // would read the same value until then: its next read skips to it, or to
  // power-off.
  const Ticks change = region.model->next_change(address - region.base);
  skip_to_ = std::min(change, clock_.power_off_at());
  skip_pending_ = true;
  repeats_ = 0;
}

}  // namespace board
