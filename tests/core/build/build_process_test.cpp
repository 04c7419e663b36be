/*
 * Runs small shell scripts as build processes and checks how each run ends: exited, failed or
 * killed. A run is tied to a ticket that carries its start time, its generation and an optional
 * folder to watch for progress, while the shared context holds the time limit, the newest
 * generation and the child now running. Tests that need something to happen during a run use a
 * second thread, because the spawn call blocks until the run is over. The last tests work one
 * level lower, on the child's process group and its pipes.
 */
#include "core/build/build_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/build/build_context.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// Standard input is null, so a script that reads it gets end of file at once instead of waiting on
// the test's terminal.
ChildCommand shell(std::string script) {
  ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", std::move(script)};
  command.stdin_null = true;
  return command;
}

// The ticket copies the generation of this moment; raising the context's generation later is what
// makes the run an overtaken one. The last member stays empty unless a test sets a progress folder
// on the ticket.
BuildTicket ticket_now(BuildContext& context) {
  return {std::chrono::steady_clock::now(), context.generation.load(), {}};
}

// Dead, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the
  // search is for the last one. In "123 (sh) Z 1" it is at index 7 and the state letter at 9.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(SpawnBuildProcess, AMissingProgramFailsAndRegistersNothing) {
  BuildContext context(false, "/tex");
  ChildCommand command;
  command.program = "/nonexistent/latexmk";
  const auto outcome = spawn_build_process(context, ticket_now(context), command, true);
  EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::failed);
  EXPECT_EQ(outcome.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(context.running);
}

TEST(SpawnBuildProcess, PutsStandardOutputBeforeStandardError) {
  BuildContext context(false, "/tex");
  const auto outcome =
      spawn_build_process(context, ticket_now(context), shell("echo first-err >&2; sleep 0.1; echo out; printf '\\377'"), true);
  ASSERT_EQ(outcome.kind, ProcessOutcome::Kind::exited);
  EXPECT_EQ(outcome.status, 0);
  // The script writes to standard error first, yet standard output comes first here. Byte 0xFF
  // becomes U+FFFD. The literal is split because the f of "first" would otherwise be read as part
  // of the hex escape.
  EXPECT_EQ(outcome.console, "out\n\xEF\xBF\xBD" "first-err\n");
  EXPECT_FALSE(context.running);
}

TEST(SpawnBuildProcess, ReportsAFailingExitAsItsWaitStatus) {
  BuildContext context(false, "/tex");
  const auto outcome = spawn_build_process(context, ticket_now(context), shell("exit 3"), false);
  ASSERT_EQ(outcome.kind, ProcessOutcome::Kind::exited);
  EXPECT_NE(outcome.status, 0);
  // The status is the raw wait status, not the exit code: on Linux exit 3 arrives as 3 * 256 =
  // 768, and the macro takes the 3 out again.
  EXPECT_EQ(WEXITSTATUS(outcome.status), 3);
}

TEST(SpawnBuildProcess, RunsInTheGivenFolderWithTheGivenEnvironment) {
  TempFolder temp;
  BuildContext context(false, "/tex");
  ChildCommand command = shell("pwd; echo \"$VASK_PROBE\"");
  command.working_dir = temp.path();
  command.set_env("VASK_PROBE", "set");
  const auto outcome = spawn_build_process(context, ticket_now(context), command, true);
  ASSERT_EQ(outcome.kind, ProcessOutcome::Kind::exited);
  EXPECT_EQ(outcome.console, temp.path().native() + "\nset\n");
}

TEST(SpawnBuildProcess, KillsTheWholeGroupAfterTheTimeLimitWithoutProgress) {
  TempFolder temp;
  BuildContext context(false, "/tex");
  context.time_limit = 500ms;
  const fs::path pid_file = temp.path() / "grandchild.pid";
  const fs::path outputs = temp.folder("out");
  BuildTicket ticket = ticket_now(context);
  ticket.progress_dir = outputs;
  // A log that grows is no progress.
  const auto begun = std::chrono::steady_clock::now();
  // The background sleep is a grandchild in the shell's process group and inherits its output
  // pipes. Killing the shell alone would leave it running for a minute with those pipes open. The
  // script records its pid with $! for the check below.
  const auto outcome = spawn_build_process(
      context, ticket,
      shell("sleep 60 & echo $! > '" + pid_file.native() + "'; echo noise; while true; do echo line >> '" +
            (outputs / "main.log").native() + "'; sleep 0.1; done"),
      true);
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::killed);
  // The script did print "noise", but a killed run gives back no console text.
  EXPECT_TRUE(outcome.console.empty());
  EXPECT_LT(took, 2s);

  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  in >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The kill reaches the grandchild a moment before its entry in /proc changes, so the check is
  // repeated for up to 50 * 20 ms = 1 s.
  for (int i = 0; i < 50 && !process_gone(grandchild); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(SpawnBuildProcess, KeepsARunThatWritesOutputsPastTheTimeLimit) {
  TempFolder temp;
  BuildContext context(false, "/tex");
  context.time_limit = 500ms;
  BuildTicket ticket = ticket_now(context);
  ticket.progress_dir = temp.folder("out");
  // Eight rounds of 0.2 s take at least 1.6 s, over three times the limit, but each append to the
  // PDF comes well within 500 ms of the one before. The run survives because the limit restarts
  // with progress.
  const auto outcome = spawn_build_process(
      context, ticket,
      shell("for i in 1 2 3 4 5 6 7 8; do echo page >> '" + (ticket.progress_dir / "main.pdf").native() +
            "'; sleep 0.2; done; echo done"),
      true);
  ASSERT_EQ(outcome.kind, ProcessOutcome::Kind::exited);
  EXPECT_EQ(outcome.console, "done\n");
}

TEST(SpawnBuildProcess, AnOvertakenRunCountsAsKilledOnlyWhenCancellable) {
  for (const bool cancellable : {true, false}) {
    SCOPED_TRACE(cancellable ? "cancellable" : "not cancellable");
    BuildContext context(false, "/tex");
    context.generation = 1;
    // Taken before the second thread starts, so the ticket surely holds generation 1 when the
    // context moves to 2 in the middle of the script's 0.4 s sleep.
    const BuildTicket ticket = ticket_now(context);
    std::thread newer([&] {
      std::this_thread::sleep_for(100ms);
      context.generation = 2;
    });
    const auto outcome = spawn_build_process(context, ticket, shell("sleep 0.4; echo done"), cancellable);
    // The thread holds references to this turn's context, so it must end before the context goes
    // out of scope.
    newer.join();
    if (cancellable) {
      EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::killed);
    } else {
      ASSERT_EQ(outcome.kind, ProcessOutcome::Kind::exited);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.console, "done\n");
    }
  }
}

TEST(SpawnBuildProcess, RegistersTheChildWhileItRuns) {
  BuildContext context(false, "/tex");
  context.generation = 7;
  std::optional<RunningChild> seen;
  std::thread look([&] {
    // Looks every 10 ms for at most about a second, while the child lives for 0.3 s. The entry is
    // copied under its lock, so the checks below still work after the run has cleared it.
    for (int i = 0; i < 100 && !seen; ++i) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard hold(context.running_lock);
      seen = context.running;
    }
  });
  const auto outcome = spawn_build_process(context, ticket_now(context), shell("sleep 0.3"), true);
  look.join();
  EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::exited);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->generation, 7u);
  EXPECT_TRUE(seen->cancellable);
  EXPECT_GT(seen->process_group, 0);
  EXPECT_FALSE(context.running);
}

TEST(ProcessGroup, SendsNothingOnceItsLeaderIsReaped) {
  auto spawned = start_child(shell("exit 0"));
  ASSERT_TRUE(spawned.ok);
  ::close(spawned.child.stdout_fd);
  ::close(spawned.child.stderr_fd);
  // Reaping frees the process id, which the kernel may then give to an unrelated process. The
  // group therefore has to refuse the signal from here on and return false.
  EXPECT_EQ(spawned.child.group->reap(), 0);
  EXPECT_FALSE(spawned.child.group->signal(SIGKILL));
}

TEST(ReadPipeText, KeepsTheHeadAndTheTailOfALongStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The writer closes its end after 1200 bytes; without that the reader would never see the end of
  // the stream.
  std::thread writer([fd = fds[1]] {
    const std::string text = std::string(100, 'A') + std::string(1000, 'B') + std::string(100, 'C');
    ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
  });
  // With a limit of 200 the first 100 and the last 100 bytes stay, and the 1000 in between are
  // dropped without any marker.
  const std::string text = read_pipe_text(fds[0], 200);
  writer.join();
  EXPECT_EQ(text, std::string(100, 'A') + std::string(100, 'C'));
}

TEST(FeedChildStdin, HandsTheWholeBodyToTheChild) {
  auto spawned = start_child(shell("cat"), true);
  ASSERT_TRUE(spawned.ok);
  // More than a Linux pipe holds by default (64 KiB). cat would block on its full output and stop
  // reading, so feeding and reading have to go on at the same time, each in a thread.
  std::string body(200000, 'x');
  std::thread feeder(feed_child_stdin, spawned.child.stdin_fd, std::vector<char>(body.begin(), body.end()));
  // The feeder has taken over the descriptor. cat ends only at end of input and the test doesn't
  // close the pipe, so feed_child_stdin does.
  spawned.child.stdin_fd = -1;
  std::string out;
  std::thread reader([&] { out = read_pipe_text(spawned.child.stdout_fd); });
  ::close(spawned.child.stderr_fd);
  feeder.join();
  reader.join();
  EXPECT_EQ(spawned.child.group->reap(), 0);
  EXPECT_EQ(out, body);
}

}  // namespace
}  // namespace vask
