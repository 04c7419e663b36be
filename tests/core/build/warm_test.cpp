/*
 * Exercises engines that are started ahead of a build from a ready-made format and wait for the
 * document body. The first two tests check plain functions: which text an engine is fed and which
 * build files count as its input. The pool tests run the installed pdflatex and are skipped where
 * no format could be made. In them start() fills the pool, take_warm_engine hands out the engines
 * that still fit the key and the files, and return_warm_engines puts them back. TMPDIR points into
 * the test's own folder, so the engines' scratch folders can be inspected there.
 */
#include "core/build/warm.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/build/build_context.hpp"
#include "core/build/preamble_format.hpp"
#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempFolder;

TEST(WarmBody, KeepsTheMainFilesLineNumbers) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\\documentclass{article}\n\\begin{document}\nHi.\n\\end{document}\n", "\n\nHi.\n\\end{document}\n"},
      {"\\documentclass{article}\nx\\begin{document}Hi.", "\nHi."},
      {"\\documentclass{article}\n% \\begin{document}\nHi.", std::nullopt},
      {"\\documentclass{article}\\begin{document}\\pdfmapfile{+extra.map}Hi.", std::nullopt},
      {"\\documentclass{article}\\begin{document}\\pdfmapline{=x}Hi.", std::nullopt},
      {"\\documentclass{article}\\pdfmapfile{+a.map}\n\\begin{document}Hi.", "\nHi."},
  };
  for (const auto& [text, body] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(warm_body(text), body);
  }
}

TEST(ListWatchedFiles, LeavesOutWhatRunsRewriteAndThePictureCache) {
  // The job name has to match in full and at the top level: main.log is left out, but mainx.log,
  // main.previewx and chapters/main.log are watched.
  TempFolder temp;
  for (const char* name : {"main.aux", "main.toc", "main.log", "main.pdf", "main.fls", "main.fdb_latexmk",
                           "main.synctex.gz", "main.preview.pdf", "main.preview.synctex.gz", "main.previewx",
                           "mainx.log", "vask.latexmkrc", "formats/0123456789abcdef.fmt", "snippets/eq1.pdf",
                           "chapters/intro.aux", "chapters/main.log", "b/z.aux"})
    temp.write(std::string("build/") + name, name);
  // The link points to a watched file but must not be listed itself.
  fs::create_symlink(temp.path() / "build/main.aux", temp.path() / "build/linked.aux");
  std::vector<std::string> got;
  for (const auto& path : list_watched_files(temp.path() / "build", "main")) got.push_back(path.native());
  // Compared as a vector, so the sorted order is part of the check.
  EXPECT_EQ(got, (std::vector<std::string>{"b/z.aux", "chapters/intro.aux", "chapters/main.log", "main.aux",
                                           "main.previewx", "main.toc", "mainx.log", "vask.latexmkrc"}));
}

// Real engines of the installed pdflatex with a format made once for the whole suite.
class WarmPoolTest : public ::testing::Test {
 protected:
  // Runs once, as making a format is slow. Failure isn't reported here: without TeX the folder
  // pointer stays null, and without a format the file is missing. SetUp tests for both and skips.
  static void SetUpTestSuite() {
    tex_ = detect_tex_distribution();
    if (!tex_) return;
    format_folder_ = new TempFolder();
    auto formats = std::make_shared<FormatState>();
    build_preamble_format(tex_->bin_dir,
                          FormatRequest{"00112233445566aa", "\\documentclass{article}",
                                        format_folder_->path() / "formats"},
                          format_folder_->path().native() + "/:", format_folder_->path(), formats);
  }
  static void TearDownTestSuite() {
    delete format_folder_;
    format_folder_ = nullptr;
  }

  void SetUp() override {
    const fs::path format = format_folder_ ? format_folder_->path() / "formats/00112233445566aa.fmt" : fs::path();
    if (!tex_ || !fs::exists(format)) GTEST_SKIP() << "no TeX distribution with mylatexformat";
    build_ = temp_.folder("build");
    fs::create_directories(build_ / "formats");
    fs::copy_file(format, build_ / "formats/00112233445566aa.fmt");
    // The two .aux files should reach each engine's own output folder; the log, the picture and
    // the format should not.
    temp_.write("build/main.aux", "\\relax\n");
    temp_.write("build/chapters/intro.aux", "\\relax\n");
    temp_.write("build/main.log", "old log");
    temp_.write("build/snippets/eq1.pdf", "picture");
    key_ = WarmKey{build_ / "formats/00112233445566aa.fmt", temp_.folder("project"),
                   (temp_.path() / "project").native() + "/:", build_, "main"};
    // The value is copied at once, because setenv may invalidate the pointer from getenv. An empty
    // optional records that the variable was unset.
    const char* previous = std::getenv("TMPDIR");
    if (previous) previous_tmpdir_ = previous;
    scratch_ = temp_.folder("tmp");
    ::setenv("TMPDIR", scratch_.c_str(), 1);
  }

  // Runs before the members are destroyed, so the engines end while the folders they use still
  // exist.
  void TearDown() override {
    if (previous_tmpdir_) {
      ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    stop_warm_engines(context_);
  }

  void start() { start_warm_engine(context_, tex_->bin_dir, key_, build_); }

  // Copies the paths under the pool's lock, so a test can still look for the folders after the
  // engines are gone.
  std::vector<fs::path> folders() {
    std::vector<fs::path> out;
    std::lock_guard hold(context_.warm_pool.lock);
    for (const auto& engine : context_.warm_pool.engines) out.push_back(engine->folder);
    return out;
  }

  static inline std::optional<TexDistribution> tex_;
  static inline TempFolder* format_folder_ = nullptr;
  TempFolder temp_;
  BuildContext context_{false, "/nonexistent"};
  fs::path build_;
  fs::path scratch_;
  WarmKey key_;
  std::optional<std::string> previous_tmpdir_;
};

TEST_F(WarmPoolTest, StartsTwoEnginesInPrivateScratchFolders) {
  start();
  const auto started = folders();
  ASSERT_EQ(started.size(), 2u);
  // The name holds this process's id, a number and six more characters.
  const std::regex name("vask-warm-" + std::to_string(::getpid()) + "-[0-9]+-.{6}");
  for (const auto& folder : started) {
    SCOPED_TRACE(folder.native());
    EXPECT_EQ(folder.parent_path(), scratch_);
    EXPECT_TRUE(std::regex_match(folder.filename().native(), name));
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be access for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(read_file(folder / "out/main.aux"), "\\relax\n");
    EXPECT_TRUE(fs::exists(folder / "out/chapters/intro.aux"));
    EXPECT_FALSE(fs::exists(folder / "out/main.log"));
    EXPECT_FALSE(fs::exists(folder / "out/snippets"));
    EXPECT_FALSE(fs::exists(folder / "out/formats"));
    // The shim opens the document, loads a map file from the scratch folder and then reads
    // standard input, where the engine waits for the body. \csname reaches LaTeX's saved \input
    // primitive, because @ is no letter once the preamble is over.
    EXPECT_EQ(read_file(folder / "shim.tex"), "\\begin{document}\\pdfmapfile{+" + (folder / "preload.map").native() +
                                                  "}\n\\csname @@input\\endcsname \"/dev/stdin\"\n");
  }
  // A full pool starts nothing more.
  start();
  EXPECT_EQ(folders(), started);

  stop_warm_engines(context_);
  EXPECT_TRUE(folders().empty());
  for (const auto& folder : started) EXPECT_FALSE(fs::exists(folder));
}

TEST_F(WarmPoolTest, KeepsEnginesUntilAFileTheyReadChanges) {
  start();
  // None of these four files is engine input: the log and PDF are rewritten by runs, and the other
  // two lie in folders that aren't watched.
  temp_.write("build/main.log", "new log");
  temp_.write("build/main.pdf", "new pdf");
  temp_.write("build/snippets/eq2.pdf", "another picture");
  temp_.write("build/formats/ffffffffffffffff.fmt", "another format");
  auto kept = take_warm_engine(context_, key_);
  EXPECT_EQ(kept.size(), 2u);
  // folders() sees only what is in the pool, so the engines go back before their paths are read.
  return_warm_engines(context_, std::move(kept));

  const auto started = folders();
  // main.aux is input that the waiting engines started from, so both are now stale; they are
  // stopped and their folders removed.
  temp_.write("build/main.aux", "\\relax\n\\newlabel{x}{{1}{1}}\n");
  EXPECT_TRUE(take_warm_engine(context_, key_).empty());
  for (const auto& folder : started) EXPECT_FALSE(fs::exists(folder));
}

TEST_F(WarmPoolTest, StopsEnginesStartedForAnotherSetting) {
  // Each case changes one field of the key. A mismatch empties the pool, so the loop has to fill
  // it again every round.
  const std::vector<std::pair<std::string, std::function<void(WarmKey&)>>> cases = {
      {"job", [](WarmKey& k) { k.job = "other"; }},
      {"format", [](WarmKey& k) { k.format = k.build_dir / "formats/ffffffffffffffff.fmt"; }},
      {"working folder", [](WarmKey& k) { k.working_dir /= "chapters"; }},
      {"search path", [](WarmKey& k) { k.search_path = "/elsewhere/:"; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    start();
    WarmKey other = key_;
    change(other);
    EXPECT_TRUE(take_warm_engine(context_, other).empty());
    EXPECT_TRUE(folders().empty());
  }
  // The same folders written another way still match.
  start();
  WarmKey spelled = key_;
  // Only a trailing slash differs, which must not count as another folder.
  spelled.build_dir = build_.native() + "/";
  EXPECT_EQ(take_warm_engine(context_, spelled).size(), 2u);
  // Without a key every engine stops.
  start();
  EXPECT_TRUE(take_warm_engine(context_, std::nullopt).empty());
  EXPECT_TRUE(folders().empty());
}

TEST_F(WarmPoolTest, ReplacesAnEngineThatEndedWhileWaiting) {
  start();
  pid_t ended = 0;
  {
    // The lock covers just the reading of the process id and is released before the pool is used
    // again.
    std::lock_guard hold(context_.warm_pool.lock);
    ended = context_.warm_pool.engines.front()->child.pid;
  }
  ::kill(-ended, SIGKILL);
  siginfo_t info{};
  // Waits up to 200 times 10 ms, about two seconds, for the killed engine to end. WNOHANG leaves
  // si_pid at 0 until then, and WNOWAIT leaves the ended child to be reaped by the pool.
  for (int i = 0; i < 200 && info.si_pid == 0; ++i) {
    ::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOHANG | WNOWAIT);
    if (info.si_pid == 0) std::this_thread::sleep_for(10ms);
  }
  auto kept = take_warm_engine(context_, key_);
  ASSERT_EQ(kept.size(), 1u);
  // The survivor is handed out and the dead engine dropped; the next start() then adds one engine
  // to make two again.
  EXPECT_NE(kept.front()->child.pid, ended);
  return_warm_engines(context_, std::move(kept));
  start();
  EXPECT_EQ(folders().size(), 2u);
}

TEST_F(WarmPoolTest, StartsNoEngineWhereTheScratchPathHasASpace) {
  // The scratch path goes unquoted into the shim's \pdfmapfile. With a space in it no engine may
  // start, and no half-made folder may stay behind.
  const fs::path spaced = temp_.folder("tmp dir");
  ::setenv("TMPDIR", spaced.c_str(), 1);
  start();
  EXPECT_TRUE(folders().empty());
  EXPECT_TRUE(fs::is_empty(spaced));
}

}  // namespace
}  // namespace vask
