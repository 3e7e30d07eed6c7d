#include "vcd_options.h"

#include <cstdlib>
#include <sstream>

#include "sim_options.h"
#include "vcd_space.h"

namespace sim {

namespace {

using board::scenario::ScenarioError;

double seconds_given(const std::string& text, const char* option) {
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  // Written so that NaN fails too.
  if (text.empty() || *end != '\0' || !(s >= 0 && s <= board::scenario::kMaxDuration)) {
    throw ScenarioError(std::string(option) + ": '" + text +
                        "' is not a number of seconds from 0 to 1e8");
  }
  return s;
}

std::string seconds_text(double s) {
  std::ostringstream out;
  out << s << " s";
  return out.str();
}

}  // namespace

void add_vcd_options(CLI::App& app, VcdGiven& g) {
  app.add_option("--vcd-from", g.from,
                 "With --vcd: write the trace from T s of board time (the lines' levels then as "
                 "its initial values)")
      ->type_name("T");
  app.add_option("--vcd-until", g.until, "With --vcd: write the trace up to T s of board time")
      ->type_name("T");
  app.add_option("--vcd-on", g.on, kVcdTriggerHelp)->type_name("EVENT[,before=T][,after=T]");
  app.add_option("--pulseview", g.pulseview,
                 "With --vcd: write a PulseView session that opens the trace with its channels "
                 "named and the SPI and UART decoders set")
      ->type_name("FILE.pvs");
}

void apply_vcd_options(const VcdGiven& g, SimOptions& o, board::OutputPlan& plan) {
  for (const auto& [name, set] :
       {std::pair{"--vcd-from", g.from.has_value()}, std::pair{"--vcd-until", g.until.has_value()},
        std::pair{"--vcd-on", g.on.has_value()},
        std::pair{"--pulseview", g.pulseview.has_value()}}) {
    if (set && !o.vcd)
      throw ScenarioError(std::string(name) + " needs --vcd (the trace it is for)");
  }
  // A scenario's window is checked even when no --vcd takes it (a run of
  // many), so that a bad one is found before anything runs.
  if (g.on && (g.from || g.until)) {
    throw ScenarioError(
        "--vcd-on opens the window itself: it does not go with --vcd-from or "
        "--vcd-until");
  }
  // The command line's window replaces the scenario's whole.
  const auto& s = o.scenario;
  const bool own_window = g.from || g.until || g.on;
  std::optional<double> from = own_window ? std::nullopt : s.vcd_from_s;
  std::optional<double> until = own_window ? std::nullopt : s.vcd_until_s;
  std::optional<std::string> on = own_window ? g.on : s.vcd_on;
  if (g.from) from = seconds_given(*g.from, "--vcd-from");
  if (g.until) until = seconds_given(*g.until, "--vcd-until");
  if (on && (from || until))
    throw ScenarioError("the scenario's vcd_on does not go with vcd_from or vcd_until");

  if (from && until && !(*until > *from)) {
    throw ScenarioError("--vcd-until " + seconds_text(*until) + " is not after --vcd-from " +
                        seconds_text(*from) + ": the window would be empty");
  }
  if (!o.forever) {
    const std::string run = " is beyond the run, which ends at " + seconds_text(s.duration_s);
    if (from && *from >= s.duration_s)
      throw ScenarioError("--vcd-from " + seconds_text(*from) + run);
    if (until && *until > s.duration_s)
      throw ScenarioError("--vcd-until " + seconds_text(*until) + run);
  }

  VcdRequest& r = o.vcd_request;
  if (on) {
    r.trigger = parse_vcd_trigger(*on);
    r.window.on_trigger = true;
    r.window.before = board::from_seconds(r.trigger->before_s);
    if (r.trigger->after_s) r.window.after = board::from_seconds(*r.trigger->after_s);
  } else {
    if (from) r.window.from = board::from_seconds(*from);
    if (until) r.window.until = board::from_seconds(*until);
  }
  if (g.pulseview) {
    if (o.vcd->kind != board::OutputTarget::Kind::kFile)
      throw ScenarioError("--pulseview needs --vcd to name a file, for the session to open");
    r.pulseview = plan.add_output("--pulseview", *g.pulseview);
  }
  check_vcd_fits(o);
}

}  // namespace sim
