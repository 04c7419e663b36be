/*
 * Runs short shell scripts in place of Pandoc to pin down how run_pandoc starts a child, collects
 * its two outputs and decides how the run ended. fake_pandoc writes the script and run_of adds a
 * time limit and a cancel flag; the outcome is either the output or a ConvertError, which
 * conversion_error_text turns into the user's message. The flag is a shared atomic, so a test can
 * set it before the start, from another thread or from a callback while the child still exists.
 * The tests of the text helpers call them directly, without a child.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/convert/run.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scripted stand-in for Pandoc.
fs::path fake_pandoc(const TempFolder& folder, const std::string& body) {
  const fs::path program = folder.write("bin/pandoc", "#!/bin/sh\n" + body + "\n");
  // The script has to be executable, or the tests would get the start error in place of the result
  // they look for.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// A null cancel is replaced by a fresh flag that is false, so the run has one to poll and doesn't
// share it with other runs. The working folder is the program's parent, which exists even in the
// test where the program itself is missing.
PandocRun run_of(const fs::path& program, std::chrono::nanoseconds limit = 10s, CancelFlag cancel = nullptr) {
  return PandocRun{program, {}, program.parent_path(), limit, cancel ? cancel : std::make_shared<std::atomic<bool>>(false)};
}

TEST(RunPandoc, ReturnsOutputAndWarningsOfASuccessfulRun) {
  TempFolder folder;
  const auto program = fake_pandoc(folder,
                                   "printf 'out\\0put'; echo \"[WARNING] odd $LANG\" >&2; pwd >&2; "
                                   "for a in \"$@\"; do echo \"<$a>\"; done");
  auto run = run_of(program);
  run.arguments = {"a b", "", "-x"};
  run.working_dir = folder.folder("work");
  const auto outcome = run_pandoc(run);
  ASSERT_TRUE(outcome.ok()) << conversion_error_text(outcome.error());
  // The length is spelled out because the text holds a zero byte: 7 bytes from printf, then 6, 3
  // and 5 for the arguments, make 21. The empty argument must arrive as one of its own, and "a b"
  // must not be split.
  EXPECT_EQ(outcome->stdout_bytes, std::string("out\0put<a b>\n<>\n<-x>\n", 21));
  // The child sees this LANG whatever the environment of the test itself says.
  EXPECT_EQ(outcome->stderr_text, "[WARNING] odd C.UTF-8\n" + (folder.path() / "work").string() + "\n");
}

// A reader that emptied standard output to its end first would get stuck: the child blocks on the
// full error pipe, never exits, and so never closes the other one.
TEST(RunPandoc, DrainsBothPipesWhateverTheChildWrites) {
  TempFolder folder;
  // Far more than a pipe holds, on both pipes at once.
  const auto program = fake_pandoc(folder, "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2");
  const auto outcome = run_pandoc(run_of(program));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->stdout_bytes.size(), 3000000u);
  EXPECT_EQ(outcome->stderr_text.size(), 3000000u);
}

TEST(RunPandoc, DecodesInvalidUtf8InStandardErrorWithReplacements) {
  TempFolder folder;
  // Octal 377 is the byte FF, which can't occur in UTF-8; it comes back as U+FFFD, three bytes
  // long. The message also loses the leading "pandoc: " and gains a full stop.
  const auto program = fake_pandoc(folder, "printf 'pandoc: bad \\377 byte' >&2; exit 3");
  const auto outcome = run_pandoc(run_of(program));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(conversion_error_text(outcome.error()), "Pandoc couldn't convert the document: bad \xEF\xBF\xBD byte.");
}

TEST(RunPandoc, AFlagSetBeforeTheStartCancelsAtTheFirstPoll) {
  TempFolder folder;
  // With exec, sleep takes over the shell's process, so stopping the child stops sleep itself and
  // leaves no grandchild holding the pipes open.
  const auto program = fake_pandoc(folder, "exec sleep 30");
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = run_pandoc(run_of(program, 60s, cancel));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, ConvertErrorKind::cancelled);
  EXPECT_EQ(conversion_error_text(outcome.error()), "The conversion was cancelled.");
  // Five seconds is far below both the sleep of 30 and the limit of 60, so only the flag can have
  // ended the run.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(RunPandoc, AFlagSetWhileRunningStopsTheChild) {
  TempFolder folder;
  const fs::path marker = folder.path() / "still-running";
  const auto program = fake_pandoc(folder, "sleep 2; touch '" + marker.string() + "'");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread setter([cancel] {
    std::this_thread::sleep_for(100ms);
    cancel->store(true);
  });
  const auto outcome = run_pandoc(run_of(program, 60s, cancel));
  // Join before the first ASSERT: a failed one returns from the test, and destroying a thread that
  // is still joinable ends the whole program.
  setter.join();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, ConvertErrorKind::cancelled);
}

TEST(RunPandoc, AChildThatExitedBeforeTheFirstPollWinsOverTheFlag) {
  TempFolder folder;
  const auto program = fake_pandoc(folder, "echo done");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The callback gets the child's pid and blocks until it has exited. WNOWAIT leaves the exit
  // status in place for run_pandoc_observed to collect. The flag is set only after that, so a
  // finished run has to count as a success, not as cancelled.
  const auto outcome = run_pandoc_observed(run_of(program, 60s, cancel), [&](pid_t pid) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // exited, not reaped
    cancel->store(true);
  });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->stdout_bytes, "done\n");
}

TEST(RunPandoc, ALimitUnderOneSecondIsReportedAsOneSecond) {
  TempFolder folder;
  const auto program = fake_pandoc(folder, "exec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = run_pandoc(run_of(program, 200ms));
  ASSERT_FALSE(outcome.ok());
  // The run must not give up before its 200 ms are over, although the message counts in whole
  // seconds and names 1 as the smallest.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(conversion_error_text(outcome.error()),
            "Pandoc didn't finish within 1 seconds, so Vask stopped it. Try again, or split the document "
            "into smaller files.");
}

TEST(RunPandoc, AProgramThatCannotStartGivesTheStartText) {
  TempFolder folder;
  const auto outcome = run_pandoc(run_of(folder.path() / "missing"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(conversion_error_text(outcome.error()),
            "Vask couldn't start Pandoc: No such file or directory (os error 2). Remove Pandoc in Settings, "
            "under Building, and download it again.");
}

TEST(RunPandoc, AKilledChildIsStoppedBySystem) {
  TempFolder folder;
  // In sh, $$ is the shell's own pid, so the child dies by a signal. The log line must not become
  // the message, and the text field lacks the opening words that conversion_error_text puts in
  // front.
  const auto program = fake_pandoc(folder, "echo '[INFO] x' >&2; kill -9 $$");
  const auto outcome = run_pandoc(run_of(program));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().text, "it was stopped by the system.");
}

// Builds a status as wait reports it: the exit code in the second byte, the signal in the low
// bits. Code 21 becomes 5376, while a bare SIGKILL reads as death by that signal.
int exit_status(int code) { return code << 8; }

TEST(PandocFailureText, BuildsTheMessageFromStandardError) {
  const std::string four_hundred(400, 'x');
  const std::string accented = std::string(399, 'a') + "\xC3\xA9";  // 400 characters, 401 bytes
  struct Case {
    std::string stderr_text;
    int status;
    std::string expected;
  };
  // Log lines are dropped even when indented, and the other lines are trimmed and joined with
  // blanks. The "pandoc: " prefix goes only if its blank is there. A full stop is added unless the
  // text ends in one or in a question or exclamation mark. Exactly 400 characters stay whole, and
  // one more cuts the text to 400 and adds three dots.
  const std::vector<Case> cases = {
      {"[WARNING] Could not\n  pandoc: Unknown reader: foo\n", exit_status(21), "Unknown reader: foo."},
      {"", exit_status(64), "it stopped with exit code 64."},
      {"[WARNING] a\r\n[INFO] b\n   \n", exit_status(1), "it stopped with exit code 1."},
      {"Is this a question?", exit_status(1), "Is this a question?"},
      {"Stop!\r\n", exit_status(1), "Stop!"},
      {"first line\nsecond line.", exit_status(1), "first line second line."},
      {"pandoc:missing blank", exit_status(1), "pandoc:missing blank."},
      {"  [WARNING] indented log line\nreal error", exit_status(1), "real error."},
      {four_hundred, exit_status(1), four_hundred + "."},
      {four_hundred + "y", exit_status(1), four_hundred + "..."},
      {accented, exit_status(1), accented + "."},
      {accented + "z", exit_status(1), accented + "..."},
      {"", SIGKILL, "it was stopped by the system."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stderr_text.substr(0, 60));
    EXPECT_EQ(pandoc_failure_text(c.stderr_text, c.status), c.expected);
  }
}

TEST(FirstChars, CountsCharactersNotBytes) {
  // The accented letter takes two bytes, so two characters are three bytes here; cutting by bytes
  // would split it.
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(first_chars("", 0), "");
}

TEST(ConversionErrorText, WordsTheKindsThatComeFromAroundTheRun) {
  EXPECT_EQ(conversion_error_text(path_io_error("/tmp/x", ENOENT)), "/tmp/x: No such file or directory (os error 2)");
  EXPECT_EQ(conversion_error_text(ConvertError::message("Ready text.")), "Ready text.");
}

// Only a leading dash could pass for an option, so "./" goes in front of such names, and a dash
// further in changes nothing.
TEST(PandocInputArgument, GuardsNamesThatReadAsOptions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-o.docx", "./-o.docx"}, {"--help.md", "./--help.md"}, {"main.tex", "main.tex"}, {"a-b.md", "a-b.md"}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(pandoc_input_argument(name), expected) << name;
}

// The ending is removed repeatedly and with case respected, so "a.tex.tex" gives "a" and
// "main.TEX" stays. A bare ".tex" leaves an empty title, which callers have to expect.
TEST(TitleFromMainFile, RemovesEveryTrailingTexEnding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"thesis.tex", "thesis"}, {"a.tex.tex", "a"}, {"main", "main"}, {"main.TEX", "main.TEX"}, {".tex", ""}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(title_from_main_file(name), expected) << name;
}

TEST(RunPandocWith, RunsWithTheContextsProgramAndLimit) {
  TempFolder folder;
  const auto program = fake_pandoc(folder, "echo \"$1\"; exec sleep 30");
  PandocContext context{program, 100ms, std::make_shared<std::atomic<bool>>(false)};
  const auto outcome = run_pandoc_with(context, {"x"}, folder.path());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, ConvertErrorKind::timed_out);
  // The same context is used again, now with its flag set. The cancel must win before the 100 ms
  // limit is reached, which shows that the context's own flag is the one polled.
  context.cancel->store(true);
  EXPECT_EQ(run_pandoc_with(context, {}, folder.path()).error().kind, ConvertErrorKind::cancelled);
}

}  // namespace
}  // namespace vask
