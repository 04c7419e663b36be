/*
 * Hands the preview the PDF path given at start, then that file's bytes, and at the end prints the
 * page's report on standard output and exits with status 0. The three handlers share the optional
 * path in the benchmark state: without one the first answers null, and the other two fail with the
 * same message.
 */
#include "apps/desktop/native/build/benchmark.hpp"

#include <cstdio>
#include <string>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"

namespace vask::app {
namespace {

Answer benchmark_request(CommandContext& context) {
  const auto& path = context.states().benchmark().path;
  if (!path) return Answer::json(nullptr);
  return Answer::json(to_utf8_lossy(path->native()));
}

Answer benchmark_pdf(CommandContext& context) {
  const auto path = context.states().benchmark().path;
  if (!path) fail(std::string(kNoBenchmarkPdf));
  auto bytes = read_file_bytes(*path);
  if (!bytes) fail(os_error_message(*path, bytes.error()));
  return Answer::raw(Bytes(bytes->begin(), bytes->end()));
}

Answer benchmark_report(CommandContext& context) {
  const auto report = context.arg<std::string>("report");
  // Only a benchmark start may end the program: a normal session could hold unsaved text.
  if (!context.states().benchmark().path) fail(std::string(kNoBenchmarkPdf));
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed before the exit is requested, so the report doesn't depend on how the program ends.
  std::fflush(stdout);
  context.app().exit(0);
  return Answer::json(nullptr);
}

}  // namespace

void register_benchmark_commands(CommandTable& table) {
  table.set_handler("benchmark_request", benchmark_request);
  table.set_handler("benchmark_pdf", benchmark_pdf);
  table.set_handler("benchmark_report", benchmark_report);
}

}  // namespace vask::app
