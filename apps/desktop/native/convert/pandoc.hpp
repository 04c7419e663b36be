// The Pandoc commands: status, the on-demand download of the pinned release (on a thread of
// its own, watched for stalls, reporting pandoc://progress), cancel and remove.
//
//   idle ──pandoc_install──▶ downloading ──wait ends (done, error, cancel, stall)──▶ idle
//   (slot empty or its flag set)  (slot holds an unset flag)            (flag set)
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/build/tex.hpp"
#include "core/convert/pandoc.hpp"

namespace vask::app {

// The cancel flag of the most recent download. The lock is held only to test or swap it.
struct PandocInstallerState {
  std::mutex lock;
  CancelFlag flag;
};

struct PandocSettings {
  PandocDownloadPlaces places;
  // A release record that replaces the pinned one (test runs only).
  std::optional<PandocRelease> release_override;
  std::optional<std::filesystem::path> extra_ca_file;
  // No new byte for longer than this ends the download.
  std::chrono::milliseconds stall_limit{45000};
  std::function<TexSearchPlaces()> search_places = [] { return TexSearchPlaces::current(); };

  // The release addresses from the environment; the CA file and the release record only when
  // `automation` is on (a line on standard error says when they are ignored).
  static PandocSettings from_environment(bool automation);

  std::optional<PandocRelease> release() const;
};

void register_pandoc_commands(CommandTable& table, PandocSettings settings);

}  // namespace vask::app
