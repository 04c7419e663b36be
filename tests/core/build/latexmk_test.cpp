/*
 * Pins the command line, the environment and the rc files that latexmk is run with, mostly by
 * comparing plain values, so those cases need no TeX. The command cases take their options from
 * one helper and compare the whole argument list, because latexmk handles its options in order and
 * a moved one can change the outcome. The rc cases build small folder trees and compare the files
 * found in them. The last case starts the real programs, or is skipped without them, and follows
 * one unusable format through the refusal, the run without it and the shared format state.
 */
#include "core/build/latexmk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/build/build_context.hpp"
#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Only the program folder, the engine and the force flag differ between the command cases. Nothing
// under /p is created, since the command only carries these paths as text. The list of user rc
// files stays empty unless a case fills it.
LatexmkOptions options_for(fs::path bin_dir, TexEngine engine, bool force) {
  LatexmkOptions options;
  options.engine = engine;
  options.build_dir = "/p/.vask/build";
  options.job = "paper";
  options.main_file = "/p/.vask/shadow/paper.tex";
  options.bin_dir = std::move(bin_dir);
  options.force = force;
  options.inputs = "/p/.vask/shadow/:/p/:/p/:";
  options.working_dir = "/p";
  return options;
}

TEST(LatexmkCommand, LaysOutTheArgumentsInOrder) {
  TempFolder temp;
  const fs::path miktex = temp.folder("miktex");
  temp.write("miktex/miktex");
  // The execute bit matters: a plain file named miktex doesn't mark its folder as MiKTeX, and the
  // rerun case would then lose its three -latexoption entries.
  fs::permissions(miktex / "miktex", fs::perms::owner_all);
  const fs::path texlive = temp.folder("texlive");

  struct Case {
    std::string name;
    LatexmkOptions options;
    std::optional<fs::path> format;
    std::vector<std::string> expected;
  };
  // These come after the engine option and before a format's own option. The -r at the end names
  // the program's rc file, which latexmk so reads after the user's files and which can override
  // them.
  const std::vector<std::string> tail = {"-interaction=nonstopmode", "-halt-on-error", "-file-line-error",
                                         "-synctex=1", "-r", "/p/.vask/build/vask.latexmkrc"};
  // Builds the expected list as head, tail, after, then the three closing arguments. For example,
  // with({"-pdf"}, {}) gives -norc, -pdf, the six entries of the tail, -outdir, -jobname and the
  // main file.
  auto with = [&](std::vector<std::string> head, std::vector<std::string> after) {
    // A head that already begins with -norc is left as it is, so the case with user rc files can
    // spell out that their -r options follow it directly.
    if (head.empty() || head.front() != "-norc") head.insert(head.begin(), "-norc");
    head.insert(head.end(), tail.begin(), tail.end());
    head.insert(head.end(), after.begin(), after.end());
    head.insert(head.end(), {"-outdir=/p/.vask/build", "-jobname=paper", "/p/.vask/shadow/paper.tex"});
    return head;
  };
  const std::vector<Case> cases = {
      {"TeX Live first run", options_for(texlive, TexEngine::pdflatex, false), std::nullopt, with({"-pdf"}, {})},
      {"MiKTeX rerun",
       options_for(miktex, TexEngine::xelatex, true),
       std::nullopt,
       with({"-g", "-latexoption=-max-print-line=10000", "-latexoption=-error-line=254",
             "-latexoption=-half-error-line=238", "-pdfxe"},
            {})},
      {"lualatex", options_for(texlive, TexEngine::lualatex, false), std::nullopt, with({"-pdflua"}, {})},
      {"with a format",
       options_for(texlive, TexEngine::pdflatex, false),
       fs::path("/p/.vask/build/formats/0123456789abcdef.fmt"),
       with({"-pdf"}, {"-pdflatex=pdflatex -fmt=0123456789abcdef %O %S"})},
      {"the user's rc files, before the options that override them",
       [&] {
         // The force flag is set here too, so the expected list shows the rc files ahead of -g as
         // well as ahead of the engine option.
         auto options = options_for(texlive, TexEngine::pdflatex, true);
         options.user_rc_files = {"/etc/LatexMk", "/home/u/.latexmkrc"};
         return options;
       }(),
       std::nullopt,
       with({"-norc", "-r", "/etc/LatexMk", "-r", "/home/u/.latexmkrc", "-g", "-pdf"}, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildCommand command = latexmk_command(c.options, c.format);
    EXPECT_EQ(command.program, c.options.bin_dir / "latexmk");
    EXPECT_EQ(command.args, c.expected);
    EXPECT_EQ(command.working_dir, fs::path("/p"));
    // Set with or without a format. The format case passes only the stem, -fmt=0123456789abcdef,
    // so the engine needs this folder to find the file. The colon at the end keeps TeX's default
    // places in the search.
    EXPECT_EQ(*command.env_value("TEXFORMATS"), "/p/.vask/build/formats:");
    EXPECT_EQ(*command.env_value("TEXINPUTS"), "/p/.vask/shadow/:/p/:/p/:");
    EXPECT_TRUE(command.stdin_null);
  }
}

TEST(UserLatexmkRcFiles, AreTheOnesLatexmkWouldReadBeforeAProjectsOwn) {
  TempFolder temp;
  const fs::path etc = temp.folder("etc"), local = temp.folder("local"), home = temp.folder("home");
  temp.write("local/LatexMk", "$pdf_mode = 1;");
  // LatexMk lies in the same folder and goes first, so this file is in no expected list.
  temp.write("local/latexmkrc", "$pdf_mode = 1;");
  temp.write("etc-alone/latexmkrc", "$pdf_mode = 1;");
  temp.write("sys.rc", "$pdf_mode = 1;");
  temp.write("home/.latexmkrc", "$pdf_mode = 1;");
  temp.write("xdg/latexmk/latexmkrc", "$pdf_mode = 1;");
  temp.write("home/.config/latexmk/latexmkrc", "$pdf_mode = 1;");
  temp.folder("empty-xdg");
  const std::string root = temp.path().native();

  struct Case {
    std::string name;
    LatexmkRcPlaces places;
    std::vector<fs::path> expected;
  };
  // Fills every place explicitly, so the rc files and variables of the machine that runs the test
  // can't leak in. A nullopt stands for a variable that isn't set.
  auto places = [&](std::optional<std::string> system, std::vector<fs::path> folders, std::optional<std::string> home_value,
                    std::optional<std::string> xdg) {
    LatexmkRcPlaces out;
    out.system_file = std::move(system);
    out.system_folders = std::move(folders);
    out.home = std::move(home_value);
    out.xdg_config_home = std::move(xdg);
    return out;
  };
  // At most one system file and one user file come out, in that order. In the first case etc is
  // empty and local has a file, so the search ends there and etc-alone adds nothing. In the third,
  // XDG_CONFIG_HOME is set but its folder lacks the file: the result is HOME/.latexmkrc, although
  // HOME/.config has one too.
  const std::vector<Case> cases = {
      {"the first system folder that has one, LatexMk first; the XDG file over the home one",
       places(std::nullopt, {etc, local, temp.path() / "etc-alone"}, home.native(), root + "/xdg"),
       {local / "LatexMk", temp.path() / "xdg/latexmk/latexmkrc"}},
      {"LATEXMKRCSYS replaces the folders; without XDG_CONFIG_HOME, HOME/.config",
       places(root + "/sys.rc", {local}, home.native(), std::nullopt),
       {temp.path() / "sys.rc", home / ".config/latexmk/latexmkrc"}},
      {"an XDG folder without the file falls back to HOME/.latexmkrc",
       places(std::nullopt, {temp.path() / "etc-alone"}, home.native(), root + "/empty-xdg"),
       {temp.path() / "etc-alone/latexmkrc", home / ".latexmkrc"}},
      {"files that don't exist are left out", places(root + "/missing.rc", {etc}, std::nullopt, std::nullopt), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(user_latexmk_rc_files(c.places), c.expected);
  }
}

// The folder gains one file per step. With both present the name without the dot wins, and the
// result is the bare name, not a path.
TEST(ProjectLatexmkRc, NamesTheFileLatexmkWouldHaveRead) {
  TempFolder temp;
  EXPECT_EQ(project_latexmk_rc(temp.path()), std::nullopt);
  temp.write(".latexmkrc");
  EXPECT_EQ(project_latexmk_rc(temp.path()), ".latexmkrc");
  temp.write("latexmkrc");
  EXPECT_EQ(project_latexmk_rc(temp.path()), "latexmkrc");
}

TEST(ErrorLineOptions, AreForMiktexOnly) {
  TempFolder temp;
  temp.write("mpm/mpm");
  fs::permissions(temp.path() / "mpm/mpm", fs::perms::owner_all);
  // With false the options come bare, without the -latexoption= prefix they carry in the latexmk
  // command.
  EXPECT_TRUE(error_line_options(temp.path(), false).empty());
  EXPECT_EQ(error_line_options(temp.path() / "mpm", false),
            (std::vector<std::string>{"-max-print-line=10000", "-error-line=254", "-half-error-line=238"}));
}

// Upper and lower case count: the same label warning in small letters asks for no rerun. The
// missing .bbl file counts only under the job's own name, so "No file paper.bbl." matters to the
// job paper and not to main.
TEST(LogNeedsRerun, MatchesTheMarkersExactly) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"LaTeX Warning: Label(s) may have changed. Rerun to get cross-references right.", "main", true},
      {"Package biblatex Warning: Please (re)run Biber on the file:", "main", true},
      {"Package natbib Warning: Citation(s) may have changed. Rerun to get citations correct.", "main", true},
      {"Please rerun LaTeX.", "main", true},
      {"Please run BibTeX", "main", true},
      {"Package rerunfilecheck Warning: File `main.out' has changed.", "main", true},
      {"No file paper.bbl.", "paper", true},
      {"No file paper.bbl.", "main", false},
      {"label(s) may have changed. rerun to get cross-references right.", "main", false},
      {"Output written on main.pdf (1 page).", "main", false},
  };
  for (const auto& [log, job, expected] : cases) {
    SCOPED_TRACE(log + " / " + job);
    EXPECT_EQ(log_needs_rerun(log, job), expected);
  }
}

TEST(LatexmkRc, IsTheFixedText) {
  // Size, beginning and end together notice most edits of the text. Whoever changes the rc text on
  // purpose has to update these values with it.
  EXPECT_EQ(kLatexmkRc.size(), 450u);
  EXPECT_TRUE(kLatexmkRc.starts_with("use Cwd;\nuse File::Basename;\n"));
  EXPECT_TRUE(kLatexmkRc.ends_with("push @generated_exts, 'nlo', 'nls', 'nlg', 'nlo.built';\n"));
}

// Real latexmk and pdflatex: an unusable format is refused, remembered and dropped.
TEST(RunLatexmk, RetriesWithoutAFormatTheEngineRefused) {
  const auto tex = detect_tex_distribution();
  if (!tex) GTEST_SKIP() << "no TeX distribution";
  TempFolder temp;
  const fs::path project = temp.folder("p");
  const fs::path build = temp.folder("p/.vask/build/formats").parent_path();
  temp.write("p/main.tex", "\\documentclass{article}\\begin{document}Hi\\end{document}\n");
  temp.write("p/.vask/build/vask.latexmkrc", std::string(kLatexmkRc));
  temp.write("p/.vask/build/formats/0000000000000abc.fmt", "not a format");

  BuildContext context(false, tex->bin_dir);
  LatexmkRun run;
  run.options.engine = TexEngine::pdflatex;
  run.options.build_dir = build;
  run.options.job = "main";
  run.options.main_file = project / "main.tex";
  run.options.bin_dir = tex->bin_dir;
  run.options.inputs = project.native() + "/:";
  run.options.working_dir = project;
  run.context = &context;
  run.ticket = {std::chrono::steady_clock::now(), 0, {}};
  run.fingerprint = "0000000000000abc";
  // Counts the phase reports; the run without the format must not add one.
  int phases = 0;
  run.report_phase = [&] { ++phases; };

  // Passed as a variable because run_latexmk empties it when the engine refuses the format, which
  // tells the caller that the pages were made without one.
  std::optional<fs::path> format = build / "formats/0000000000000abc.fmt";
  const ProcessOutcome outcome = run_latexmk(run, format, false);
  ASSERT_EQ(outcome.kind, ProcessOutcome::Kind::exited) << outcome.error;
  EXPECT_EQ(outcome.status, 0) << outcome.console;
  // The outcome belongs to the second run, so the complaint about the refused format must not
  // reach the user.
  EXPECT_EQ(outcome.console.find("format file"), std::string::npos);
  EXPECT_FALSE(format);
  // Remembered under the fingerprint, in the state that later builds with this context share.
  EXPECT_TRUE(context.formats->failed.contains("0000000000000abc"));
  EXPECT_EQ(phases, 0);
  EXPECT_TRUE(fs::exists(build / "main.pdf"));
}

}  // namespace
}  // namespace vask
