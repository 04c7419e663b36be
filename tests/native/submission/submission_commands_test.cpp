/*
 * Calls submission_plan and submission_write through a command table, as the app would, against a
 * small project written afresh for each test. The plan test fixes the exact JSON, the failure test
 * fixes the messages, and the write test ties the answer to the plan's total and looks at the
 * files left on disk. The expected sizes follow from the bytes the fixture writes, so changing its
 * sources changes the numbers in two tests.
 */
#include "apps/desktop/native/submission/submission.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class SubmissionCommands : public ::testing::Test {
 protected:
  SubmissionCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    register_submission_commands(table_);
    fs::create_directories(project_ / "fig");
    // The line is 34 bytes long. Stripping the comment text drops the 8 bytes of " picture" and
    // keeps the percent sign and newline, which gives the 26 bytes expected in the plan.
    std::ofstream(project_ / "main.tex") << "\\includegraphics{fig/a} % picture\n";
    std::ofstream(project_ / "fig/a.png") << "PNG";
  }

  Answer call(std::string_view name, Json args) { return testing::call_command(table_, app_, states_, name, std::move(args)); }

  // Members are initialised in the order of declaration, so temp_ must stay ahead of project_ and
  // app_, which both take their paths from it.
  TempFolder temp_;
  fs::path project_ = temp_.path() / "p";
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

const Json kArxiv = {{"flatten", false}, {"includeBbl", true}, {"stripComments", true}};

TEST_F(SubmissionCommands, PlanAnswersFilesSizesAndWarningsInOrder) {
  const Answer answer = call("submission_plan", {{"project", project_.native()}, {"root", "main.tex"}, {"options", kArxiv}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  // The source names fig/a without an extension, yet the plan must list fig/a.png. The total is 3
  // + 26 = 29, and the warning appears because the fixture holds sources but no trace of a build.
  EXPECT_EQ(answer.value.dump(),
            R"({"files":[{"path":"fig/a.png","size":3},{"path":"main.tex","size":26}],"totalSize":29,"warnings":["No record of the last build was found, so Vask picked files from the source. Build once and package again to be sure nothing is missing."]})");
}

TEST_F(SubmissionCommands, FailuresAreTheUsersMessages) {
  struct Case {
    Json args;
    std::string message;
  };
  // The second row leaves out both includeBbl and stripComments, and the message names just the
  // first. The third fails on the project folder, before main.tex matters.
  const Case cases[] = {
      {{{"project", project_.native()}, {"root", "gone.tex"}, {"options", kArxiv}},
       "gone.tex doesn't exist. Open the project again and retry."},
      {{{"project", project_.native()}, {"root", "main.tex"}, {"options", {{"flatten", false}}}},
       "invalid args `options` for command `submission_plan`: missing field `includeBbl`"},
      {{{"project", (temp_.path() / "none").native()}, {"root", "main.tex"}, {"options", kArxiv}},
       (temp_.path() / "none").native() + ": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Answer answer = call("submission_plan", c.args);
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, c.message);
  }
}

TEST_F(SubmissionCommands, WriteAnswersTheTotalSizeOfThePlan) {
  const fs::path target = temp_.path() / "paper-arxiv.zip";
  const Answer written = call("submission_write", {{"project", project_.native()},
                                                   {"root", "main.tex"},
                                                   {"options", kArxiv},
                                                   {"target", target.native()}});
  ASSERT_EQ(written.kind, Answer::Kind::json) << written.value.dump();
  // This is the sum of the planned file sizes, 3 + 26, and not the size of the zip on disk.
  EXPECT_EQ(written.value, 29);
  EXPECT_TRUE(fs::is_regular_file(target));
  // No partial file may remain beside the target once the command has succeeded.
  EXPECT_FALSE(fs::exists(temp_.path() / "paper-arxiv.zip.part"));
}

}  // namespace
}  // namespace vask::app
