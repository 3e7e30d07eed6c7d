#include "run_outputs.h"

namespace sim {

RunOutputs::RunOutputs(const SimOptions& o) {
  if (o.vcd) vcd_ = std::make_unique<board::VcdWriter>(*o.vcd);
  if (o.track) track_ = std::make_unique<board::OutputFile>(*o.track);
  if (o.report) report_ = std::make_unique<board::OutputFile>(*o.report);
  if (o.debug.profile) profile_ = std::make_unique<board::OutputFile>(*o.debug.profile);
  if (o.debug.itm) itm_ = std::make_unique<board::OutputFile>(*o.debug.itm);
}

void RunOutputs::commit(const nlohmann::json& report) {
  if (report_) {
    // Serial text may hold any bytes (frame dumps): keep the JSON valid.
    report_->write(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  }
  board::commit_together(
      {vcd_ ? &vcd_->finish() : nullptr, track_.get(), report_.get(), profile_.get(), itm_.get()});
}

}  // namespace sim
