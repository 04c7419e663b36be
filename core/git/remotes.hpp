// Talking to a server: fetch, pull and push run git with streamed progress and can be
// cancelled; adding a remote connects a project to a server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/branches.hpp"
#include "core/git/errors.hpp"
#include "core/git/runner.hpp"
#include "core/json/decode.hpp"

namespace vask::git {

inline constexpr std::string_view kDefaultSshCommand = "ssh -o BatchMode=yes -o ConnectTimeout=20";
inline constexpr std::string_view kProgressEvent = "git://progress";

struct ProgressLine {
  std::string phase;
  std::optional<std::uint32_t> percent;
};
std::optional<ProgressLine> parse_progress_line(std::string_view line);

// Sends one `git://progress` payload; the native layer emits it to every window.
using ProgressEmitter = std::function<void(const Json& payload)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The throttle of one network operation: at most one event per 100 ms, 100 % always sent.
// Used only by the thread that runs the operation.
class ProgressState {
 public:
  ProgressState(std::string operation, ProgressEmitter emit, Clock clock = std::chrono::steady_clock::now);
  void on_git_progress(std::string_view phase, std::optional<std::uint32_t> percent);

 private:
  std::string operation_;
  ProgressEmitter emit_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_emit_;
};

Json git_progress_json(std::string_view operation, std::string_view phase, std::optional<std::uint32_t> percent);

using ProgressCallback = std::function<void(std::string_view phase, std::optional<std::uint32_t> percent)>;

// Runs git in a process group of its own, hands its progress lines to `progress` on this thread
// and stops the group when `cancel` turns true (then the result is `cancelled`).
GitResult<GitOutput> run_git_network(const GitContext& context, const std::vector<std::string>& args,
                                     const CancelFlag& cancel, const ProgressCallback& progress);

GitResult<std::optional<std::string>> branch_remote(const GitContext& context, std::string_view branch);
// The host of an address; nullopt for a local path or an address without a host.
std::optional<std::string> address_host(std::string_view address);
std::optional<std::string> remote_host(const GitContext& context, std::string_view remote);

GitResult<bool> git_fetch(const GitContext& context, const CancelFlag& cancel, const ProgressEmitter& emit);
GitResult<PullOutcome> git_pull(const GitContext& context, const CancelFlag& cancel, const ProgressEmitter& emit);
GitUnitResult git_push(const GitContext& context, bool publish, const CancelFlag& cancel, const ProgressEmitter& emit);
GitUnitResult git_add_remote(const GitContext& context, std::string_view url);

}  // namespace vask::git
