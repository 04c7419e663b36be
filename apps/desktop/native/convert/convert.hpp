// The conversion state and the import commands: staging dropped bytes, the import into a
// work folder, the project made from it, discard and cancel.
//
//   begin_conversion: new flag ──▶ slot   (the flag it replaces is set: a new conversion
//                                          cancels the one before it)
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/convert/run.hpp"
#include "core/convert/work_area.hpp"

namespace vask::app {

// The lock guards only the flag; the folder counter is taken without it.
struct ConverterState {
  std::mutex lock;
  CancelFlag cancel;
  std::atomic<std::uint64_t> next_folder{0};
};

// Any thread. A fresh flag for the conversion about to start; the previous one is set.
CancelFlag begin_conversion(ConverterState& state);

// The path of a fresh work folder of `kind` in `area`; nothing is created.
std::filesystem::path next_work_folder(ConverterState& state, const std::filesystem::path& area,
                                       WorkFolderKind kind);

// The file name a staged document is stored under: its last component, with every character
// other than letters, digits, " ", "-", "." and "_" made "-", dots and blanks trimmed.
std::string clean_stage_name(std::string_view name);

inline constexpr std::uint64_t kStageLimit = 209715200;  // 200 MiB

void register_convert_commands(CommandTable& table);

}  // namespace vask::app
