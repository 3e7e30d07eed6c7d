/*
 * Starts from the observer's own summary and adds the stop reason, the scenario and the back-end's
 * figures to the same JSON object, so a key set here replaces one of the same name.
 */
#include "run_report.h"

#include "stop_signals.h"

namespace sim {

nlohmann::json run_report(const SimOptions& o, const RunObserver& observer,
                          const FirmwareBackend& backend) {
  const auto& s = o.scenario;
  nlohmann::json r = observer.report();
  // A stop signal wins over the back-end's reason; null means neither was set.
  r["stopped_by"] = stop_reason() != 0              ? nlohmann::json(stop_name(stop_reason()))
                    : !backend.stopped_by().empty() ? nlohmann::json(backend.stopped_by())
                                                    : nullptr;
  r["duration_s"] = o.forever ? nlohmann::json(nullptr) : nlohmann::json(s.duration_s);
  r["seed"] = s.seed;
  r["path"] = s.path.text;
  r["surface"] = s.surface.text;
  r["crystal"] = s.crystal_present ? "present" : "absent";
  r["sensor"] = board::scenario::name_of(s.sensor);
  if (nlohmann::json image = backend.report(); !image.is_null()) r["image"] = image;
  return r;
}

}  // namespace sim
