/*
 * Pins the exact argument lists built for a TeX engine and for Tectonic, then checks through a
 * whole build when Tectonic is run a second time. The first two tests only compare values and
 * start no process. The last one builds the same project twice with one context, so its second
 * half depends on the files and state left by the first. The program's calls are read back from a
 * text file named by an environment variable.
 */
#include "core/build/engine_runs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/build/build_context.hpp"
#include "core/build/compile.hpp"
#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

using Args = std::vector<std::string>;

// The format's folder and extension both drop out, so /b/formats/0123456789abcdef.fmt is passed as
// -fmt=0123456789abcdef. Comparing whole vectors also fixes the order of the arguments.
TEST(EngineArguments, NameTheFormatByItsStem) {
  EXPECT_EQ(engine_arguments("/b", "main", "/s/main.tex", fs::path("/b/formats/0123456789abcdef.fmt")),
            (Args{"-interaction=nonstopmode", "-halt-on-error", "-file-line-error", "-synctex=1",
                  "-fmt=0123456789abcdef", "-output-directory=/b", "-jobname=main", "/s/main.tex"}));
  // With no format the -fmt entry is left out entirely, not passed empty, and the rest stays the
  // same.
  EXPECT_EQ(engine_arguments("/b", "main", "/s/main.tex", std::nullopt),
            (Args{"-interaction=nonstopmode", "-halt-on-error", "-file-line-error", "-synctex=1",
                  "-output-directory=/b", "-jobname=main", "/s/main.tex"}));
}

TEST(TectonicCommand, SearchesTheShadowTheMainFolderAndTheProject) {
  struct Case {
    std::string root;
    Args search;
    std::string working_dir;
  };
  // A root without a folder keeps a trailing slash, because joining /p with an empty path gives
  // /p/. The search paths are compared as text, so /p/ and /p count as different.
  const std::vector<Case> cases = {
      {"thesis/main.tex", {"search-path=/p/.vask/shadow/thesis", "search-path=/p/thesis", "search-path=/p"}, "/p/thesis"},
      {"main.tex", {"search-path=/p/.vask/shadow/", "search-path=/p/", "search-path=/p"}, "/p/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const BuildPaths paths = build_paths("/p", c.root);
    const TectonicRun run{"/opt/vask/tectonic", paths.shadow_dir, paths.build_dir, paths.main_folder, "/p",
                          paths.shadow_dir / c.root, nullptr, {}};
    const Args first_part{"-X", "compile", (paths.shadow_dir / c.root).native(), "--outdir", "/p/.vask/build",
                          "--synctex", "--keep-logs", "--keep-intermediates", "-Z", c.search[0], "-Z", c.search[1],
                          "-Z", c.search[2]};
    const ChildCommand once = tectonic_command(run, false);
    EXPECT_EQ(once.program, fs::path("/opt/vask/tectonic"));
    EXPECT_EQ(once.args, first_part);
    EXPECT_EQ(once.working_dir, fs::path(c.working_dir));
    EXPECT_TRUE(once.env.empty());
    EXPECT_TRUE(once.stdin_null);
    Args with_reruns = first_part;
    with_reruns.insert(with_reruns.end(), {"--reruns", "2"});
    // The flag only appends to the end: the earlier arguments must match the first run exactly.
    EXPECT_EQ(tectonic_command(run, true).args, with_reruns);
  }
}

// A build of the Tectonic context through the stand-in program of the fixtures.
TEST(TectonicBuild, RunsAgainWithRerunsWhileReferencesAreOpen) {
  if (!detect_tex_distribution()) GTEST_SKIP() << "no TeX distribution";
  TempFolder temp;
  const fs::path dir = temp.path() / "p";
  temp.write("p/thesis/main.tex", read_file(fs::path(VASK_FIXTURES) / "build/article/main.tex"));
  // The log sits beside the project folder p, not in it, and the variable must be set before the
  // first build starts the program.
  const fs::path log = temp.path() / "tectonic-calls.txt";
  ::setenv("VASK_TECTONIC_LOG", log.c_str(), 1);
  const fs::path program = fs::path(VASK_FIXTURES) / "build/tectonic/tectonic";
  BuildContext context(true, program);
  int phases = 0;
  auto build = [&] {
    return run_compile_request(context, CompileRequest{dir.native(), "thesis/main.tex", {}, TexEngine::pdflatex},
                               false, [&] { ++phases; });
  };

  const auto result = build();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  EXPECT_EQ(result->backend, "tectonic");
  EXPECT_FALSE(result->preamble_cached);
  EXPECT_EQ(result->pdf, "main.preview.pdf");
  EXPECT_EQ(phases, 1);
  const std::string first = "-X compile " + (dir / ".vask/shadow/thesis/main.tex").native() + " --outdir " +
                            (dir / ".vask/build").native() +
                            " --synctex --keep-logs --keep-intermediates -Z search-path=" +
                            (dir / ".vask/shadow/thesis").native() + " -Z search-path=" + (dir / "thesis").native() +
                            " -Z search-path=" + dir.native();
  // One build makes two calls here, first the plain command and then the same one with --reruns 2.
  EXPECT_EQ(read_file(log), first + "\n" + first + " --reruns 2\n");
  EXPECT_EQ(result->log.find("undefined"), std::string::npos) << result->log;

  // Settled references: one run.
  fs::remove(log);
  const auto again = build();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status, "success");
  // The counter is never reset, so a value still at 1 means the second build did not invoke the
  // callback.
  EXPECT_EQ(phases, 1);
  EXPECT_EQ(read_file(log), first + "\n");
  ::unsetenv("VASK_TECTONIC_LOG");
}

}  // namespace
}  // namespace vask
