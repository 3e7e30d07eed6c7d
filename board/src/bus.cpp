#include "board/bus.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board/power_off.h"

namespace board {

void Bus::map(std::uint32_t base, std::uint32_t size, Model& model, std::string name) {
  regions_.push_back(Region{base, size, &model, std::move(name), kNever});
  stale_ = true;
}

Bus::Region* Bus::find(std::uint32_t address) {
  return const_cast<Region*>(std::as_const(*this).find(address));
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
  if (clock_.powered_off()) throw PowerOff();
}

void Bus::refresh(Region& region) {
  const Ticks before = region.next_event;
  region.next_event = region.model->next_event();
  if (region.next_event < earliest_) {
    earliest_ = region.next_event;
  } else if (before == earliest_ && region.next_event != before) {
    earliest_ = kNever;
    for (const Region& r : regions_) earliest_ = std::min(earliest_, r.next_event);
  }
}

std::uint32_t Bus::read(std::uint32_t address) {
  Region* region = find(address);
  if (region == nullptr) unmapped(address, "read");
  // The poll goes on: nothing could change the value before the skip point.
  if (skip_pending_ && address == last_address_) clock_.advance_to(skip_to_);
  skip_pending_ = false;
  sync();
  const std::uint32_t value = region->model->read(address - region->base);
  refresh(*region);
  note_poll(*region, address, value);
  return value;
}

void Bus::write(std::uint32_t address, std::uint32_t value) {
  Region* region = find(address);
  if (region == nullptr) unmapped(address, "write");
  sync();
  region->model->write(address - region->base, value);
  refresh(*region);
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
