/*
 * Lets a newer request for a slot displace the older one, and limits how many builds run at once.
 * A claim returns a number that its render can later hand to slot_is_current to learn whether it
 * has been displaced. Builds wait on a condition variable until the count of running ones drops
 * below the limit.
 */
#include "core/pictures/context.hpp"

#include <signal.h>

namespace vask {

std::uint64_t claim_slot(SnippetContext& context, const std::string& slot) {
  const std::uint64_t generation = context.generation_counter.fetch_add(1) + 1;
  std::lock_guard hold(context.slots_lock);
  context.generations[slot] = generation;
  if (auto it = context.processes.find(slot); it != context.processes.end()) {
    if (it->second.group) it->second.group->signal(SIGKILL);
    // The entry goes with the kill, so a later claim doesn't signal the same group again.
    context.processes.erase(it);
  }
  return generation;
}

bool slot_is_current(SnippetContext& context, const std::string& slot, std::uint64_t generation) {
  std::lock_guard hold(context.slots_lock);
  const auto it = context.generations.find(slot);
  return it != context.generations.end() && it->second == generation;
}

BuildGatePlace::BuildGatePlace(SnippetContext& context) : context_(context) {
  std::unique_lock hold(context_.gate_lock);
  context_.gate_changed.wait(hold, [&] { return context_.running_builds < kBuildGatePlaces; });
  ++context_.running_builds;
}

BuildGatePlace::~BuildGatePlace() {
  {
    std::lock_guard hold(context_.gate_lock);
    --context_.running_builds;
  }
  // Notified after the lock is released, so the woken thread needn't wait for it. One place came
  // free, so one waiter is enough.
  context_.gate_changed.notify_one();
}

}  // namespace vask
