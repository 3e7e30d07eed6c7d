// What the image runner calls when a debugger or a profile is attached;
// the runner holds none without them.
#pragma once

#include <memory>

#include "debug/core_view.h"
#include "debug/image_debugger.h"
#include "emu/cycle_profile.h"

namespace emu {

class RunHooks {
 public:
  RunHooks(const CoreView& core, const ElfImage& image, const ImageRunOptions& options)
      : profile_(options.profile) {
    if (options.debug.transport != nullptr) {
      debugger_ = std::make_unique<ImageDebugger>(core, *options.debug.transport, options.debug);
    }
    if (profile_ != nullptr) profile_->start(image, core.flash);
  }

  // Before the core first runs and after each halt: false ends the run.
  bool serve() { return debugger_ == nullptr || debugger_->serve(); }
  bool halted() const { return debugger_ != nullptr && debugger_->halted(); }
  bool debugging() const { return debugger_ != nullptr; }
  // The core stopped at a fault it is about to take: the client hears of it
  // at the next serve().
  void stop_at_fault(int signal) {
    if (debugger_ != nullptr) debugger_->stop_at_fault(signal);
  }

  ImageDebugger::Block on_block(std::uint32_t address) {
    return debugger_ != nullptr ? debugger_->on_block(address) : ImageDebugger::Block::Run;
  }
  void charged(std::uint32_t address, std::uint32_t bytes, std::uint64_t cycles) {
    if (profile_ != nullptr) profile_->on_block(address, bytes, cycles);
    if (debugger_ != nullptr) debugger_->charged(address, bytes);
  }
  void entered(std::uint32_t address, std::uint32_t bytes, std::uint32_t instructions) {
    if (debugger_ != nullptr) debugger_->entered(address, bytes, instructions);
  }
  void ended_between_blocks() {
    if (debugger_ != nullptr) debugger_->ended_between_blocks();
  }
  void on_access(std::uint32_t address, unsigned size, bool write) {
    if (debugger_ != nullptr) debugger_->on_access(address, size, write);
  }
  void on_end(const ImageReport& report) {
    if (profile_ != nullptr) profile_->finish(report.core_cycles());
    if (debugger_ != nullptr) debugger_->on_end(report);
  }

 private:
  std::unique_ptr<ImageDebugger> debugger_;
  CycleProfile* profile_;
};

}  // namespace emu
