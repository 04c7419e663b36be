// The commands of the preview benchmark that runs from the command line: the PDF named after
// --benchmark, its bytes, and the report that ends the run.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask::app {

inline constexpr std::string_view kNoBenchmarkPdf = "No benchmark PDF was given.";

// benchmark_request and benchmark_report on the main thread; benchmark_pdf on the blocking pool.
void register_benchmark_commands(CommandTable& table);

}  // namespace vask::app
