// The --report summary of a run: what the observer saw, the scenario that
// ran and what the firmware back-end adds (the image's figures).
#pragma once

#include <nlohmann/json.hpp>

#include "firmware_backend.h"
#include "run_observer.h"
#include "sim_options.h"

namespace sim {

nlohmann::json run_report(const SimOptions& options, const RunObserver& observer,
                          const FirmwareBackend& backend);

}  // namespace sim
