#include "board/bus.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board/power_off.h"

namespace board {

Bus::Region Bus::no_region_{0, 0, nullptr, {}, kNever, false, true, false};

void Bus::map(std::uint32_t base, std::uint32_t size, Model& model, std::string name) {
  const bool events = model.has_events();
  regions_.push_back(Region{base, size, &model, std::move(name), kNever, false,
                            !events || model.reads_keep_schedule(), events});
  // The vector may have moved: point the pages at the regions again. A page
  // keeps the region mapped first; the others on it are found by search.
  pages_.fill(&no_region_);
  for (Region& region : regions_) {
    const std::uint64_t first = region.base / kPageBytes * kPageBytes;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{region.base} + region.size,
                                                      first + std::uint64_t{kPageBytes} * kPages);
    for (std::uint64_t a = first; a < end; a += kPageBytes) {
      Region*& page = pages_[page_of(static_cast<std::uint32_t>(a))];
      if (page == &no_region_) page = &region;
    }
  }
  timed_.clear();
  for (Region& region : regions_) region.timed = false;
  earliest_region_ = nullptr;
  stale_ = true;
  note_due();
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
  return *const_cast<Region*>(region);
}

void Bus::power_off() {
  throw PowerOff();
}

void Bus::wake() {
  catch_up();
  if (clock_.powered_off()) power_off();
}

std::uint32_t Bus::debug_read(std::uint32_t address) {
  Region& region = region_of(address, "read");
  catch_up();
  const std::uint32_t value = region.model->debug_read(address - region.base);
  refresh(region);
  return value;
}

void Bus::debug_write(std::uint32_t address, std::uint32_t value) {
  Region& region = region_of(address, "write");
  catch_up();
  region.model->debug_write(address - region.base, value);
  refresh(region);
  repeats_ = 0;
  skip_pending_ = false;
}

void Bus::run_due_events() {
  if (stale_) {
    for (Region& region : regions_) {
      if (!region.has_events) continue;  // always kNever, as mapped
      region.next_event = region.model->next_event();
      note_timed(region);
    }
    stale_ = false;
    find_earliest();
  }
  const Ticks now = clock_.now();
  while (earliest_ <= now) {
    Region& due = *earliest_region_;
    due.model->run_until(due.next_event);
    due.next_event = due.model->next_event();
    find_earliest();
  }
}

void Bus::find_earliest() {
  // The first of equal times wins: models with events at one time run in
  // the order they were mapped.
  earliest_region_ = nullptr;
  earliest_ = kNever;
  for (Region* region : timed_) {
    if (region->next_event < earliest_) {
      earliest_region_ = region;
      earliest_ = region->next_event;
    }
  }
  note_due();
}

void Bus::note_timed(Region& region) {
  if (region.timed || region.next_event == kNever) return;
  region.timed = true;
  timed_.insert(std::upper_bound(timed_.begin(), timed_.end(), &region), &region);
}

void Bus::moved(Region& region, Ticks next) {
  const Ticks before = region.next_event;
  region.next_event = next;
  note_timed(region);
  if (next < earliest_) {
    earliest_ = next;
    earliest_region_ = &region;
    note_due();
  } else if (next == earliest_ || before == earliest_) {
    find_earliest();  // a tie goes to the region mapped first
  }
}

void Bus::arm_skip(const Region& region, std::uint32_t address) {
  if (skip_after_ == kNoSkip) return;  // skipping off: the count only wrapped
  // Nothing can change this register before its next change, so the loop
  // would read the same value until then: its next read skips to it, or to
  // power-off.
  const Ticks change = region.model->next_change(address - region.base);
  skip_to_ = std::min(change, clock_.power_off_at());
  skip_pending_ = true;
  repeats_ = 0;
}

}  // namespace board
