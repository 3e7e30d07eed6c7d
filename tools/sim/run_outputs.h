// The files of one run (--vcd, --pulseview, --track, --report, --profile, --itm): opened before
// the run
// starts, so that a path that cannot be written stops it at once, and
// landed together at its end (see board::commit_together).
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "board/output_file.h"
#include "board/vcd_writer.h"
#include "sim_options.h"
#include "vcd_trigger.h"

namespace sim {

class RunOutputs {
 public:
  // Throws board::OutputError when an output cannot be opened.
  explicit RunOutputs(const SimOptions& options);

  board::VcdWriter* vcd() const { return vcd_.get(); }
  board::OutputFile* track() const { return track_.get(); }
  board::OutputFile* profile() const { return profile_.get(); }
  VcdTrigger* vcd_trigger() const { return vcd_trigger_.get(); }
  board::OutputFile* itm() const { return itm_.get(); }
  bool wants_report() const { return report_ != nullptr; }

  // Writes the report (when one was asked for), then lands every output;
  // throws board::OutputError saying which one failed and why, and then
  // none of the files has been replaced.
  void commit(const nlohmann::json& report);

 private:
  std::unique_ptr<board::VcdWriter> vcd_;
  std::unique_ptr<VcdTrigger> vcd_trigger_;  // a window on an event
  std::unique_ptr<board::OutputFile> pulseview_;
  std::unique_ptr<board::OutputFile> track_;
  std::unique_ptr<board::OutputFile> report_;
  std::unique_ptr<board::OutputFile> profile_;
  std::unique_ptr<board::OutputFile> itm_;
};

}  // namespace sim
