// Runs an install plan: the program, then its follow-up plans, each with its output streamed
// line by line to the page and the last lines kept to explain a failure. Blocks the calling
// thread for the whole installation (password prompt included); two reader threads per run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/base/install_plan.hpp"
#include "core/base/result.hpp"

namespace vask {

struct InstallHooks {
  std::function<void(const std::string& line)> output;  // one trimmed, non-empty piece; any thread
  std::function<void()> forget_caches;                  // after every run that was waited for
};

// The first failure of the plan or of one of its `then` plans (not theirs) ends the chain.
Status run_install_chain(const InstallPlan& plan, const InstallHooks& hooks);
Status run_install(const InstallPlan& plan, const InstallHooks& hooks);

}  // namespace vask
