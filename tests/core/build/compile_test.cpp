/*
 * Tests a compile request from its JSON form to its encoded answer, first through the helpers for
 * paths, include folders and file copies, then mostly through real builds in a temporary copy of a
 * fixture project. A build lays unsaved buffers into a shadow folder that TeX searches before the
 * project, runs latexmk or a single engine, and copies the finished PDF to a preview name. After a
 * successful build a background job may dump the preamble as a format and compare its pages with
 * the plain build's; once that format is trusted, later builds use it, and engines waiting in a
 * pool make them warm. These stages share one context, so the builds inside a test depend on their
 * order, and the tests wait for the background work before they count on it.
 */
#include "core/build/compile.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/build/build_log.hpp"
#include "core/build/format_trust.hpp"
#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempFolder;

TEST(DecodeCompileRequest, WordsFailuresThroughTheSharedLayer) {
  // The last two rows fail inside the list of overlays, and the message names the inner field or
  // value without saying which overlay it was in. The variant row also fixes the order in which
  // the engines are listed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([])", "invalid type: sequence, expected struct CompileRequest"},
      {R"({"project":"/p","root":"main.tex","engine":"pdflatex"})", "missing field `overlays`"},
      {R"({"project":"/p","root":"main.tex","engine":"luatex","overlays":[]})",
       "unknown variant `luatex`, expected one of `pdflatex`, `xelatex`, `lualatex`"},
      {R"({"project":"/p","root":"main.tex","engine":"pdflatex","overlays":[{"path":"a.tex"}]})",
       "missing field `contents`"},
      {R"({"project":"/p","root":"main.tex","engine":"pdflatex","overlays":[5]})",
       "invalid type: integer `5`, expected struct Overlay"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto decoded = decode<CompileRequest>(Json::parse(text));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, message);
  }
  const auto decoded = decode<CompileRequest>(Json::parse(
      R"({"project":"/p","root":"main.tex","engine":"xelatex","overlays":[{"path":"a.tex","contents":"x"}]})"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded->engine, TexEngine::xelatex);
  ASSERT_EQ(decoded->overlays.size(), 1u);
  EXPECT_EQ(decoded->overlays[0].contents, "x");
}

TEST(BuildPathsOf, NameTheJobAndTheMainFolder) {
  // The job is the file name without its last extension: "a.b.tex" gives "a.b". For ".tex" nothing
  // would be left, so the whole name stays. The shadow and build folders are the same for each
  // root, even one in a subfolder.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"main.tex", "main", ""},
      {"paper", "paper", ""},
      {".tex", ".tex", ""},
      {"a.b.tex", "a.b", ""},
      {"chapters/main.tex", "main", "chapters"},
  };
  for (const auto& [root, job, folder] : cases) {
    SCOPED_TRACE(root);
    const BuildPaths paths = build_paths("/p", root);
    EXPECT_EQ(paths.job, job);
    EXPECT_EQ(paths.main_folder, fs::path(folder));
    EXPECT_EQ(paths.shadow_dir, fs::path("/p/.vask/shadow"));
    EXPECT_EQ(paths.build_dir, fs::path("/p/.vask/build"));
  }
}

TEST(InputSearchPath, NeverDoublesASlash) {
  // In a TeX search path a double slash asks for a search through the subfolders, so an empty main
  // folder must not turn "shadow/" into "shadow//". It makes the project folder appear twice
  // instead. The empty element after the last colon stands for TeX's default path; without it the
  // classes and packages of the installation wouldn't be found.
  EXPECT_EQ(input_search_path(build_paths("/p", "main.tex"), "/p"), "/p/.vask/shadow/:/p/:/p/:");
  EXPECT_EQ(input_search_path(build_paths("/p", "thesis/main.tex"), "/p"),
            "/p/.vask/shadow/thesis/:/p/thesis/:/p/:");
}

TEST(IncludeDirectories, ReadsTheFoldersOfIncludedFiles) {
  // Each folder is listed once, in order of first use. Paths are normalised first, so "./a/../b/c"
  // gives "b", and one that climbs out of the project or is absolute gives nothing. A percent sign
  // hides the rest of its line unless a backslash escapes it; in "\\\\%" of this source TeX sees a
  // line break command and then a real comment. The closing brace has to be on the same line.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"\\include{chapters/intro} % \\include{old/notes}", {"chapters"}},
      {"\\include{chapters/intro}\\include{chapters/outro}\\include{appendix/a}", {"chapters", "appendix"}},
      {"\\include{intro}", {}},
      {"\\include{./a/../b/c}", {"b"}},
      {"\\include{../x/y}\n\\include{/abs/y}", {}},
      {"\\%\\include{esc/a}", {"esc"}},
      {"\\\\%\\include{hidden/a}", {}},
      {"\\include{  spaced/a  }", {"spaced"}},
      {"\\includegraphics{fig/a}\\include {gap/a}", {}},
      {"\\include{open/a\n}", {}},
      {"\\include{deep/er/a}\r\n", {"deep/er"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::string> got;
    for (const auto& folder : include_directories(text)) got.push_back(folder.native());
    EXPECT_EQ(got, expected);
  }
}

TEST(CopyAtomically, ReplacesTheTargetThroughATemporary) {
  TempFolder temp;
  const fs::path source = temp.write("b/main.pdf", "new");
  temp.write("b/main.preview.pdf", "old");
  // The second argument is a bare name that is placed in the source's own folder. Going through a
  // temporary there means that a viewer with the preview open meets the old file or the new one,
  // not half of one.
  const auto copied = copy_atomically(source, "main.preview.pdf");
  ASSERT_TRUE(copied.ok()) << copied.error().message;
  EXPECT_EQ(*copied, "main.preview.pdf");
  EXPECT_EQ(read_file(temp.path() / "b/main.preview.pdf"), "new");
  // The temporary has been renamed onto the target, so nothing of it stays behind.
  EXPECT_FALSE(fs::exists(temp.path() / "b/.main.preview.pdf.tmp"));
  const auto missing = copy_atomically(temp.path() / "b/none.synctex.gz", "none.preview.synctex.gz");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(CopyDirRecursive, MovesFilesAndFoldersButNoLinks) {
  TempFolder temp;
  temp.write("engine/out/main.pdf", "pdf");
  temp.write("engine/out/chapters/intro.aux", "aux");
  // The target "elsewhere" doesn't exist, so this is a dangling link.
  fs::create_symlink(temp.path() / "elsewhere", temp.path() / "engine/out/link");
  temp.write("build/main.pdf", "old");
  copy_dir_recursive(temp.path() / "engine/out", temp.path() / "build");
  EXPECT_EQ(read_file(temp.path() / "build/main.pdf"), "pdf");
  EXPECT_EQ(read_file(temp.path() / "build/chapters/intro.aux"), "aux");
  // A plain exists follows links and would report false even for a copied dangling link.
  // symlink_status looks at the link itself, so the check really shows that none was made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "build/link")));
  // The file has moved rather than been copied: the source is gone. An existing target, like the
  // old main.pdf, is replaced.
  EXPECT_FALSE(fs::exists(temp.path() / "engine/out/main.pdf"));
  // A source folder that doesn't exist is accepted silently, and the target isn't created for it.
  copy_dir_recursive(temp.path() / "none", temp.path() / "other");
  EXPECT_FALSE(fs::exists(temp.path() / "other"));
}

TEST(EncodeCompileResult, KeepsTheKeyOrderAndRefusesNonUtf8Paths) {
  // The start time lies an hour in the future, so the elapsed time is negative. It has to come out
  // as 0, not wrap round to a huge unsigned number.
  CompileResult result = new_compile_result(3, std::chrono::steady_clock::now() + 1h, build_paths("/p", "main.tex"),
                                            false, "failure", "log", "console");
  EXPECT_EQ(result.duration_ms, 0u);
  result.aliases.push_back({"/dev/stdin", "main.tex"});
  const auto encoded = encode_compile_result(result);
  ASSERT_TRUE(encoded.ok());
  std::vector<std::string> keys;
  for (auto it = encoded->begin(); it != encoded->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "build", "durationMs", "log", "console", "job", "shadowDir",
                                            "buildDir", "pdf", "synctex", "preambleCached", "backend", "aliases",
                                            "warm", "logCut", "projectRc"}));
  // Parsing and dumping the expected text removes its line breaks and spaces. The ordered JSON
  // type keeps the keys as written, so equal dumps mean equal order as well as equal values.
  EXPECT_EQ(encoded->dump(), nlohmann::ordered_json::parse(
                                 R"({"status":"failure","build":3,"durationMs":0,"log":"log","console":"console",
                                 "job":"main","shadowDir":"/p/.vask/shadow","buildDir":"/p/.vask/build","pdf":null,
                                 "synctex":null,"preambleCached":false,"backend":"latexmk",
                                 "aliases":[{"path":"/dev/stdin","file":"main.tex"}],"warm":false,"logCut":false,"projectRc":null})")
                                 .dump());
  // Byte 0xFF can't occur in UTF-8. A path isn't repaired with replacement characters as log text
  // is, because the changed path would name a different file; the encoding fails instead.
  result.build_dir = "/p\xff/.vask/build";
  const auto refused = encode_compile_result(result);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");
}

// Real builds with the installed TeX distribution.
class CompileBuildTest : public ::testing::Test {
 protected:
  // Without a TeX installation the test is skipped here, before a context exists, and its body
  // doesn't run. Each test gets its own context, so build numbers start at 1.
  void SetUp() override {
    tex_ = detect_tex_distribution();
    if (!tex_) GTEST_SKIP() << "no TeX distribution";
    context_ = std::make_shared<BuildContext>(false, tex_->bin_dir);
  }

  // Builds write .vask into the project, so they work on a copy of the fixture. The copy refuses
  // to overwrite files: a test that calls this more than once has to remove the folder in between,
  // as the looping tests do at the end of each turn.
  fs::path project(std::string_view fixture) {
    const fs::path dir = temp_.path() / "p";
    fs::copy(fs::path(VASK_FIXTURES) / "build" / fixture, dir, fs::copy_options::recursive);
    return dir;
  }

  // Blocks until the build has answered. The callback counts the announcements of a references
  // phase in phases_, which isn't reset between calls, so a test with several builds checks a
  // running total.
  Result<CompileResult> compile(const fs::path& dir, std::string root, std::vector<Overlay> overlays = {},
                                bool refresh = false) {
    CompileRequest request{dir.native(), std::move(root), std::move(overlays), TexEngine::pdflatex};
    return run_compile_request(*context_, std::move(request), refresh, [this] { ++phases_; });
  }

  // The background format builds and checks end (made or failed, trusted or not).
  void wait_for_formats() {
    // Waits for up to 600 * 50 ms = 30 s.
    for (int i = 0; i < 600; ++i) {
      {
        // Held only for the look at the two sets and released before the sleep, so that the
        // background job can take the lock and empty them.
        std::lock_guard hold(context_->formats->lock);
        if (context_->formats->building.empty() && context_->formats->checking.empty()) return;
      }
      std::this_thread::sleep_for(50ms);
    }
    // FAIL leaves this function only; the calling test goes on after it, with the failure
    // recorded.
    FAIL() << "the format build never ended";
  }

  // Background threads add engines to the pool, so even its size has to be read under the lock.
  std::size_t pooled() {
    std::lock_guard hold(context_->warm_pool.lock);
    return context_->warm_pool.engines.size();
  }

  // Declared before the context and so destroyed after it: the project folder is still there while
  // the fixture lets go of the context.
  TempFolder temp_;
  std::optional<TexDistribution> tex_;
  // Tests replace this to act out a restart of the program: the formats, verdicts and engines held
  // in memory are gone, while the files below .vask remain.
  std::shared_ptr<BuildContext> context_;
  int phases_ = 0;
};

std::vector<std::string> format_files(const fs::path& dir) {
  std::vector<std::string> names;
  // Before the first format is made the folder doesn't exist. With the error code the iterator is
  // then simply at its end and the list is empty, where the other overload would throw. The order
  // of the names isn't specified, so callers that compare them sort first.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir / ".vask/build/formats", error))
    names.push_back(entry.path().filename().native());
  return names;
}

// The text of the PDF's pages, which the build's names and dates don't change.
std::string pdf_text(const fs::path& pdf) {
  TempFolder temp;
  const fs::path out = temp.path() / "text.txt";
  const std::string command = "pdftotext '" + pdf.native() + "' '" + out.native() + "'";
  // A failed call gives a fixed text in place of the pages, which the searches for page text then
  // don't match.
  if (std::system(command.c_str()) != 0) return "pdftotext failed";
  return read_file(out);
}

TEST_F(CompileBuildTest, BuildsAnArticleAndItsPreviewCopies) {
  const fs::path dir = project("article");
  const auto first = compile(dir, "main.tex");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->status, "success") << first->console;
  EXPECT_EQ(first->build, 1u);
  EXPECT_EQ(first->job, "main");
  EXPECT_EQ(first->backend, "latexmk");
  EXPECT_EQ(first->pdf, "main.preview.pdf");
  EXPECT_EQ(first->synctex, "main.preview.synctex.gz");
  EXPECT_EQ(first->shadow_dir, dir / ".vask/shadow");
  EXPECT_FALSE(first->preamble_cached);
  EXPECT_FALSE(first->warm);
  EXPECT_NE(first->log.find("Output written on"), std::string::npos);
  // latexmk ran the engine again for the reference; no undefined reference is left.
  EXPECT_EQ(first->log.find("There were undefined references"), std::string::npos);
  const fs::path build = dir / ".vask/build";
  EXPECT_EQ(read_file(build / "main.preview.pdf"), read_file(build / "main.pdf"));
  EXPECT_TRUE(fs::exists(build / "main.preview.synctex.gz"));
  EXPECT_EQ(read_file(dir / ".vask/shadow/main.tex"), read_file(dir / "main.tex"));
  // The build writes its own latexmk settings into the build folder and compares them with the
  // built-in text on the next build.
  EXPECT_EQ(read_file(build / "vask.latexmkrc"), std::string(kLatexmkRc));

  // The same rc file is left alone; a changed one is written again.
  const fs::path rc = build / "vask.latexmkrc";
  // Taken before the second build: an equal time afterwards shows that the file wasn't even
  // rewritten with the same bytes.
  const auto before = fs::last_write_time(rc);
  const auto second = compile(dir, "main.tex");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->status, "success");
  EXPECT_EQ(second->build, 2u);
  EXPECT_EQ(fs::last_write_time(rc), before);
  // The text without its first byte is still a file of the right name, so only a comparison of the
  // contents can notice that it has to be written again.
  temp_.write("p/.vask/build/vask.latexmkrc", std::string(kLatexmkRc.substr(1)));
  ASSERT_TRUE(compile(dir, "main.tex").ok());
  EXPECT_EQ(read_file(rc), std::string(kLatexmkRc));
  EXPECT_EQ(phases_, 0);
}

TEST_F(CompileBuildTest, ARefreshAnnouncesTheReferencesPhaseAndForcesEveryStep) {
  const fs::path dir = project("article");
  ASSERT_TRUE(compile(dir, "main.tex").ok());
  // No format is trusted yet: latexmk has nothing to do for the unchanged document.
  const auto unchanged = compile(dir, "main.tex");
  ASSERT_TRUE(unchanged.ok());
  EXPECT_NE(unchanged->console.find("Nothing to do for"), std::string::npos) << unchanged->console;
  EXPECT_EQ(phases_, 0);

  // The last argument asks for a refresh. Unlike the build before it, which found nothing to do
  // for the same source, this one has to announce the phase once and run the rules again.
  const auto refreshed = compile(dir, "main.tex", {}, true);
  ASSERT_TRUE(refreshed.ok());
  EXPECT_EQ(refreshed->status, "success");
  EXPECT_EQ(phases_, 1);
  EXPECT_EQ(refreshed->console.find("Nothing to do for"), std::string::npos) << refreshed->console;
  EXPECT_NE(refreshed->console.find("Run number 1 of rule"), std::string::npos) << refreshed->console;
}

TEST_F(CompileBuildTest, MakesTheOutputFoldersOfIncludedChapters) {
  const fs::path dir = project("includes");
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  // TeX writes chapters/intro.aux below the output folder but can't create the folder for it, so
  // the build has to make it before the engine starts; otherwise the \include would stop the run.
  EXPECT_TRUE(fs::exists(dir / ".vask/build/chapters/intro.aux"));
  EXPECT_FALSE(fs::exists(dir / ".vask/build/old"));
  EXPECT_NE(result->log.find("VASK-INTRO-FROM-PROJECT"), std::string::npos);
}

TEST_F(CompileBuildTest, LaysUnsavedBuffersOverTheProject) {
  const fs::path dir = project("includes");
  const std::string saved_main = read_file(dir / "main.tex");
  // The buffers print other markers than the saved files, so the log tells which copy TeX read.
  // "./main.tex" has to be normalised to the root's own name, or the saved main file would be
  // built instead of the buffer.
  const std::vector<Overlay> overlays = {
      {"chapters/intro.tex", "\\section{Unsaved}\\typeout{VASK-INTRO-FROM-BUFFER}\n"},
      {"./main.tex", "\\documentclass{article}\\begin{document}\\typeout{VASK-MAIN-FROM-BUFFER}"
                     "\\include{chapters/intro}\\end{document}\n"},
  };
  const auto result = compile(dir, "main.tex", overlays);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  EXPECT_NE(result->log.find("VASK-MAIN-FROM-BUFFER"), std::string::npos);
  EXPECT_NE(result->log.find("VASK-INTRO-FROM-BUFFER"), std::string::npos);
  EXPECT_EQ(result->log.find("VASK-INTRO-FROM-PROJECT"), std::string::npos);
  // The buffers go to the shadow folder; the user's saved file must be the same as before.
  EXPECT_EQ(read_file(dir / "main.tex"), saved_main);

  // The next build starts from an empty shadow folder.
  const auto plain = compile(dir, "main.tex");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(fs::exists(dir / ".vask/shadow/chapters/intro.tex"));
  EXPECT_NE(plain->log.find("VASK-INTRO-FROM-PROJECT"), std::string::npos);
}

TEST_F(CompileBuildTest, RefusesPathsOutsideTheProject) {
  const fs::path dir = project("article");
  // These are requests that can't be carried out, so the result is an error with a message, unlike
  // a document with a TeX error, which gives a normal result with the status "failure". The last
  // message is the operating system's own.
  const std::vector<std::tuple<std::string, std::vector<Overlay>, std::string>> cases = {
      {"main.tex", {{"../outside.tex", "x"}}, "the path points outside the project"},
      {"", {}, "the path is empty"},
      {"/etc/passwd", {}, "expected a path relative to the project"},
      {"missing.tex", {}, "No such file or directory (os error 2)"},
  };
  for (const auto& [root, overlays, message] : cases) {
    SCOPED_TRACE(root);
    const auto result = compile(dir, root, overlays);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, message);
  }
  // The refusal has to come before the overlay is written, not after it.
  EXPECT_FALSE(fs::exists(temp_.path() / "outside.tex"));
}

TEST_F(CompileBuildTest, NeverWorksThroughALinkedBuildFolder) {
  struct Case {
    std::string name;
    fs::path link;          // below the project
    std::string target;     // below the test folder, or "p" for the project itself
  };
  // The links cover both levels: .vask as a whole, and each of the two folders inside a real
  // .vask. The second row stays inside the project, so a check for "leads outside" wouldn't be
  // enough.
  const std::vector<Case> cases = {
      {".vask leading out of the project", ".vask", "outside"},
      {".vask leading to the project itself", ".vask", "p"},
      {"the shadow folder leading out", ".vask/shadow", "outside/shadow"},
      {"the build folder leading out", ".vask/build", "outside/build"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder scratch;
    const fs::path dir = scratch.path() / "p";
    fs::copy(fs::path(VASK_FIXTURES) / "build" / "article", dir, fs::copy_options::recursive);
    // A build empties its shadow folder and writes into its build folder. These files stand where
    // that would happen if a link were followed.
    scratch.write("outside/shadow/keep.txt", "not the build's");
    scratch.write("outside/build/keep.txt", "not the build's");
    // With .vask linked to the project, .vask/shadow is this very folder, and emptying it would
    // delete the project's own files.
    scratch.write("p/shadow/keep.txt", "the project's own");
    // For .vask the parent is the project, which already exists; for the other two links this
    // makes a real .vask to hold them.
    fs::create_directories((dir / c.link).parent_path());
    fs::create_directory_symlink(scratch.path() / c.target, dir / c.link);
    CompileRequest request{dir.native(), "main.tex", {}, TexEngine::pdflatex};
    const auto result = run_compile_request(*context_, std::move(request), false, nullptr);
    ASSERT_FALSE(result.ok());
    // The message names the link itself rather than its target, because the link is what the user
    // has to remove.
    EXPECT_EQ(result.error().message, (dir / c.link).native() +
                                          " is a link. Vask keeps a project's build files only in a real folder "
                                          "there; remove the link and try again.");
    EXPECT_EQ(read_file(scratch.path() / "outside/shadow/keep.txt"), "not the build's");
    EXPECT_EQ(read_file(scratch.path() / "outside/build/keep.txt"), "not the build's");
    EXPECT_EQ(read_file(dir / "shadow/keep.txt"), "the project's own");
  }
}

TEST_F(CompileBuildTest, NeverReadsTheProjectsOwnLatexmkRcFile) {
  // latexmk looks for both names in the folder it is started from.
  for (const char* name : {"latexmkrc", ".latexmkrc"}) {
    SCOPED_TRACE(name);
    TempFolder scratch;
    const fs::path dir = scratch.path() / "p";
    fs::copy(fs::path(VASK_FIXTURES) / "build" / "article", dir, fs::copy_options::recursive);
    const fs::path planted = scratch.path() / "ran";
    // An rc file is Perl that latexmk executes. This one leaves a file behind as proof that it
    // ran, and sets mode 4, which would switch the build to LuaLaTeX; the log would then name that
    // engine.
    scratch.write(std::string("p/") + name,
                  "open(my $f, '>', '" + planted.native() + "'); close($f);\n$pdf_mode = 4;\n");
    CompileRequest request{dir.native(), "main.tex", {}, TexEngine::pdflatex};
    const auto result = run_compile_request(*context_, std::move(request), false, nullptr);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, "success") << result->console;
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(result->log.find("LuaHBTeX"), std::string::npos);  // its pdf_mode didn't count either
    // rfind with position 0 can match only at the start, so the note has to open the console. The
    // next search begins at 1 and would find a second copy.
    EXPECT_EQ(result->console.rfind(project_rc_note(name), 0), 0u) << result->console;
    EXPECT_EQ(result->console.find(project_rc_note(name), 1), std::string::npos);  // once
  }
}

TEST_F(CompileBuildTest, RunsTheProjectsOwnRcFileOnlyWhileThoseBytesAreTrusted) {
  const fs::path dir = project("article");
  const fs::path planted = temp_.path() / "ran";
  const std::string rc = "open(my $f, '>', '" + planted.native() + "'); close($f);\n";
  temp_.write("p/latexmkrc", rc);
  // Points the record of trusted files into the test's folder, so nothing is read from or written
  // to the user's own settings.
  context_->rc_trust_file = temp_.path() / "config/trusted-latexmkrc";

  // Removes the proof of an earlier run first, so the file's presence afterwards belongs to this
  // build. The rc file's text is reported whether or not it was run, and the note in the console
  // appears only when it was not.
  auto build = [&](const char* step, bool trusted) {
    SCOPED_TRACE(step);
    fs::remove(planted);
    const auto result = compile(dir, "main.tex");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, "success") << result->console;
    ASSERT_TRUE(result->project_rc.has_value());
    EXPECT_EQ(result->project_rc->path, dir / "latexmkrc");
    EXPECT_EQ(result->project_rc_trusted, trusted);
    EXPECT_EQ(fs::exists(planted), trusted);
    EXPECT_EQ(result->console.rfind(project_rc_note("latexmkrc"), 0) == 0, !trusted) << result->console;
    const auto encoded = encode_compile_result(*result);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ((*encoded)["projectRc"]["trusted"], trusted);
    EXPECT_EQ((*encoded)["projectRc"]["text"], *result->project_rc->text);
  };
  build("before any trust", false);
  auto shown = read_project_rc(dir);
  ASSERT_TRUE(shown && shown->text);
  EXPECT_EQ(*shown->text, rc);
  // Trust is given to the path and text just read, the ones a user would have been shown, not to
  // whatever the file holds at a later time.
  ASSERT_TRUE(trust_rc(context_->rc_trust_file, *shown).ok());
  build("trusted", true);
  build("trusted, built again", true);
  // One added comment line changes nothing in what the file does, yet the bytes differ from the
  // trusted ones and the file isn't run any more.
  temp_.write("p/latexmkrc", rc + "# changed\n");
  build("changed since", false);
  // Trust is per folder: the same bytes in another project are not trusted.
  TempFolder other;
  fs::copy(dir / "latexmkrc", other.path() / "latexmkrc");
  EXPECT_FALSE(rc_trusted(context_->rc_trust_file, *read_project_rc(other.path())));
}

TEST_F(CompileBuildTest, WritesItsOwnFilesInTheBuildFolderWithoutFollowingLinks) {
  const fs::path dir = project("article");
  const fs::path build = dir / ".vask/build";
  fs::create_directories(build / "formats");
  const fs::path outside = temp_.folder("outside");
  // Both the final names and the temporary ones are planted as links. Opening a linked temporary
  // for writing would overwrite the file outside just as surely as opening a linked target.
  const std::vector<std::string> names = {"vask.latexmkrc", ".vask.latexmkrc.tmp", "main.preview.pdf",
                                          ".main.preview.pdf.tmp", "main.preview.synctex.gz",
                                          ".main.preview.synctex.gz.tmp"};
  for (const auto& name : names) {
    temp_.write("outside/" + name, "outside");
    fs::create_symlink(outside / name, build / name);
  }
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  // Each file outside still holds its first text, so no write went through a link.
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(outside / name), "outside");
  }
  EXPECT_EQ(read_file(build / "vask.latexmkrc"), kLatexmkRc);
  EXPECT_EQ(read_file(build / "main.preview.pdf"), read_file(build / "main.pdf"));
  // The finished copy replaced the link with a regular file instead of writing to where the link
  // pointed.
  EXPECT_FALSE(fs::is_symlink(build / "main.preview.pdf"));
}

TEST_F(CompileBuildTest, RunsBibtexForCitations) {
  const fs::path dir = project("bibtex");
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  // The .bbl is BibTeX's output, so the entry in it shows that BibTeX ran and found the project's
  // .bib although its input lay in the build folder.
  EXPECT_NE(read_file(dir / ".vask/build/main.bbl").find("\\bibitem{knuth84}"), std::string::npos);
  EXPECT_EQ(result->log.find("There were undefined citations"), std::string::npos);
}

TEST_F(CompileBuildTest, RunsBiberForAMainFileInASubfolder) {
  const fs::path dir = project("biber");
  const auto result = compile(dir, "paper/main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  // The main file is in paper/, but the job is named "main" and its outputs lie directly in the
  // build folder, not in a paper/ below it.
  EXPECT_NE(read_file(dir / ".vask/build/main.bbl").find("lamport94"), std::string::npos);
  EXPECT_EQ(result->log.find("undefined citations"), std::string::npos) << result->log;
}

TEST_F(CompileBuildTest, ReportsAnErrorAgainWhenNothingChanged) {
  const fs::path dir = project("error");
  // A TeX error is an answer, not a failed request: the result is ok, carries the log and the
  // console, and has no PDF or SyncTeX name.
  const auto first = compile(dir, "main.tex");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->status, "failure");
  EXPECT_FALSE(first->pdf);
  EXPECT_FALSE(first->synctex);
  EXPECT_NE(first->log.find("Undefined control sequence"), std::string::npos);
  EXPECT_NE(first->console.find("Latexmk"), std::string::npos);
  EXPECT_EQ(phases_, 0);

  // latexmk has nothing to redo for an unchanged source; the answer still carries the error.
  const auto again = compile(dir, "main.tex");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status, "failure");
  EXPECT_NE(again->log.find("Undefined control sequence"), std::string::npos);
}

// Accented letters in T1 reach the log as single bytes in overfull-box excerpts.
TEST_F(CompileBuildTest, KeepsALogThatIsNotUtf8) {
  const fs::path dir = temp_.folder("accents");
  // Words in a box 1pt wide are sure to be overfull, so TeX writes an excerpt of them to the log.
  // The undefined command comes after it, so its message has to be found beyond the bytes that
  // aren't UTF-8.
  temp_.write("accents/main.tex",
              "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage[utf8]{inputenc}\n"
              "\\begin{document}\n\\hbox to 1pt{caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9}\n\\undefinedthing\n"
              "\\end{document}\n");
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "failure");
  EXPECT_NE(result->log.find("Overfull \\hbox"), std::string::npos) << result->log;
  EXPECT_NE(result->log.find("Undefined control sequence"), std::string::npos);
  EXPECT_FALSE(result->log_cut);
}

// The log of a document that writes without end is held as its two ends only.
TEST_F(CompileBuildTest, CutsTheLogOfADocumentThatWritesWithoutEnd) {
  const fs::path dir = temp_.folder("chatter");
  temp_.write("chatter/main.tex",
              "\\documentclass{article}\n\\begin{document}\n"
              "\\loop\\message{\\romannumeral 100000 0 words of chatter}\\iftrue\\repeat\n\\end{document}\n");
  // The document ships no page and its growing log doesn't count as progress, so the run is
  // stopped here and reported as cancelled.
  context_->time_limit = 6s;
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "cancelled");
  std::error_code error;
  const auto size = fs::file_size(dir / ".vask/build/main.log", error);
  // How much gets written depends on the machine. A log within the limit isn't cut, and then there
  // is nothing to check.
  if (size <= kLogExcerptLimit) GTEST_SKIP() << "the engine wrote only " << size << " bytes in the time limit";
  EXPECT_TRUE(result->log_cut);
  // The extra 100 bytes leave room for the line that says how much was left out.
  EXPECT_LE(result->log.size(), kLogExcerptLimit + 100);
  EXPECT_EQ(result->log.rfind("This is pdfTeX", 0), 0u);
  EXPECT_NE(result->log.find("bytes of this log here.]"), std::string::npos);
}

TEST_F(CompileBuildTest, StopsARunawayDocumentAtTheTimeLimit) {
  const fs::path dir = project("runaway");
  // The limit also gives the lower bound below: a run without progress can't be stopped before
  // 2000 ms, and the 5 s allow for starting and ending the processes.
  context_->time_limit = 2s;
  const auto began = std::chrono::steady_clock::now();
  const auto result = compile(dir, "main.tex");
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "cancelled");
  EXPECT_TRUE(result->console.empty());
  EXPECT_FALSE(result->pdf);
  EXPECT_LT(took, 5s);
  EXPECT_GE(result->duration_ms, 2000u);
}

// The limit counts time without progress: a document that takes longer than the limit but
// ships a page every third of a second runs to its end.
TEST_F(CompileBuildTest, LetsADocumentThatKeepsShippingPagesRunPastTheTimeLimit) {
  const fs::path dir = project("slowpages");
  // Short pages, so even a loaded machine ships one well within the limit, and many of them,
  // so the whole run lasts well past it.
  context_->time_limit = 2500ms;
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  // Over 4 s against a limit of 2.5 s shows that the run did pass the limit, so the test can't
  // succeed just because a machine is fast.
  EXPECT_GT(result->duration_ms, 4000u);
  EXPECT_NE(pdf_text(dir / ".vask/build/main.preview.pdf").find("Page 1."), std::string::npos);
}

TEST_F(CompileBuildTest, ANewerRequestCancelsTheRunningOne) {
  const fs::path dir = project("runaway");
  // The result is filled in on the other thread and read only after the join.
  std::optional<Result<CompileResult>> older;
  std::thread first([&] { older.emplace(compile(dir, "main.tex")); });
  // Waits up to 5 s for the first build's process to be registered. A newer request sent earlier
  // could overtake the first one before it had started anything, which is another case, tested
  // next.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard hold(context_->running_lock);
      if (context_->running) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // The overlay replaces the endless document, so this build can finish although the saved file is
  // unchanged.
  const auto newer = compile(dir, "main.tex", {{"main.tex", "\\documentclass{article}\\begin{document}Done.\\end{document}\n"}});
  first.join();
  ASSERT_TRUE(older && older->ok());
  EXPECT_EQ((*older)->status, "cancelled");
  EXPECT_EQ((*older)->build, 1u);
  ASSERT_TRUE(newer.ok()) << newer.error().message;
  EXPECT_EQ(newer->status, "success") << newer->console;
  EXPECT_EQ(newer->build, 2u);
}

TEST_F(CompileBuildTest, ARequestOvertakenWhileWaitingTouchesNothing) {
  const fs::path dir = project("article");
  std::optional<Result<CompileResult>> third;
  std::optional<Result<CompileResult>> fourth;
  std::thread waiting_third, waiting_fourth;
  {
    // The test itself holds the lock that lets one build run at a time, so both requests have to
    // queue. Each is awaited until it has raised the generation, to 1 and then to 2, which fixes
    // their order. The joins come after this block, because neither thread can finish while the
    // lock is held.
    std::lock_guard busy(context_->build_lock);
    waiting_third = std::thread([&] { third.emplace(compile(dir, "main.tex")); });
    while (context_->generation.load() < 1) std::this_thread::sleep_for(1ms);
    waiting_fourth = std::thread([&] { fourth.emplace(compile(dir, "main.tex")); });
    while (context_->generation.load() < 2) std::this_thread::sleep_for(1ms);
  }
  waiting_third.join();
  waiting_fourth.join();
  ASSERT_TRUE(third && third->ok() && fourth && fourth->ok());
  EXPECT_EQ((*third)->status, "cancelled");
  // An empty log shows that the request gave up as soon as it got the lock and saw a newer
  // generation, without running an engine.
  EXPECT_TRUE((*third)->log.empty());
  EXPECT_EQ((*fourth)->status, "success");
}

TEST_F(CompileBuildTest, UsesTheFormatThenAWarmEngineWhileThePreambleStaysTheSame) {
  const fs::path dir = project("article");
  const fs::path build = dir / ".vask/build";
  const auto cold = compile(dir, "main.tex");
  ASSERT_TRUE(cold.ok()) << cold.error().message;
  EXPECT_EQ(cold->status, "success") << cold->console;
  EXPECT_FALSE(cold->preamble_cached);
  const std::string cold_pages = pdf_text(build / "main.preview.pdf");
  // The format is made and checked against the first build's pages, and being trusted, gets
  // its warm engines: the second build is warm.
  wait_for_formats();
  auto formats = format_files(dir);
  std::sort(formats.begin(), formats.end());
  // One format named by 16 hex digits and, beside it, the record of its verdict under the same
  // stem.
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_TRUE(std::regex_match(formats[0], std::regex("[0-9a-f]{16}\\.fmt")));
  EXPECT_EQ(formats[1], fs::path(formats[0]).stem().native() + ".trust");
  // Engines are started in the background after the format is trusted, and each has to load it, so
  // this waits up to 1200 * 50 ms = 60 s for the two.
  for (int i = 0; i < 1200 && pooled() < 2; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pooled(), 2u);

  const auto warm = compile(dir, "main.tex");
  ASSERT_TRUE(warm.ok());
  EXPECT_EQ(warm->status, "success") << warm->console;
  EXPECT_TRUE(warm->warm);
  EXPECT_TRUE(warm->preamble_cached);
  // A warm engine is given the main file through its standard input, so that is the name it
  // reports positions under. The alias lets the receiver map /dev/stdin back to main.tex.
  ASSERT_EQ(warm->aliases.size(), 1u);
  EXPECT_EQ(warm->aliases[0].path, "/dev/stdin");
  EXPECT_EQ(warm->aliases[0].file, "main.tex");
  EXPECT_EQ(pdf_text(build / "main.preview.pdf"), cold_pages);
  EXPECT_TRUE(fs::exists(build / "main.preview.synctex.gz"));
  // The build used up one engine, and its replacement is already counted when the answer arrives.
  EXPECT_EQ(pooled(), 2u);
  EXPECT_EQ(phases_, 0);

  // A chapter included for the first time writes its .aux beside the others.
  const std::string with_chapter =
      "\\documentclass{article}\n\\begin{document}\n\\section{Start}\\label{sec:start}\n"
      "See Section~\\ref{sec:start}.\n\\include{parts/extra}\n\\end{document}\n";
  // The preamble is the same, so this goes to a waiting engine that was started before parts/ was
  // known. The folder still has to exist by the time the engine opens parts/extra.aux.
  const auto included = compile(dir, "main.tex", {{"main.tex", with_chapter}, {"parts/extra.tex", "Extra text.\n"}});
  ASSERT_TRUE(included.ok());
  EXPECT_EQ(included->status, "success") << included->log;
  EXPECT_TRUE(fs::exists(build / "parts/extra.aux"));

  // An error in the body: the warm run fails, the same run without the format fails too, so
  // the error is the document's. It is reported at the main file's own line and the format
  // stays in use.
  const std::string broken =
      "\\documentclass{article}\n\\begin{document}\n\\section{Start}\\label{sec:start}\nFine.\n\\undefinedthing\n"
      "\\end{document}\n";
  // The undefined command is on the fifth line of this text, and the log has to say 5 even though
  // the preamble didn't come from the file in a run with the format. The answer is that of the
  // second run, hence preamble_cached is false.
  const auto failed = compile(dir, "main.tex", {{"main.tex", broken}});
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->status, "failure");
  EXPECT_FALSE(failed->preamble_cached);
  EXPECT_NE(failed->log.find("main.tex:5: Undefined control sequence"), std::string::npos) << failed->log;
  const auto mended = compile(dir, "main.tex");
  ASSERT_TRUE(mended.ok());
  EXPECT_EQ(mended->status, "success");
  // Shows that the error above didn't cost the format its trust.
  EXPECT_TRUE(mended->preamble_cached);

  // A new preamble has no format yet and no engine.
  const std::string new_preamble = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\nOther.\n\\end{document}\n";
  const auto edited = compile(dir, "main.tex", {{"main.tex", new_preamble}});
  ASSERT_TRUE(edited.ok());
  EXPECT_FALSE(edited->warm);
  EXPECT_FALSE(edited->preamble_cached);
  // The engines loaded for the old preamble can't serve the new one and have been let go.
  EXPECT_EQ(pooled(), 0u);
}

// The verdict outlives the program: a new context (a restart) trusts the recorded format at
// once, so the build on opening uses it and the first edit is warm; a changed TeX
// installation (here: another base format) asks for a check again.
TEST_F(CompileBuildTest, KeepsTheFormatsVerdictAcrossARestart) {
  const fs::path dir = project("article");
  ASSERT_TRUE(compile(dir, "main.tex").ok());
  wait_for_formats();

  context_ = std::make_shared<BuildContext>(false, tex_->bin_dir);
  // The format comes from disk with its recorded verdict, but engines don't outlive the context,
  // so the first build uses the format without being warm. It reads the main file by name and
  // therefore needs no alias. By the time it answers, two engines are ready for the next.
  const auto opened = compile(dir, "main.tex");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->status, "success") << opened->console;
  EXPECT_TRUE(opened->preamble_cached);
  EXPECT_FALSE(opened->warm);
  EXPECT_TRUE(opened->aliases.empty());
  EXPECT_EQ(pooled(), 2u);
  const auto edited = compile(dir, "main.tex");
  ASSERT_TRUE(edited.ok());
  EXPECT_TRUE(edited->warm);

  context_ = std::make_shared<BuildContext>(false, tex_->bin_dir);
  {
    std::lock_guard hold(context_->formats->lock);
    // Set before this context's first build, so the comparison with the recorded verdict already
    // sees the other base format. The verdict no longer applies, and the build goes without the
    // format.
    context_->formats->base_format = temp_.write("other/pdflatex.fmt", "another installation's").native();
  }
  const auto changed = compile(dir, "main.tex");
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->status, "success");
  EXPECT_FALSE(changed->preamble_cached);
}

// A warm engine reads the .aux of its scratch folder, which is gone when the build answers:
// its log and console name the build folder's copy, as a plain build's do.
TEST_F(CompileBuildTest, AWarmBuildNamesTheBuildFoldersOutputsInItsLog) {
  const fs::path dir = project("duplabel");
  const std::string aux = (dir / ".vask/build/main.aux").native();
  const std::string warning = "LaTeX Warning: Label `question@1' multiply defined.";
  // Several rounds, each followed by the background work, so that the labels have settled and the
  // pool is full before the build that is examined.
  for (int build = 0; build < 3; ++build) {
    const auto result = compile(dir, "main.tex");
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(result->status, "success") << result->console;
    wait_for_formats();
  }
  ASSERT_EQ(pooled(), 2u);
  const auto warm = compile(dir, "main.tex");
  ASSERT_TRUE(warm.ok());
  ASSERT_TRUE(warm->warm) << warm->console;
  for (const std::string* text : {&warm->log, &warm->console}) {
    // Only the engine's own shim and map file stay in the scratch folder.
    EXPECT_FALSE(std::regex_search(*text, std::regex("vask-warm-[^/ ]*/out/"))) << *text;
    // TeX logs an opening parenthesis and the path when it opens a file, and a closing one when it
    // is done with it.
    const auto opened = text->find("(" + aux);
    ASSERT_NE(opened, std::string::npos) << *text;
    const auto warned = text->find(warning, opened);
    ASSERT_NE(warned, std::string::npos) << *text;
    // The next closing parenthesis is the same whether it is looked for from the opening or from
    // the warning, so none lies between them: the .aux was still open when the warning came.
    EXPECT_EQ(text->find(')', opened), text->find(')', warned)) << "the warning lies outside the .aux";
  }
  // The log file left in the build folder has to carry the same rewritten paths as the answer.
  EXPECT_EQ(read_file(dir / ".vask/build/main.log"), warm->log);
}

TEST_F(CompileBuildTest, AFastRunThatAsksForAnotherPassHandsOverToLatexmk) {
  const fs::path dir = project("article");
  ASSERT_TRUE(compile(dir, "main.tex").ok());
  // sec:next isn't in the .aux of the first build, so one pass over this text prints the reference
  // as undefined. A log without that word shows that another pass followed. The hand-over is part
  // of a normal build and announces no references phase.
  const std::string new_label =
      "\\documentclass{article}\n\\begin{document}\n\\section{Start}\\label{sec:start}\n"
      "\\section{Next}\\label{sec:next}\nSee Section~\\ref{sec:next}.\n\\end{document}\n";
  const auto result = compile(dir, "main.tex", {{"main.tex", new_label}});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, "success") << result->console;
  EXPECT_NE(result->console.find("Latexmk"), std::string::npos) << result->console;
  EXPECT_EQ(result->log.find("undefined"), std::string::npos) << result->log;
  EXPECT_EQ(phases_, 0);
}

TEST_F(CompileBuildTest, ANewCitationSettlesThroughOneForcedLatexmkRun) {
  const fs::path dir = project("bibtex");
  // Adds an entry that the document doesn't cite yet, so the .bbl of the first builds lacks
  // lamport94 while the .bib has it.
  temp_.write("p/refs.bib", read_file(dir / "refs.bib") + "@book{lamport94, title = {LaTeX}, year = {1994}}\n");
  ASSERT_TRUE(compile(dir, "main.tex").ok());
  wait_for_formats();
  ASSERT_TRUE(compile(dir, "main.tex").ok());
  wait_for_formats();
  const auto cached = compile(dir, "main.tex");
  ASSERT_TRUE(cached.ok());
  EXPECT_TRUE(cached->preamble_cached);
  EXPECT_EQ(phases_, 0);

  const std::string cited =
      "\\documentclass{article}\n\\begin{document}\nAs shown by \\cite{knuth84} and \\cite{lamport94}.\n"
      "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n";
  // The new citation is unsettled in the sense of the collector: cited, defined in refs.bib and
  // absent from the .bbl. That starts the one announced run, in which BibTeX writes the new entry.
  const auto settled = compile(dir, "main.tex", {{"main.tex", cited}});
  ASSERT_TRUE(settled.ok());
  EXPECT_EQ(settled->status, "success") << settled->console;
  EXPECT_EQ(phases_, 1);
  EXPECT_NE(settled->console.find("Latexmk"), std::string::npos);
  EXPECT_NE(read_file(dir / ".vask/build/main.bbl").find("lamport94"), std::string::npos);
  EXPECT_EQ(settled->log.find("undefined"), std::string::npos) << settled->log;

  // Settled: the next build has nothing more to do.
  const auto again = compile(dir, "main.tex", {{"main.tex", cited}});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status, "success");
  // The count is still the 1 from the build before: the same text didn't trigger a second forced
  // run.
  EXPECT_EQ(phases_, 1);
}

// Preambles whose format changes the document: one keeps the job name the format was dumped
// under, the other crashes the engine. Their formats are made, checked against a plain build
// and never used.
TEST_F(CompileBuildTest, NeverUsesAFormatThatChangesThePages) {
  struct Case {
    const char* fixture;
    const char* text;
  };
  // The text is what a plain build prints. In the first case a page built with the format would
  // show the name the format was dumped under instead of "main".
  for (const Case& c : {Case{"jobname", "built as main."}, Case{"beamer", "Opening"}}) {
    SCOPED_TRACE(c.fixture);
    context_ = std::make_shared<BuildContext>(false, tex_->bin_dir);
    const fs::path dir = project(c.fixture);
    // After each round the background check has ended, so from the second build on a format
    // accepted by mistake would be used and show in the result.
    for (int build = 0; build < 3; ++build) {
      const auto result = compile(dir, "main.tex");
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result->status, "success") << result->log;
      EXPECT_FALSE(result->preamble_cached);
      // Without a format the build is latexmk's, which leaves an unchanged document alone.
      EXPECT_NE(result->console.find("Latexmk"), std::string::npos) << result->console;
      EXPECT_NE(pdf_text(dir / ".vask/build/main.preview.pdf").find(c.text), std::string::npos);
      wait_for_formats();
    }
    std::lock_guard hold(context_->formats->lock);
    // Still one entry after three builds: a rejected format stays rejected and isn't counted again
    // for the same preamble.
    EXPECT_EQ(context_->formats->failed.size(), 1u);
    EXPECT_TRUE(context_->formats->trusted.empty());
    // Makes room for the next fixture, which is copied to the same folder.
    fs::remove_all(dir);
  }
}

// A preamble that opens an output file as it is read (nomencl's \makenomenclature) gets its
// format, and the document built with it writes and prints the same nomenclature.
TEST_F(CompileBuildTest, GivesAPreambleThatOpensAnOutputFileItsFormat) {
  const fs::path dir = project("nomencl");
  const fs::path build = dir / ".vask/build";
  const auto cold = compile(dir, "main.tex");
  ASSERT_TRUE(cold.ok()) << cold.error().message;
  EXPECT_EQ(cold->status, "success") << cold->console;
  const std::string cold_pages = pdf_text(build / "main.preview.pdf");
  EXPECT_NE(cold_pages.find("Speed of light in vacuum"), std::string::npos) << cold_pages;
  // The .nlo is the file the preamble opens. A dumped format can't hold an open output file, so
  // the warm run has to open it anew, and equal contents show that no entry was lost.
  const std::string cold_nlo = read_file(build / "main.nlo");
  wait_for_formats();
  auto formats = format_files(dir);
  std::sort(formats.begin(), formats.end());
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[1], fs::path(formats[0]).stem().native() + ".trust");
  for (int i = 0; i < 1200 && pooled() < 2; ++i) std::this_thread::sleep_for(50ms);

  const auto warm = compile(dir, "main.tex");
  ASSERT_TRUE(warm.ok());
  EXPECT_EQ(warm->status, "success") << warm->console;
  EXPECT_TRUE(warm->preamble_cached);
  EXPECT_TRUE(warm->warm);
  EXPECT_EQ(pdf_text(build / "main.preview.pdf"), cold_pages);
  EXPECT_EQ(read_file(build / "main.nlo"), cold_nlo);
}

// A format taken for trusted that then fails: the build runs again at once without it,
// through the fast run and through latexmk on a refresh, and the format is dropped.
TEST_F(CompileBuildTest, RetriesWithoutAFormatThatFails) {
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh" : "fast run");
    context_ = std::make_shared<BuildContext>(false, tex_->bin_dir);
    const fs::path dir = project("beamer");
    ASSERT_TRUE(compile(dir, "main.tex").ok());
    {
      // The format is made (and checked: beamer's differs); record it as a check that passed would.
      wait_for_formats();
      const auto formats = format_files(dir);
      // Only the format itself is there: the failed check left no record beside it.
      ASSERT_EQ(formats.size(), 1u);
      const fs::path format = dir / ".vask/build/formats" / formats[0];
      // The earlier context remembers that the format failed. A new one knows only what is on
      // disk, so it will believe the record written below.
      context_ = std::make_shared<BuildContext>(false, tex_->bin_dir);
      // The record has to name the same inputs that the build will compare it with, so they are
      // computed by the build's own function for this format.
      const auto inputs = format_check_inputs(*context_->formats, tex_->bin_dir, format.stem().native(), format);
      ASSERT_TRUE(inputs);
      write_trust_record(format, *inputs, true);
    }
    const auto result = compile(dir, "main.tex", {}, refresh);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, "success") << result->console;
    // The run with the format failed and the successful answer comes from the repeat without it,
    // so the caller sees neither the failure nor a cached preamble.
    EXPECT_FALSE(result->preamble_cached);
    {
      std::lock_guard hold(context_->formats->lock);
      EXPECT_TRUE(context_->formats->trusted.empty());
      EXPECT_EQ(context_->formats->failed.size(), 1u);
    }
    // The verdict was corrected in memory, so this build doesn't try the format a second time.
    const auto next = compile(dir, "main.tex");
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->status, "success");
    EXPECT_FALSE(next->preamble_cached);
    fs::remove_all(dir);
  }
}

// A main file in Latin-1: the preamble is fingerprinted and the body fed on bytes, so the
// document gets its format and a warm engine like any other.
TEST_F(CompileBuildTest, GivesAMainFileThatIsNotUtf8TheFastPath) {
  const fs::path dir = project("latin1");
  const auto result = compile(dir, "main.tex");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success") << result->console;
  EXPECT_FALSE(result->preamble_cached);
  wait_for_formats();
  // Only a full pool makes the next build sure to be warm, which is what the test is about.
  for (int i = 0; i < 1200 && pooled() < 2; ++i) std::this_thread::sleep_for(50ms);
  const auto warm = compile(dir, "main.tex");
  ASSERT_TRUE(warm.ok());
  EXPECT_EQ(warm->status, "success");
  EXPECT_TRUE(warm->warm);
  // The source holds single Latin-1 bytes, while pdftotext writes UTF-8, so the accents are
  // expected as two bytes each. They would be wrong if the body had been converted on its way to
  // the engine.
  EXPECT_NE(pdf_text(dir / ".vask/build/main.preview.pdf").find("Caf\xc3\xa9 cr\xc3\xa8me"), std::string::npos);
}

// A fast run whose engine dies from a signal says so in the console, where the problems list
// finds the cause; latexmk prints nothing for a run it didn't make.
TEST(CompileFastRun, NotesAnEngineStoppedByASignal) {
  // Needs no TeX installation: small scripts take the place of both programs. The engine prints a
  // word and then ends itself with a segmentation fault, and latexmk fails without a word.
  TempFolder temp;
  // xelatex: pdflatex without a format leaves every build to latexmk.
  const fs::path bin = temp.write("bin/xelatex", "#!/bin/sh\necho started\nkill -SEGV $$\n");
  ::chmod(bin.c_str(), 0755);
  ::chmod(temp.write("bin/latexmk", "#!/bin/sh\nexit 1\n").c_str(), 0755);
  const fs::path dir = temp.folder("p");
  temp.write("p/main.tex", "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n");
  // An earlier complete build, so the engine runs alone.
  for (const char* name : {"main.fdb_latexmk", "main.aux", "main.pdf"}) temp.write(std::string("p/.vask/build/") + name, "x");
  // The programs are looked for in this folder, so the build starts the scripts even where a real
  // TeX is installed.
  BuildContext context(false, bin.parent_path());
  const auto result = run_compile_request(context, CompileRequest{dir.native(), "main.tex", {}, TexEngine::xelatex}, false, {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "failure");
  // SIGSEGV is signal 11 on Linux. The note follows what the engine had printed before it died,
  // and the status is a failure, not a cancelled run, because the build didn't send the signal.
  EXPECT_EQ(result->console, "started\nxelatex was stopped by signal 11\n");
}

}  // namespace
}  // namespace vask
