/*
 * Runs real shell scripts through run_install and run_install_chain and checks what comes back:
 * the lines sent to the output hook, the final Status with its message, and how often the caches
 * were dropped. shell builds the plan, and recording builds hooks that write into a Recorded,
 * which the test reads once the run has returned.
 */
#include "core/texinstall/install_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::TempFolder;

// lock guards lines while the output hook appends; forgotten is changed outside it. The mutex
// makes the struct impossible to copy, so it is passed by reference.
struct Recorded {
  std::mutex lock;
  Strings lines;
  int forgotten = 0;
};

// Both hooks hold a reference to recorded, which must outlive them and the run that uses them.
InstallHooks recording(Recorded& recorded) {
  InstallHooks hooks;
  hooks.output = [&recorded](const std::string& line) {
    std::lock_guard hold(recorded.lock);
    recorded.lines.push_back(line);
  };
  hooks.forget_caches = [&recorded] { ++recorded.forgotten; };
  return hooks;
}

InstallPlan shell(std::string script) { return InstallPlan{"/bin/sh", {"-c", std::move(script)}, {}}; }

TEST(InstallRun, StreamsAndExplainsEachEnd) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> failure;  // nullopt: success
    Strings lines;                       // nullopt check skipped when empty and `any_lines`
    bool check_lines = true;
  };
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "echo 'line " + std::to_string(i) + (i == 5 ? " error" : "") + "'; ";
  // Exit codes 126 and 127, which pkexec uses for a closed prompt and a refused authorisation,
  // give fixed texts, even after output as in the prompt row. Otherwise the message takes the
  // newest piece with error in it, then the last piece, then the silent text. In the scripts %%
  // prints one percent sign.
  const std::vector<Case> cases = {
      {"success", "echo one; echo two", std::nullopt, {"one", "two"}},
      {"a carriage return makes two pieces, each trimmed", "printf '  10%%\\r 20%%  \\n'", std::nullopt, {"10%", "20%"}},
      {"a blank line sends nothing", "printf '   \\n\\n'", std::nullopt, {}},
      {"the last line without a line feed is sent", "printf 'first\\nlast'", std::nullopt, {"first", "last"}},
      {"bytes that aren't UTF-8", "printf 'caf\\351\\n'", std::nullopt, {"caf\xef\xbf\xbd"}},
      {"only the newest twelve are looked at", twenty + "exit 1", "The installation stopped: line 20", {}, false},
      {"the newest piece saying error, in any case", "echo 'E: ERROR here'; echo 'after it'; exit 100",
       "The installation stopped: E: ERROR here", {"E: ERROR here", "after it"}},
      {"silent failure", "exit 2", "The installation stopped without saying why. Run the command in a terminal to see more.",
       {}},
      {"dismissed password prompt", "echo prompt; exit 126", "The password prompt was closed, so nothing was installed.",
       {"prompt"}},
      {"refused authorisation", "exit 127",
       "This account isn't allowed to install software. Run the command in a terminal instead.", {}},
      {"standard error counts too", "echo 'broken' >&2; exit 3", "The installation stopped: broken", {"broken"}},
      {"killed by a signal", "echo going; kill -9 $$", "The installation stopped: going", {"going"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded;
    const Status done = run_install(shell(c.script), recording(recorded));
    if (c.failure) {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().message, *c.failure);
    } else {
      EXPECT_TRUE(done.ok()) << done.error().message;
    }
    if (c.check_lines) EXPECT_EQ(recorded.lines, c.lines);
    // Once per run, on failure too, since an installer that stops halfway may already have changed
    // what is installed.
    EXPECT_EQ(recorded.forgotten, 1);
  }
}

TEST(InstallRun, AProgramThatCantStart) {
  Recorded recorded;
  const Status done = run_install(InstallPlan{"/nonexistent/installer", {}, {}}, recording(recorded));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message, "Couldn't start the installer: No such file or directory");
  // No program ran, so the caches have nothing to catch up with and stay.
  EXPECT_EQ(recorded.forgotten, 0);
}

TEST(InstallRun, AChainStopsAtItsFirstFailure) {
  TempFolder temp;
  const fs::path marks = temp.path() / "marks";
  InstallPlan plan = shell("echo 1 >> '" + marks.native() + "'");
  plan.then.push_back(shell("echo 2 >> '" + marks.native() + "'; echo 'second failed'; exit 1"));
  plan.then.push_back(shell("echo 3 >> '" + marks.native() + "'"));
  // A follow-up's own follow-ups never run.
  plan.then.back().then.push_back(shell("echo nested >> '" + marks.native() + "'"));
  Recorded recorded;
  const Status done = run_install_chain(plan, recording(recorded));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message, "The installation stopped: second failed");
  std::ifstream in(marks);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1\n2\n");
  EXPECT_EQ(recorded.forgotten, 2);

  // With the failing step gone, 3 is the only direct follow-up. The marks file isn't cleared, so
  // this run adds 1 and 3 after the earlier 1 and 2.
  plan.then.erase(plan.then.begin());
  Recorded again;
  EXPECT_TRUE(run_install_chain(plan, recording(again)).ok());
  std::ifstream after(marks);
  std::string all((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "1\n2\n1\n3\n");
}

}  // namespace
}  // namespace vask
