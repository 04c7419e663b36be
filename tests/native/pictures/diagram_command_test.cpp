/*
 * Runs the diagram commands through a command table, as JSON requests against a temporary project.
 * One test carries a single diagram from creation through export and watches its stale state
 * change; the other checks how bad requests are refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/pictures/snippets.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

class DiagramCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { register_snippet_commands(table_); }
  Answer call(const std::string& name, Json args) { return call_command(table_, app_, states_, name, std::move(args)); }
  std::string project() { return (temp_.path() / "p").native(); }

  CommandTable table_;
  // Must stay above app_, whose initializer reads temp_.path(); members are built in the order
  // they are declared.
  TempFolder temp_;
  FakeApp app_{temp_.path()};
  SharedStates states_{std::nullopt, std::nullopt};
};

TEST_F(DiagramCommandTest, CreateListExportAndStaleTogether) {
  // The project folder has to exist first: a project that isn't there makes a command fail, as the
  // last check of the refusal test shows.
  temp_.folder("p");
  const Json made = call("diagram_create", {{"project", project()}, {"source", "figures/diagrams/flow.mmd"},
                                            {"contents", "flowchart TD\n  A --> B\n"}, {"unique", true}})
                        .value;
  EXPECT_EQ(made, Json::parse(R"({"source":"figures/diagrams/flow.mmd"})"));
  // The source has no exported PDF yet, so it is listed as stale, and the pair check below agrees.
  EXPECT_EQ(call("diagram_stale_sources", {{"project", project()}}).value, Json::parse(R"(["figures/diagrams/flow.mmd"])"));
  const Json pair = {{"project", project()}, {"source", "figures/diagrams/flow.mmd"}, {"output", "figures/diagrams/flow.pdf"}};
  EXPECT_EQ(call("diagram_stale", pair).value, Json(true));

  const Answer exported = call("diagram_export", {{"project", project()}, {"output", "figures/diagrams/flow.pdf"},
                                                  {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"/>)"}});
  ASSERT_EQ(exported.kind, Answer::Kind::json) << exported.value.dump();
  EXPECT_TRUE(exported.value.is_null());
  // The same pair was stale before the export; writing flow.pdf is what turns the answer to false
  // and empties the list.
  EXPECT_EQ(call("diagram_stale", pair).value, Json(false));
  EXPECT_EQ(call("diagram_stale_sources", {{"project", project()}}).value, Json::array());
}

TEST_F(DiagramCommandTest, RefusalsCarryTheirMessages) {
  temp_.folder("p");
  struct Case {
    const char* command;
    Json args;
    std::string message;
  } cases[] = {
      {"diagram_stale", {{"project", project()}, {"source", "../x.mmd"}, {"output", "x.pdf"}}, "the path points outside the project"},
      {"diagram_stale", {{"project", project()}, {"source", "x.mmd"}, {"output", ".x.pdf"}},
       "names that start with a dot are hidden from the project"},
      {"diagram_export", {{"project", project()}, {"output", "x.pdf"}, {"svg", "<nope"}}, "The diagram isn't valid SVG: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Answer answer = call(c.command, c.args);
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    // Compares the start of the message, because the SVG refusal goes on after its colon with
    // details that the table leaves open.
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.message)) << answer.value.dump();
  }
  const Answer missing = call("diagram_stale_sources", {{"project", (temp_.path() / "gone").native()}});
  EXPECT_EQ(missing.kind, Answer::Kind::failure);
}

}  // namespace
}  // namespace vask::app
