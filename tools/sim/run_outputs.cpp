/*
 * Creates one writer for each output the options ask for and leaves the rest null, a null that
 * commit passes on and the accessors return. The members own the writers, so if a later one throws
 * in the constructor, those already opened are destroyed with it.
 */
#include "run_outputs.h"

#include "pulseview_session.h"

namespace sim {

RunOutputs::RunOutputs(const SimOptions& o) {
  if (o.vcd) vcd_ = std::make_unique<board::VcdWriter>(*o.vcd, o.vcd_request.window);
  if (vcd_ && o.vcd_request.trigger)
    vcd_trigger_ = std::make_unique<VcdTrigger>(*o.vcd_request.trigger, *vcd_);
  if (o.vcd_request.pulseview) {
    pulseview_ = std::make_unique<board::OutputFile>(*o.vcd_request.pulseview);
    // o.vcd is read without a test, so a session request has to come with a VCD output.
    pulseview_->write(pulseview_session(o.vcd->path.empty() ? o.vcd->given : o.vcd->path));
  }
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
  board::commit_together({vcd_ ? &vcd_->finish() : nullptr, pulseview_.get(), track_.get(),
                          report_.get(), profile_.get(), itm_.get()});
}

}  // namespace sim
