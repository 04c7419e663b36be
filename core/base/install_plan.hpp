// One program to run with its arguments and the plans to run after it: the record every
// installation of the system runs, and its JSON form for the front end.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask {

struct InstallPlan {
  std::string program;
  std::vector<std::string> args;
  std::vector<InstallPlan> then;  // run in order after this one succeeded
};

// {"program", "args"} and, only when there are follow-ups, "then".
inline nlohmann::ordered_json install_plan_json(const InstallPlan& plan) {
  nlohmann::ordered_json out;
  out["program"] = plan.program;
  out["args"] = plan.args;
  if (!plan.then.empty()) {
    out["then"] = nlohmann::ordered_json::array();
    for (const auto& next : plan.then) out["then"].push_back(install_plan_json(next));
  }
  return out;
}

}  // namespace vask
