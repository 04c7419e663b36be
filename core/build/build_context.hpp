// The state that every build of one TeX installation shares: the generation counter that lets
// a newer request supersede older ones, the slot of the child running now, and the lock that
// keeps builds of one installation one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/build/build_process.hpp"
#include "core/build/citations.hpp"
#include "core/build/warm.hpp"

namespace vask {

// Preamble fingerprints whose format failed, is being made or checked, or was found to give
// the plain build's pages. Shared with the threads that make and check formats, so it
// outlives a context that is dropped meanwhile.
struct FormatState {
  std::mutex lock;
  std::set<std::string> failed;    // guarded by lock
  std::set<std::string> building;  // guarded by lock
  std::set<std::string> checking;  // guarded by lock
  std::set<std::string> trusted;   // guarded by lock; verdicts read or made in this run
  // Signalled whenever a format build ends.
  std::condition_variable built;
  // The base format's path as kpsewhich names it, once asked ("" when it can't say).
  std::optional<std::string> base_format;  // guarded by lock
  // A check is copying a build's sources aside; the next build waits before rewriting them.
  bool copying = false;            // guarded by lock
  std::condition_variable copied;
  // A format build that runs longer is stopped and its fingerprint marked failed.
  std::chrono::steady_clock::duration build_time_limit = std::chrono::seconds(180);
  // The format builds running now, killed when their context is stopped; once stopped, no
  // new format build starts.
  std::vector<std::shared_ptr<ProcessGroup>> children;  // guarded by lock
  bool stopped = false;                                 // guarded by lock
  // The format builds' and checks' threads still running. A context's end waits for them: a
  // thread left running while the process exits uses what exit is freeing.
  int workers = 0;  // guarded by lock
  std::condition_variable workers_ended;
};

// Runs `work` on a detached thread counted in `formats.workers` until it returns. Throws
// std::system_error, with the count taken back, when no thread can be started.
void start_format_worker(const std::shared_ptr<FormatState>& formats, std::function<void()> work);

// Lock order: `running_lock` is taken before `build_lock` only in the short cancel step of a
// new request; inside a build, `running_lock`, `formats->lock`, `warm_pool.lock` and
// `references_lock` are each held briefly and never two together.
// Owned through a shared pointer in the program, so that a format check that ends after its
// build can start the warm engines of a format it found trustworthy.
struct BuildContext : std::enable_shared_from_this<BuildContext> {
  BuildContext(bool tectonic_engine, std::filesystem::path tool)
      : tectonic(tectonic_engine),
        tool_path(std::move(tool)),
        time_limit(tectonic_engine ? std::chrono::seconds(900) : std::chrono::seconds(180)) {}
  BuildContext(const BuildContext&) = delete;
  BuildContext& operator=(const BuildContext&) = delete;
  // Format builds still running are stopped, and their threads waited for (at most 10 s);
  // the pool stops its engines itself.
  ~BuildContext();

  const bool tectonic;
  const std::filesystem::path tool_path;  // the TeX bin folder, or the Tectonic program
  // From the start of a build request to the end of its last run, shared by all its reruns.
  std::chrono::steady_clock::duration time_limit;

  std::shared_ptr<FormatState> formats = std::make_shared<FormatState>();
  std::atomic<std::uint64_t> generation{0};  // the newest request's number; only grows

  std::mutex running_lock;
  std::optional<RunningChild> running;  // guarded by running_lock

  std::mutex build_lock;  // held by one request from preparing its folders to its end

  WarmPool warm_pool;

  // The list of latexmk rc files the user trusted; empty: none is ever run.
  std::filesystem::path rc_trust_file;

  std::mutex references_lock;
  ReferenceMemory references;  // guarded by references_lock
};

}  // namespace vask
