// The render context of one TeX installation: which request owns each picture place (slot)
// and the child it runs, the memo of plans that worked, the formats that failed, the result
// memory cache and the gate that lets three builds run at once. Shared by every render on it;
// each table has its own lock, held only for one map operation. Any thread.
//
//   slot:  free ── claim (n) ──▶ claimed ── child starts ──▶ running (n, group)
//                                   ▲                              │ ends / killed
//                                   └──── claim (n + k) kills ─────┘
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/build/build_process.hpp"
#include "core/pictures/snippet.hpp"

namespace vask {

// The child a slot's current render runs. The group, not its bare id: once the child is reaped
// its id may belong to someone else, and the group is never signalled after that.
struct SlotProcess {
  std::uint64_t generation = 0;
  std::shared_ptr<ProcessGroup> group;
};

struct SnippetContext {
  explicit SnippetContext(std::filesystem::path bin) : bin_dir(std::move(bin)) {}
  SnippetContext(const SnippetContext&) = delete;
  SnippetContext& operator=(const SnippetContext&) = delete;

  const std::filesystem::path bin_dir;

  std::mutex slots_lock;
  std::unordered_map<std::string, std::uint64_t> generations;  // guarded by slots_lock
  std::unordered_map<std::string, SlotProcess> processes;      // guarded by slots_lock

  std::atomic<std::uint64_t> generation_counter{0};

  std::mutex plans_lock;
  std::unordered_map<std::string, SnippetPlan> plans;  // by preamble key

  std::mutex failed_formats_lock;
  std::unordered_set<std::string> failed_formats;  // format keys

  std::mutex format_locks_lock;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> format_locks;

  std::mutex results_lock;
  std::unordered_map<std::string, SnippetResult> results;  // by cache key, 200 at most

  std::mutex gate_lock;
  std::condition_variable gate_changed;
  unsigned running_builds = 0;  // guarded by gate_lock

  // How long one child may run before its group is killed; tests shorten it.
  std::chrono::milliseconds process_deadline{std::chrono::seconds(40)};
};

inline constexpr unsigned kBuildGatePlaces = 3;

// The newest generation for `slot`; the child of an older one is killed at once.
std::uint64_t claim_slot(SnippetContext& context, const std::string& slot);

bool slot_is_current(SnippetContext& context, const std::string& slot, std::uint64_t generation);

// A place at the build gate, waited for on construction and given back on destruction.
class BuildGatePlace {
 public:
  explicit BuildGatePlace(SnippetContext& context);
  ~BuildGatePlace();
  BuildGatePlace(const BuildGatePlace&) = delete;
  BuildGatePlace& operator=(const BuildGatePlace&) = delete;

 private:
  SnippetContext& context_;
};

}  // namespace vask
