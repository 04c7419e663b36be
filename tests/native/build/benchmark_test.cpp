/*
 * Tests the commands that hand a benchmark its PDF and end the program with its report. The
 * optional path given to `SharedStates` decides whether a start is a benchmark, and
 * `BenchmarkStart` bundles such a start with its own app and command table. Exits are recorded
 * rather than carried out, so the tests can go on to check the code.
 */
#include "apps/desktop/native/build/benchmark.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Stays empty until `exit` is called, which tells "no exit" apart from an exit with code 0.
class ExitRecorder : public testing::FakeApp {
 public:
  using FakeApp::FakeApp;
  void exit(int code) override { exit_code = code; }
  std::optional<int> exit_code;
};

struct BenchmarkStart {
  explicit BenchmarkStart(std::optional<fs::path> path) : app(temp.path()), states(std::nullopt, std::move(path)) {
    register_benchmark_commands(table);
  }
  Answer call(std::string_view name, Json args = Json::object()) {
    return testing::call_command(table, app, states, name, std::move(args));
  }
  // Must stay the first member: `app` is built from its path.
  TempFolder temp;
  ExitRecorder app;
  SharedStates states;
  CommandTable table;
};

TEST(BenchmarkCommands, ServeThePdfOfABenchmarkStart) {
  TempFolder files;
  const fs::path pdf = files.path() / "paper.pdf";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(pdf) << "%PDF-1.5 body";
  BenchmarkStart start(pdf);
  EXPECT_EQ(start.call("benchmark_request").value, pdf.native());
  const Answer bytes = start.call("benchmark_pdf");
  ASSERT_EQ(bytes.kind, Answer::Kind::bytes);
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), "%PDF-1.5 body");

  // A path to a missing file is accepted at the start; the failure comes when the bytes are asked
  // for.
  BenchmarkStart missing(files.path() / "gone.pdf");
  const Answer failed = missing.call("benchmark_pdf");
  ASSERT_EQ(failed.kind, Answer::Kind::failure);
  EXPECT_EQ(failed.value, (files.path() / "gone.pdf").native() + ": No such file or directory (os error 2)");
}

TEST(BenchmarkCommands, OnlyABenchmarkStartEndsWithTheReport) {
  BenchmarkStart normal(std::nullopt);
  EXPECT_TRUE(normal.call("benchmark_request").value.is_null());
  for (const char* name : {"benchmark_pdf", "benchmark_report"}) {
    SCOPED_TRACE(name);
    // Both commands get the same arguments, although the first one has no use for a report; the
    // refusal text is the same.
    const Answer refused = normal.call(name, {{"report", "{}"}});
    ASSERT_EQ(refused.kind, Answer::Kind::failure);
    EXPECT_EQ(refused.value, "No benchmark PDF was given.");
  }
  EXPECT_FALSE(normal.app.exit_code.has_value());

  // This PDF is never written: the report needs a path to have been given, not a file behind it.
  BenchmarkStart start(normal.temp.path() / "paper.pdf");
  ::testing::internal::CaptureStdout();
  const Answer ended = start.call("benchmark_report", {{"report", R"({"openMs":1})"}});
  // The report is printed as it came, with one newline added.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"openMs\":1}\n");
  EXPECT_EQ(ended.kind, Answer::Kind::json);
  EXPECT_EQ(start.app.exit_code, 0);
}

}  // namespace
}  // namespace vask::app
