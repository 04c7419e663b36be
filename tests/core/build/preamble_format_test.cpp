/*
 * Exercises the background build that dumps a preamble into a format file, from the start call to
 * the files left on disk. Most cases start a build through the fixture, wait until the shared
 * state lists no build, then look at the set of failures and the formats folder. Others call the
 * build function directly and have its result on return. Cases about TeX itself use the installed
 * programs and are skipped without them; the rest put a shell script in pdflatex's place to
 * control its timing and exit status.
 */
#include "core/build/preamble_format.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/build/build_context.hpp"
#include "core/build/child_command.hpp"
#include "core/build/engine_runs.hpp"
#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempFolder;

// Serves both as the key in the shared state and as the stem of the format's file name.
constexpr const char* kFingerprint = "00112233445566aa";

// Sorted, because a folder is listed in no fixed order. The error code makes a missing folder give
// an empty list instead of an exception.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

// A bin folder whose "pdflatex" runs `script`.
fs::path fake_bin(const TempFolder& temp, const std::string& script) {
  // The script needs its execute bits, or the build would fail before running a line of it.
  const fs::path program = temp.write("bin/pdflatex", "#!/bin/sh\n" + script + "\n");
  fs::permissions(program, fs::perms::owner_all);
  return program.parent_path();
}

// Keeps its own reference to the format state, so a test can still read it after ending the
// context. Members are destroyed in reverse order: the context goes before the temporary folder,
// and its end waits for the worker that may still write there.
class FormatBuildTest : public ::testing::Test {
 protected:
  FormatRequest request(std::string preamble) {
    return FormatRequest{kFingerprint, std::move(preamble), temp_.path() / "build/formats"};
  }

  // Returns while the dump still runs on another thread, so a test has to wait before it looks at
  // the results.
  void start(const fs::path& bin, const FormatRequest& format) {
    start_format_build(*context_, bin, format, (temp_.path() / "project").native() + "/:", temp_.folder("project"));
  }

  // Looks every 20 ms, 600 times, so it gives up after about 12 seconds. Tests call it right after
  // start and so count on the build being listed by the time start returns.
  bool wait_until_built() {
    for (int i = 0; i < 600; ++i) {
      {
        // Held only for the look, not during the sleep, because the worker needs the same lock to
        // take its entry out.
        std::lock_guard hold(formats_->lock);
        if (formats_->building.empty()) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  bool failed() {
    std::lock_guard hold(formats_->lock);
    return formats_->failed.contains(kFingerprint);
  }

  TempFolder temp_;
  std::unique_ptr<BuildContext> context_ = std::make_unique<BuildContext>(false, "/nonexistent");
  std::shared_ptr<FormatState> formats_ = context_->formats;
};

TEST_F(FormatBuildTest, MakesTheFormatAndKeepsOnlyTheNewest) {
  const auto tex = detect_tex_distribution();
  if (!tex) GTEST_SKIP() << "no TeX distribution";
  // Named like a format for another fingerprint, so the new one replaces it. The text file beside
  // it isn't a format and has to survive.
  temp_.write("build/formats/ffffffffffffffff.fmt", "older format");
  temp_.write("build/formats/notes.txt", "kept");
  start(tex->bin_dir, request("\\documentclass{article}\n\\usepackage{amsmath}"));
  ASSERT_TRUE(wait_until_built());
  EXPECT_FALSE(failed());
  EXPECT_EQ(names_in(temp_.path() / "build/formats"), (std::vector<std::string>{"00112233445566aa.fmt", "notes.txt"}));

  // A format on disk is not made again.
  start(tex->bin_dir, request("\\documentclass{article}\n\\usepackage{amsmath}"));
  // Looks at once, without waiting: the second start must not even have listed a build.
  std::lock_guard hold(formats_->lock);
  EXPECT_TRUE(formats_->building.empty());
}

// Preambles that open an output file while they are read. The format opens it when the
// document starts, under the document's job name, and the document writes what it writes
// without the format.
TEST_F(FormatBuildTest, DumpsPreamblesThatOpenOutputFiles) {
  const auto tex = detect_tex_distribution();
  if (!tex) GTEST_SKIP() << "no TeX distribution";
  struct Case {
    const char* preamble;
    const char* body;
    const char* output;
  };
  const Case cases[] = {
      // The file name ends in a macro, so no space follows it.
      {"\\documentclass{article}\n\\usepackage{nomencl}\n\\makenomenclature", "A\\nomenclature{$c$}{light}.", "nlo"},
      {"\\documentclass{article}\n\\makeindex", "A\\index{entry}.", "idx"},
      {"\\documentclass{article}\n\\newwrite\\notes\n\\openout\\notes = \\jobname.notes\\relax\\def\\x{}",
       "A\\write\\notes{note}.", "notes"},
      {"\\documentclass{article}\n\\newwrite\\notes\n\\immediate\\openout\\notes={\\jobname.notes}",
       "A\\write\\notes{note}.", "notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preamble);
    // Each case uses the same fingerprint. A failure or a format left by the case before would
    // keep this preamble from being dumped at all.
    formats_->failed.clear();
    const fs::path formats = temp_.path() / "build/formats";
    fs::remove_all(formats);
    start(tex->bin_dir, request(c.preamble));
    ASSERT_TRUE(wait_until_built());
    ASSERT_FALSE(failed());
    const fs::path format = formats / (std::string(kFingerprint) + ".fmt");
    ASSERT_TRUE(fs::exists(format));

    const fs::path main = temp_.write("doc/main.tex", std::string(c.preamble) + "\n\\begin{document}\n" + c.body +
                                                          "\n\\end{document}\n");
    // Index 0 holds the output without the format, index 1 the output with it.
    std::string written[2];
    for (int with_format = 0; with_format < 2; ++with_format) {
      // Separate folders, so that neither run finds auxiliary files of the other.
      const fs::path out = temp_.folder(with_format ? "doc/cached" : "doc/plain");
      ChildCommand command;
      command.program = tex->bin_dir / "pdflatex";
      command.args = engine_arguments(out, "main", main,
                                      with_format ? std::optional<fs::path>(format) : std::nullopt);
      command.working_dir = main.parent_path();
      command.stdin_null = true;
      apply_tex_environment(command, tex->bin_dir, main.parent_path().native() + "/:", formats);
      ASSERT_TRUE(run_format_child(command, *formats_)) << read_file(out / "main.log");
      written[with_format] = read_file(out / (std::string("main.") + c.output));
    }
    // Without this, two runs that both wrote nothing would compare as equal.
    EXPECT_FALSE(written[0].empty());
    EXPECT_EQ(written[1], written[0]);
  }
}

TEST_F(FormatBuildTest, APreambleThatCannotBeDumpedLeavesNothingBehind) {
  const auto tex = detect_tex_distribution();
  if (!tex) GTEST_SKIP() << "no TeX distribution";
  start(tex->bin_dir, request("\\documentclass{article}\n\\usepackage{no-such-package-anywhere}"));
  ASSERT_TRUE(wait_until_built());
  EXPECT_TRUE(failed());
  // The source file and the log of the dump have to go too, not just a half-made format.
  EXPECT_TRUE(names_in(temp_.path() / "build/formats").empty());
}

TEST_F(FormatBuildTest, RunsTheDumpOnceAndNeverRetriesAFailure) {
  const fs::path calls = temp_.path() / "calls.txt";
  // The sleep keeps the first dump running while the second start arrives, and the call file gets
  // one line per run.
  const fs::path bin = fake_bin(temp_, "echo \"$*\" >> '" + calls.native() + "'; sleep 0.3; exit 1");
  start(bin, request("\\documentclass{article}"));
  start(bin, request("\\documentclass{article}"));
  ASSERT_TRUE(wait_until_built());
  EXPECT_TRUE(failed());
  // By now no build is running, so only the remembered failure can hold this one back.
  start(bin, request("\\documentclass{article}"));
  ASSERT_TRUE(wait_until_built());
  const fs::path formats = temp_.path() / "build/formats";
  // One line means one run out of three starts. The shell joins the arguments with spaces, so
  // &pdflatex, the base format to load before dumping, appears as a plain word.
  EXPECT_EQ(read_file(calls), "-ini -interaction=nonstopmode -halt-on-error -jobname=00112233445566aa-dump "
                              "-output-directory=" + formats.native() + " &pdflatex mylatexformat.ltx " +
                                  (formats / "00112233445566aa-dump.tex").native() + "\n");
}

TEST_F(FormatBuildTest, StopsADumpAtItsTimeLimit) {
  // With exec the sleep takes the shell's place, so stopping the child stops the sleep itself.
  const fs::path bin = fake_bin(temp_, "exec sleep 30");
  formats_->build_time_limit = 300ms;
  const auto began = std::chrono::steady_clock::now();
  // Runs on the test's own thread, so the clock covers the whole build. The limit is 300 ms and
  // the script would take 30 s; the 5 s bound leaves room for a slow machine.
  build_preamble_format(bin, request("\\documentclass{article}"), "", temp_.path(), formats_);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_TRUE(failed());
  EXPECT_TRUE(names_in(temp_.path() / "build/formats").empty());
}

TEST_F(FormatBuildTest, EndsWithItsBuildContext) {
  const fs::path bin = fake_bin(temp_, "exec sleep 30");
  start(bin, request("\\documentclass{article}"));
  // Waits up to 5 seconds for the child to be registered, so that the context ends during a
  // running dump and not before it.
  for (int i = 0; i < 250; ++i) {
    {
      std::lock_guard hold(formats_->lock);
      if (!formats_->children.empty()) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  const auto began = std::chrono::steady_clock::now();
  context_.reset();
  // The context's end waited for the build's thread, which outlived it before: a process
  // exiting then freed what the thread still used.
  {
    std::lock_guard hold(formats_->lock);
    EXPECT_TRUE(formats_->building.empty());
    EXPECT_EQ(formats_->workers, 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_TRUE(failed());

  // A stopped state starts nothing more.
  BuildContext other(false, bin);
  // Hands the stopped state to a second context. The request below has a new fingerprint because
  // the first one is already marked as failed and would be turned down for that reason alone.
  other.formats = formats_;
  start_format_build(other, bin, FormatRequest{"aaaaaaaaaaaaaaaa", "\\documentclass{article}", temp_.path() / "f2"},
                     "", temp_.path());
  std::lock_guard hold(formats_->lock);
  EXPECT_TRUE(formats_->building.empty());
}

TEST_F(FormatBuildTest, NeverWritesThroughLinksInTheBuildFolder) {
  const fs::path calls = temp_.path() / "calls.txt";
  const fs::path bin = fake_bin(temp_, "echo ran >> '" + calls.native() + "'; exit 1");
  const fs::path outside = temp_.folder("outside");

  // A formats folder that is a link: nothing is written there and no dump runs.
  fs::create_directories(temp_.path() / "build");
  fs::create_directory_symlink(outside, temp_.path() / "build/formats");
  build_preamble_format(bin, request("\\documentclass{article}"), "", temp_.path(), formats_);
  EXPECT_TRUE(failed());
  EXPECT_TRUE(names_in(outside).empty());
  // The link has to be noticed before the program starts, since the program would write its output
  // through it.
  EXPECT_FALSE(fs::exists(calls));

  // A link at the dump's source file is replaced, not written through.
  fs::remove(temp_.path() / "build/formats");
  // The link itself was removed above, not the folder it points to, and a real folder takes its
  // place.
  fs::create_directories(temp_.path() / "build/formats");
  const fs::path other = temp_.write("outside/other.tex", "the user's");
  fs::create_symlink(other, temp_.path() / "build/formats/00112233445566aa-dump.tex");
  // Clears the failure of the first half, so that it can't affect the second build.
  formats_->failed.clear();
  build_preamble_format(bin, request("\\documentclass{article}"), "", temp_.path(), formats_);
  EXPECT_EQ(read_file(other), "the user's");
  // Shows that the build got as far as the dump, so the user's file wasn't spared merely by an
  // early exit.
  EXPECT_EQ(read_file(calls), "ran\n");
}

TEST_F(FormatBuildTest, NeverDumpsOnMiktex) {
  // Exits with success, yet the fingerprint must end up as failed.
  const fs::path bin = fake_bin(temp_, "exit 0");
  const fs::path miktex = temp_.write("bin/miktex", "#!/bin/sh\n");
  fs::permissions(miktex, fs::perms::owner_all);
  build_preamble_format(bin, request("\\documentclass{article}"), "", temp_.path(), formats_);
  EXPECT_TRUE(failed());
  // The source is the preamble followed by an empty document.
  EXPECT_TRUE(read_file(temp_.path() / "build/formats/00112233445566aa-dump.tex")
                  .ends_with("\\documentclass{article}\n\\begin{document}\n\\end{document}\n"));
}

// A check reads the pages' text through this: the last of a child's output, still in the pipe
// when its exit is seen, belongs to it too.
TEST(RunFormatChild, KeepsTheOutputWrittenJustBeforeTheExit) {
  FormatState formats;
  // A short answer (kpsewhich's), often all written before the first look at the child, and a
  // long one (pdftotext's) whose last part is still in the pipe at the exit.
  for (const auto& [script, expected] : std::vector<std::pair<std::string, std::string>>{
           {"echo /tex/pdflatex.fmt", "/tex/pdflatex.fmt\n"},
           {"head -c 300000 /dev/zero | tr '\\0' x", std::string(300000, 'x')}}) {
    // Whether output is lost depends on timing, so one passing run would prove little.
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE(script);
      ChildCommand command;
      command.program = "/bin/sh";
      command.args = {"-c", script};
      command.stdin_null = true;
      std::string output;
      ASSERT_TRUE(run_format_child(command, formats, &output));
      ASSERT_EQ(output, expected) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace vask
