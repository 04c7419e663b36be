/*
 * Runs the compile and toolchain commands against a copy of a small LaTeX project, using the TeX
 * installed on the machine. Builds of one project share a `RunningBuild` kept in the app state,
 * which carries the build number, the formats and the warm engines from one request to the next.
 * `take_and_cancel_build` removes that context, so the tests look at it before and after to see
 * what is stopped and what starts again. Other tables are registered with a replaced `ToolLocator`
 * to act out a machine without TeX.
 */
#include "apps/desktop/native/build/compile.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

// pdfinfo's "Pages:" line, -1 when it can't be read.
int pdf_pages(const fs::path& pdf) {
  // The quotes keep a path with spaces in one piece. Errors are discarded, so a PDF that can't be
  // opened gives no "Pages:" line and the result stays -1.
  const std::string command = "pdfinfo '" + pdf.native() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  int pages = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
  ::pclose(pipe);
  return pages;
}

// A locator whose search places hold no TeX at all.
ToolLocator hidden_tex(const fs::path& empty_folder) {
  ToolLocator locator;
  // The folder is captured by value because the locator outlives this call, while the argument may
  // be a temporary.
  locator.tex_places = [empty_folder] {
    TexSearchPlaces places;
    places.path_value = empty_folder.native();
    places.texlive_root = empty_folder / "texlive";
    // Both lists are overwritten, not added to, so default places on the machine can't let an
    // installed TeX back in.
    places.before_years.clear();
    places.after_years = {empty_folder};
    return places;
  };
  locator.tectonic = [] { return std::optional<fs::path>(); };
  return locator;
}

class CompileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and the test body doesn't run. The tests below may
    // therefore count on a TeX distribution and a registered table.
    if (!detect_tex_distribution()) GTEST_SKIP() << "no TeX distribution";
    register_compile_commands(table_);
    dir_ = temp_.path() / "p";
    // Builds write a `.vask` folder into the project, so they work on a copy and leave the fixture
    // as it is.
    fs::copy(fs::path(VASK_FIXTURES) / "build/article", dir_, fs::copy_options::recursive);
  }

  // `overlays` holds contents that replace files of the project for this build; the default is
  // none.
  Json request(std::string project, Json overlays = Json::array()) {
    return Json{{"project", std::move(project)}, {"root", "main.tex"}, {"engine", "pdflatex"}, {"overlays", overlays}};
  }

  TempFolder temp_;
  FakeApp app_{temp_.path()};
  SharedStates states_{std::nullopt, std::nullopt};
  CommandTable table_;
  fs::path dir_;
};

TEST_F(CompileCommandTest, BuildsThePdfThatThePreviewReads) {
  // The overlay has two pages while main.tex on disk has one, so the page count tells which text
  // was built.
  const Json overlays = Json::array(
      {Json{{"path", "main.tex"},
            {"contents", "\\documentclass{article}\\begin{document}One\\newpage Two\\end{document}\n"}}});
  const Answer answer = call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native(), overlays)}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  const Json& result = answer.value;
  EXPECT_EQ(result["status"], "success") << result["console"];
  EXPECT_EQ(result["build"], 1);
  EXPECT_EQ(result["backend"], "latexmk");
  EXPECT_EQ(result["job"], "main");
  EXPECT_EQ(result["buildDir"], (dir_ / ".vask/build").native());
  EXPECT_EQ(result["aliases"], Json::array());
  // Fatal on a mismatch, because the next line reads this value as a string.
  ASSERT_EQ(result["pdf"], "main.preview.pdf");
  EXPECT_EQ(pdf_pages(dir_ / ".vask/build" / result["pdf"].get<std::string>()), 2);
  // Without `refresh` the build sends no phase event.
  EXPECT_TRUE(app_.events.empty());

  // The context stays: the next request is number 2.
  const Answer again = call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native())}});
  EXPECT_EQ(again.value["build"], 2);
  // Back to one page: the overlay lasted for its own request and never reached the file on disk.
  EXPECT_EQ(pdf_pages(dir_ / ".vask/build/main.preview.pdf"), 1);
}

TEST_F(CompileCommandTest, ARefreshSendsTheReferencesPhaseWithTheProjectAsGiven) {
  // The trailing "/./" names the same folder in another spelling. The event must repeat that
  // spelling, whereas `shadowDir` comes back in the plain form.
  const std::string as_given = dir_.native() + "/./";
  const Answer answer =
      call_command(table_, app_, states_, "compile", Json{{"request", request(as_given)}, {"refresh", true}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value["status"], "success");
  EXPECT_EQ(answer.value["shadowDir"], (dir_ / ".vask/shadow").native());
  ASSERT_EQ(app_.events.size(), 1u);
  EXPECT_EQ(app_.events[0].first, "compile://phase");
  EXPECT_EQ(app_.events[0].second, (Json{{"project", as_given}, {"phase", "references"}}));
}

TEST_F(CompileCommandTest, FailsWithTheFixedTexts) {
  CommandTable hidden;
  // An own table with the hidden locator; the cases hold pointers to the tables, so both must live
  // until the loop ends.
  register_compile_commands(hidden, hidden_tex(temp_.folder("empty")));
  // The cases go from the tools to the folder to the arguments. The empty-TeX case uses a good
  // project, so the locator alone makes it fail.
  const std::vector<std::tuple<std::string, const CommandTable*, Json, std::string>> cases = {
      {"no TeX anywhere", &hidden, Json{{"request", request(dir_.native())}}, "TeX Live wasn't found on this computer."},
      {"missing project", &table_, Json{{"request", request((temp_.path() / "none").native())}},
       (temp_.path() / "none").native() + ": No such file or directory (os error 2)"},
      {"project is a file", &table_, Json{{"request", request((dir_ / "main.tex").native())}},
       (dir_ / "main.tex").native() + " isn't a folder."},
      {"bad request", &table_, Json{{"request", Json{{"project", dir_.native()}}}},
       "invalid args `request` for command `compile`: missing field `root`"},
      {"bad refresh", &table_, Json{{"request", request(dir_.native())}, {"refresh", "yes"}},
       "invalid args `refresh` for command `compile`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [name, table, args, message] : cases) {
    SCOPED_TRACE(name);
    const Answer answer = call_command(*table, app_, states_, "compile", args);
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, message);
  }
}

TEST_F(CompileCommandTest, TakingTheBuildOutCancelsItAndRestartsTheNumbers) {
  // This first build creates the context. Without it, the read of `running_build` below could come
  // before the thread has made one.
  ASSERT_EQ(call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native())}}).value["build"], 1);

  // The document loops forever in TeX, so the build can't end by itself and "cancelled" has to
  // come from the call below.
  const Json runaway = Json::array(
      {Json{{"path", "main.tex"}, {"contents", "\\documentclass{article}\\begin{document}\\loop\\iftrue\\repeat\\end{document}\n"}}});
  // Written by the build thread and read only after `join`, so it needs no lock.
  std::optional<Answer> running;
  std::thread build([&] {
    running = call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native(), runaway)}});
  });
  std::shared_ptr<RunningBuild> context;
  {
    // Copying the shared pointer under the lock keeps the context alive after the app state lets
    // go of it.
    std::lock_guard hold(states_.app().running_build_lock);
    context = states_.app().running_build;
  }
  ASSERT_TRUE(context);
  // Waits up to 5 seconds (500 times 10 ms) for the engine to be running, so that the cancel hits
  // a build in progress and not one still being set up.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard hold(context->running_lock);
      if (context->running) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  const auto began = std::chrono::steady_clock::now();
  take_and_cancel_build(states_.app());
  build.join();
  // Covers the cancel and the join together: the command itself has to return soon, not just the
  // engine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->value["status"], "cancelled");
  {
    std::lock_guard hold(states_.app().running_build_lock);
    EXPECT_FALSE(states_.app().running_build);
  }
  take_and_cancel_build(states_.app());  // nothing to take: nothing happens

  const Answer fresh = call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native())}});
  // The number belongs to the context, not to the project folder, so a new context counts from 1
  // again.
  EXPECT_EQ(fresh.value["build"], 1);
  EXPECT_EQ(fresh.value["status"], "success");
}

TEST_F(CompileCommandTest, TakingTheBuildOutStopsItsWarmEngines) {
  ASSERT_EQ(call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native())}}).value["status"],
            "success");
  std::shared_ptr<RunningBuild> context;
  {
    std::lock_guard hold(states_.app().running_build_lock);
    context = states_.app().running_build;
  }
  ASSERT_TRUE(context);
  // The format is made after the first build and checked after the second.
  const auto wait_for_formats = [&] {
    for (int i = 0; i < 600; ++i) {
      {
        std::lock_guard hold(context->formats->lock);
        if (context->formats->building.empty() && context->formats->checking.empty()) break;
      }
      std::this_thread::sleep_for(50ms);
    }
  };
  wait_for_formats();
  ASSERT_EQ(call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native())}}).value["status"],
            "success");
  wait_for_formats();
  // The third build is the first one expected to use the format, after one build to make it and
  // one to check it.
  const Answer cached = call_command(table_, app_, states_, "compile", Json{{"request", request(dir_.native())}});
  ASSERT_EQ(cached.value["preambleCached"], true) << cached.value.dump();
  // The folders are noted now because the pool is empty after the take. The lock is released
  // before that call.
  std::vector<fs::path> folders;
  {
    std::lock_guard hold(context->warm_pool.lock);
    for (const auto& engine : context->warm_pool.engines) folders.push_back(engine->folder);
  }
  ASSERT_EQ(folders.size(), 2u);

  take_and_cancel_build(states_.app());
  // `context` still holds the object, so its pool can be examined although the app state has
  // dropped it.
  std::lock_guard hold(context->warm_pool.lock);
  EXPECT_TRUE(context->warm_pool.engines.empty());
  for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CompileCommandTest, BuildsWithTectonicBesideTheProgramWhenNoTexIsInstalled) {
  CommandTable tectonic_only;
  // Starts from the locator that finds nothing and puts back just tectonic, so a success can't
  // come from an installed TeX.
  ToolLocator locator = hidden_tex(temp_.folder("empty"));
  locator.tectonic = [] { return std::optional<fs::path>(fs::path(VASK_FIXTURES) / "build/tectonic/tectonic"); };
  register_compile_commands(tectonic_only, locator);
  const Answer answer = call_command(tectonic_only, app_, states_, "compile", Json{{"request", request(dir_.native())}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value["status"], "success") << answer.value["console"];
  EXPECT_EQ(answer.value["backend"], "tectonic");
  EXPECT_EQ(answer.value["pdf"], "main.preview.pdf");
}

TEST_F(CompileCommandTest, ReportsTheToolchain) {
  const Answer real = call_command(table_, app_, states_, "toolchain", Json::object());
  ASSERT_EQ(real.kind, Answer::Kind::json) << real.value.dump();
  // The expected folder is detected on the same machine, since it differs between installations.
  // `tex` holds a value because SetUp skips the test otherwise.
  const auto tex = detect_tex_distribution();
  EXPECT_EQ(real.value["texLive"]["binDir"], tex->bin_dir.native());
  EXPECT_EQ(real.value["texLive"]["pdflatex"], true);
  EXPECT_EQ(real.value["fastBuildsSupported"], true);
  EXPECT_EQ(real.value["hint"]["distribution"], "TeX Live");
  EXPECT_TRUE(real.value["hint"]["requires"].is_null());

  CommandTable hidden;
  register_compile_commands(hidden, hidden_tex(temp_.folder("empty")));
  const Answer none = call_command(hidden, app_, states_, "toolchain", Json::object());
  ASSERT_EQ(none.kind, Answer::Kind::json);
  EXPECT_TRUE(none.value["texLive"].is_null());
  EXPECT_EQ(none.value["tectonic"], false);
  EXPECT_EQ(none.value["biber"], false);
  EXPECT_EQ(none.value["fastBuilds"], false);
  // Support for fast builds is reported apart from their availability: it stays true here while
  // `fastBuilds` is false for lack of tools.
  EXPECT_EQ(none.value["fastBuildsSupported"], true);
  EXPECT_TRUE(none.value["hint"]["url"].is_string());
}

}  // namespace
}  // namespace vask::app
