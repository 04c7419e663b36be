/*
 * Checks how a snippet's child process is set up, read, timed out and cancelled. A caller first
 * claims a slot and passes the generation it got to run_snippet_process; a later claim on the same
 * slot makes that generation stale. Most tests run small shell scripts in place of TeX, and some
 * write their process id to a file so that the test can see whether the whole process group is
 * gone.
 */
#include "core/pictures/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempFolder;

ChildCommand shell(const std::string& script) {
  ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  command.stdin_null = true;
  return command;
}

// Signal 0 sends nothing and only reports whether the group exists. The group number is the
// child's own pid, so this relies on the child leading its own group. Killed members can linger
// until they are reaped, hence the polling with eventually.
bool group_alive(pid_t group) { return ::kill(-group, 0) == 0; }

// Waits up to five seconds for `condition`.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The main file's folder comes before the project root, and the trailing colon keeps TeX's default
// paths in the search. Slashes must not double: a path ending in "//" makes TeX search the whole
// tree below it.
TEST(SnippetCommand, RunsInTheMainFilesFolderWithSingleSlashSearchPaths) {
  struct Case {
    std::string root;
    std::string working;
    std::string search;
  };
  const std::vector<Case> cases = {
      {"main.tex", "/p/", "/p/:/p/:"},
      {"sub/main.tex", "/p/sub", "/p/sub/:/p/:"},
      {"chapters/a/main.tex", "/p/chapters/a", "/p/chapters/a/:/p/:"},
  };
  SnippetContext context("/tex/bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const ChildCommand command = snippet_command(context, "pdflatex", "/p", c.root, "/p/.vask/build/snippets/formats");
    EXPECT_EQ(command.program, fs::path("/tex/bin/pdflatex"));
    ASSERT_TRUE(command.working_dir);
    // Compared as text, since path comparison would treat repeated slashes as one.
    EXPECT_EQ(command.working_dir->native(), c.working);
    for (const char* variable : {"TEXINPUTS", "BIBINPUTS", "BSTINPUTS"}) {
      ASSERT_NE(command.env_value(variable), nullptr);
      EXPECT_EQ(*command.env_value(variable), c.search);
    }
    EXPECT_EQ(*command.env_value("TEXFORMATS"), "/p/.vask/build/snippets/formats:");
    EXPECT_TRUE(command.env_value("PATH")->starts_with("/tex/bin:"));
    EXPECT_TRUE(command.stdin_null);
  }
}

TEST(RunSnippetProcess, ReadsBothStreamsWholeAndInOrder) {
  SnippetContext context("/bin");
  const auto generation = claim_slot(context, "s");
  // Both amounts exceed the usual 64 KiB pipe buffer, so a reader that drained stdout to its end
  // before touching stderr would hang with the child blocked. A non-zero exit still counts as a
  // run.
  const auto run = run_snippet_process(
      context, shell("head -c 200000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3"), "s",
      generation);
  ASSERT_TRUE(run);
  EXPECT_TRUE(WIFEXITED(run->status));
  EXPECT_EQ(WEXITSTATUS(run->status), 3);
  EXPECT_EQ(run->output, std::string(200000, 'o') + std::string(300000, 'e'));
  EXPECT_TRUE(context.processes.empty());
}

TEST(RunSnippetProcess, DropsAStreamThatIsNotUtf8) {
  SnippetContext context("/bin");
  const auto generation = claim_slot(context, "s");
  // The byte 0xFF can't occur in UTF-8, so stderr is dropped whole while stdout is kept.
  const auto run = run_snippet_process(context, shell("printf 'ok'; printf '\\377' >&2"), "s", generation);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "ok");
}

TEST(RunSnippetProcess, KillsTheGroupAtTheDeadline) {
  TempFolder temp;
  SnippetContext context("/bin");
  context.process_deadline = 300ms;
  const auto generation = claim_slot(context, "s");
  const fs::path pid_file = temp.path() / "pid";
  const auto started = std::chrono::steady_clock::now();
  // The background sleep belongs to the same group, so killing the shell alone would leave it
  // running. A timed-out run still answers, with the signal in its status and the output written
  // so far.
  const auto run = run_snippet_process(
      context, shell("echo $$ > '" + pid_file.native() + "'; printf before; sleep 30 & wait"), "s", generation);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_TRUE(run);
  EXPECT_TRUE(WIFSIGNALED(run->status));
  EXPECT_EQ(WTERMSIG(run->status), SIGKILL);
  EXPECT_EQ(run->output, "before");
  const pid_t group = std::stoi(read_file(pid_file));
  EXPECT_TRUE(eventually([&] { return !group_alive(group); }));
}

TEST(RunSnippetProcess, ANewerClaimKillsTheChildAndItAnswersNothing) {
  TempFolder temp;
  SnippetContext context("/bin");
  const fs::path pid_file = temp.path() / "pid";
  const auto generation = claim_slot(context, "s");
  const auto other = claim_slot(context, "other");
  auto running = std::async(std::launch::async, [&] {
    return run_snippet_process(context, shell("echo $$ > '" + pid_file.native() + "'; sleep 30 & wait"), "s",
                               generation);
  });
  // The shell creates the file before it writes to it, so existence alone could leave stoi with
  // empty text.
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && !read_file(pid_file).empty(); }));
  const pid_t group = std::stoi(read_file(pid_file));
  // The child may write its pid before the parent has entered it in the map, so the test waits for
  // both. The lock is needed because the other thread changes that map.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard hold(context.slots_lock);
    return context.processes.contains("s");
  }));
  claim_slot(context, "other");  // another slot leaves it alone
  EXPECT_TRUE(group_alive(group));
  claim_slot(context, "s");
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(running.get());
  EXPECT_TRUE(eventually([&] { return !group_alive(group); }));
  EXPECT_TRUE(context.processes.empty());
  (void)other;
}

TEST(RunSnippetProcess, AnswersNothingWhenSupersededBeforeTheStartOrUnableToStart) {
  TempFolder temp;
  SnippetContext context("/bin");
  const auto old_generation = claim_slot(context, "s");
  claim_slot(context, "s");
  const fs::path marker = temp.path() / "ran";
  const auto started = std::chrono::steady_clock::now();
  // The script would take 5 seconds and then leave the marker, so a quick answer without a marker
  // shows that the script wasn't run to its end.
  EXPECT_FALSE(run_snippet_process(context, shell("sleep 5; touch '" + marker.native() + "'"), "s", old_generation));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_FALSE(fs::exists(marker));

  ChildCommand missing;
  missing.program = temp.path() / "no-such-engine";
  // The current generation is passed, so the empty answer comes from the failed start and not from
  // a stale claim.
  EXPECT_FALSE(run_snippet_process(context, missing, "s", context.generations.at("s")));
  EXPECT_TRUE(context.processes.empty());
}

}  // namespace
}  // namespace vask
