/*
 * Runs render_snippet from request to result against an installed TeX distribution. The engines
 * and dvisvgm sit behind shell wrappers that log their calls, so the tests can tell a cache hit, a
 * reused format or a skipped route from a fresh build by counting and reading the log. A picture
 * containing HOLDPICTURE stops its engine run at a known point, which lets tests overlap requests
 * in a controlled way. Disk state lives in the test's temporary project, while memory state lives
 * in context_, and replacing that context stands for a restart.
 */
#include "core/pictures/render.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempFolder;

// Has no \begin{document}, so it can serve as a whole preamble text or be completed into a main
// file.
const std::string kArticle = "\\documentclass[11pt]{article}\n\\usepackage{tikz}\n";
// The \vaskreport line asks for the marks of node a; the tests expect three of them after the five
// general ones.
const std::string kPicture =
    "\\begin{tikzpicture}\n\\node[draw] (a) at (0,0) {A};\n\\draw (a) -- (1,1);\n\\vaskreport{a}\n\\end{tikzpicture}";

// Uses the steady clock, so a change of the system time can't stretch or cut the wait. The last
// check catches a condition that came true during the final sleep.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// A file that doesn't exist gives an empty list, so the call and hold logs can be read before a
// wrapper has written to them.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A missing folder counts as empty, because the tests only care that no work files are left
// behind.
bool is_empty_folder(const fs::path& folder) {
  std::error_code error;
  return !fs::exists(folder, error) || fs::is_empty(folder, error);
}

// The label makes the body unique, which gives a picture its own cache key. A label with
// HOLDPICTURE also makes the wrapper hold the run.
std::string picture(const std::string& label) {
  return "\\begin{tikzpicture}\n\\node (a) at (0,0) {" + label + "};\n\\vaskreport{a}\n\\end{tikzpicture}";
}

// A real TeX run behind a bin folder of wrappers that note every call and hold a run whose
// source file mentions HOLDPICTURE until the file "go" appears.
class RenderTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so a machine without one of the three programs
  // reports a skip and not a failure.
  void SetUp() override {
    const auto tex = detect_tex_distribution();
    if (!tex) GTEST_SKIP() << "no TeX distribution";
    for (const char* program : {"pdflatex", "xelatex", "dvisvgm"})
      if (!is_executable_file(tex->bin_dir / program)) GTEST_SKIP() << "no " << program;
    real_bin_ = tex->bin_dir;
    project_ = temp_.folder("project");
    temp_.write("project/main.tex", kArticle + "\\begin{document}\nText\n\\end{document}\n");
    bin_ = make_bin("bin", true);
    context_ = std::make_unique<SnippetContext>(bin_);
  }

  // Builds a folder of executable wrappers that stands in for the TeX bin folder. Leaving dvisvgm
  // out gives the code under test a distribution that can't convert DVI to SVG.
  fs::path make_bin(const std::string& name, bool with_dvisvgm) {
    const fs::path bin = temp_.folder(name);
    for (const char* program : {"pdflatex", "xelatex", "dvisvgm"}) {
      if (std::string(program) == "dvisvgm" && !with_dvisvgm) continue;
      // The loop over the arguments leaves the last one in "last". Only a .tex file is searched
      // for HOLDPICTURE, so dvisvgm, which gets a .dvi or .xdv file, isn't held. A held wrapper
      // notes its pid and then polls for "go". The closing exec replaces the shell with the real
      // program under the same pid, so signals reach that program directly and its exit status is
      // the one the caller sees.
      const fs::path script = temp_.write(
          name + "/" + program,
          "#!/bin/sh\n"
          "echo \"$(basename \"$0\") $*\" >> '" + calls_file().native() + "'\n"
          "for last; do :; done\n"
          "case \"$last\" in *.tex) grep -q HOLDPICTURE \"$last\" && held=1;; esac\n"
          "if [ -n \"$held\" ]; then\n"
          "  echo $$ >> '" + (temp_.path() / "held").native() + "'\n"
          "  while [ ! -e '" + (temp_.path() / "go").native() + "' ]; do sleep 0.02; done\n"
          "fi\n"
          "exec '" + (real_bin_ / program).native() + "' \"$@\"\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    return bin;
  }

  fs::path calls_file() const { return temp_.path() / "calls"; }
  std::vector<std::string> calls() const { return lines_of(calls_file()); }
  std::vector<std::string> held() const { return lines_of(temp_.path() / "held"); }
  fs::path snippets() const { return project_ / ".vask/build/snippets"; }

  // Without a preamble the request relies on the main file's own; a given text takes its place.
  SnippetRequest request(const std::string& slot, const std::string& body,
                         std::optional<std::string> preamble = std::nullopt) const {
    return SnippetRequest{project_.native(), "main.tex", TexEngine::pdflatex, slot, std::move(preamble), body};
  }

  SnippetResult render(const SnippetRequest& request) { return render_snippet(*context_, request); }

  // Render threads change this counter, so it must be read under the gate's lock.
  unsigned running_builds() {
    std::lock_guard hold(context_->gate_lock);
    return context_->running_builds;
  }

  // Declared first and so destroyed last: the folder outlives the context that works in it.
  TempFolder temp_;
  fs::path real_bin_;
  fs::path project_;
  fs::path bin_;
  // Held by pointer so that a test can swap in a fresh context, dropping what was remembered in
  // memory while the files on disk stay.
  std::unique_ptr<SnippetContext> context_;
};

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

TEST_F(RenderTest, RendersSvgWithMarksThroughAPrecompiledFormatAndCachesIt) {
  const SnippetResult first = render(request("a", kPicture));
  ASSERT_EQ(first.status, SnippetStatus::rendered) << (first.errors.empty() ? "" : first.errors[0].message);
  ASSERT_TRUE(first.svg);
  EXPECT_TRUE(first.svg->starts_with("<svg")) << first.svg->substr(0, 80);
  EXPECT_FALSE(first.pdf);
  EXPECT_FALSE(first.cached);
  EXPECT_TRUE(first.errors.empty());
  std::vector<std::string> names;
  // Cuts off the coordinates after the last colon, as in "n:a:c:28.4,14.2" to "n:a:c", because
  // they depend on fonts and line widths while the names and their order are fixed.
  for (const auto& mark : first.marks) names.push_back(mark.substr(0, mark.rfind(':')));
  EXPECT_EQ(names, (std::vector<std::string>{"ex", "ey", "o", "sw", "ne", "n:a:sw", "n:a:ne", "n:a:c"}));
  EXPECT_EQ(first.marks[2], "o:0,0");

  // The format is built first, then the engine runs on it, then dvisvgm.
  const auto made = calls();
  ASSERT_EQ(made.size(), 3u) << ::testing::PrintToString(made);
  EXPECT_TRUE(made[0].starts_with("pdflatex -ini -interaction=nonstopmode -halt-on-error -output-format=dvi -jobname="));
  EXPECT_NE(made[0].find(" &pdflatex mylatexformat.ltx "), std::string::npos);
  std::vector<fs::path> formats;
  for (const auto& entry : fs::directory_iterator(snippets() / "formats")) formats.push_back(entry.path().filename());
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].extension(), ".fmt");
  // Kept as plain bytes, which the later pictures load without inflating them.
  EXPECT_FALSE(read_file(snippets() / "formats" / formats[0]).starts_with("\x1f\x8b"));
  // The format is passed by its file name without .fmt, and the run must ask for DVI just as the
  // format build did.
  EXPECT_TRUE(made[1].starts_with("pdflatex -output-format=dvi -interaction=nonstopmode -halt-on-error "
                                  "-file-line-error -fmt=" + formats[0].stem().native() + " -output-directory="));
  EXPECT_TRUE(made[2].starts_with("dvisvgm --no-fonts --bbox=papersize --precision=3 --output=%f.svg "));
  EXPECT_TRUE(made[2].ends_with("/snippet.dvi"));
  EXPECT_TRUE(is_empty_folder(snippets() / "work"));

  // Another slot with the same picture: the disk cache, no TeX.
  const SnippetResult again = render(request("b", kPicture));
  // The slot isn't part of the cache key, so slot "b" gets what slot "a" built.
  EXPECT_EQ(again.status, SnippetStatus::rendered);
  EXPECT_TRUE(again.cached);
  EXPECT_EQ(again.svg, first.svg);
  EXPECT_EQ(again.marks, first.marks);
  EXPECT_EQ(calls().size(), 3u);

  // A new picture in a new context (a restart): the format on disk is reused.
  context_ = std::make_unique<SnippetContext>(bin_);
  const SnippetResult other = render(request("a", picture("B")));
  EXPECT_EQ(other.status, SnippetStatus::rendered);
  EXPECT_FALSE(other.cached);
  // The 3 earlier calls plus an engine run and a dvisvgm run for the new picture; a second format
  // build would make it 6.
  EXPECT_EQ(calls().size(), 5u);
  EXPECT_EQ(count_starting(calls(), "pdflatex -ini"), 1u);

  // The memoised plan's format was pruned: it is made again rather than failing the picture.
  fs::remove_all(snippets() / "formats");
  const SnippetResult after_pruning = render(request("a", picture("C")));
  EXPECT_EQ(after_pruning.status, SnippetStatus::rendered);
  EXPECT_EQ(count_starting(calls(), "pdflatex -ini"), 2u);
}

TEST_F(RenderTest, AnErrorInTheBodyIsFinalAndAnsweredAgainFromMemory) {
  const std::string body = "\\begin{tikzpicture}\n\\draw (0,0) -- (1,1);\n\\nosuchmacro\n\\end{tikzpicture}";
  const SnippetResult first = render(request("a", body));
  ASSERT_EQ(first.status, SnippetStatus::failed);
  ASSERT_EQ(first.errors.size(), 1u);
  // The line is counted within the body: \nosuchmacro stands on its third line, whatever the
  // length of the preamble.
  EXPECT_EQ(first.errors[0].line, 3u);
  EXPECT_EQ(first.errors[0].message, "Undefined control sequence.");
  EXPECT_EQ(first.errors[0].context, "\\nosuchmacro");
  EXPECT_FALSE(first.errors[0].preamble);
  EXPECT_FALSE(first.cached);
  const std::size_t runs = calls().size();
  // Format builds start with "pdflatex -ini" and so don't count here.
  EXPECT_EQ(count_starting(calls(), "pdflatex -output-format=dvi"), 1u);  // the PDF route wasn't tried

  const SnippetResult again = render(request("a", body));
  EXPECT_EQ(again.status, SnippetStatus::failed);
  // The cached flag is also set on a remembered failure, and the call count below confirms that no
  // program ran for it.
  EXPECT_TRUE(again.cached);
  EXPECT_EQ(again.errors, first.errors);
  EXPECT_EQ(calls().size(), runs);
  EXPECT_TRUE(is_empty_folder(snippets() / "work"));
}

TEST_F(RenderTest, APreambleThatNeedsPdfTakesThePdfRouteAndADeletedPdfIsRebuilt) {
  // In DVI mode \pdfoutput is 0, so this preamble raises an error on the SVG route and passes on
  // the PDF route. Unlike an error in the body, a failure in the preamble lets the next route be
  // tried.
  const std::string preamble = kArticle + "\\ifnum\\pdfoutput=0 \\errmessage{PDF only}\\fi\n\\begin{document}\n";
  const SnippetResult first = render(request("a", kPicture, preamble));
  ASSERT_EQ(first.status, SnippetStatus::rendered) << (first.errors.empty() ? "" : first.errors[0].message);
  EXPECT_FALSE(first.svg);
  ASSERT_TRUE(first.pdf);
  EXPECT_TRUE(first.pdf->starts_with("snippets/cache/") && first.pdf->ends_with(".pdf")) << *first.pdf;
  // The result names the PDF relative to the build folder, so the test has to put .vask/build in
  // front of it.
  const fs::path pdf = project_ / ".vask/build" / *first.pdf;
  EXPECT_TRUE(read_file(pdf).starts_with("%PDF"));
  EXPECT_EQ(first.marks.size(), 8u);
  EXPECT_TRUE(is_empty_folder(snippets() / "work"));

  const SnippetResult cached = render(request("a", kPicture, preamble));
  EXPECT_TRUE(cached.cached);
  EXPECT_EQ(cached.pdf, first.pdf);

  // A cached answer would now name a file that is gone, so the render has to notice this and build
  // again. The unchanged request leads to the same file name.
  fs::remove(pdf);
  const std::size_t runs = calls().size();
  const SnippetResult rebuilt = render(request("a", kPicture, preamble));
  EXPECT_EQ(rebuilt.status, SnippetStatus::rendered);
  EXPECT_FALSE(rebuilt.cached);
  EXPECT_EQ(rebuilt.pdf, first.pdf);
  EXPECT_TRUE(read_file(pdf).starts_with("%PDF"));
  // The memoised plan goes straight to the PDF route with its format.
  const auto all = calls();
  const auto later = std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(runs), all.end());
  // One call means that neither the format nor the failed DVI attempt was repeated.
  ASSERT_EQ(later.size(), 1u) << ::testing::PrintToString(later);
  EXPECT_TRUE(later[0].starts_with("pdflatex -interaction=nonstopmode -halt-on-error -file-line-error -fmt="));
}

TEST_F(RenderTest, WithoutDvisvgmOnlyThePdfRouteIsTried) {
  context_ = std::make_unique<SnippetContext>(make_bin("bin-without-dvisvgm", false));
  const SnippetResult result = render(request("a", kPicture));
  ASSERT_EQ(result.status, SnippetStatus::rendered) << (result.errors.empty() ? "" : result.errors[0].message);
  EXPECT_FALSE(result.svg);
  EXPECT_TRUE(result.pdf);
  // Covers format builds as well as engine runs: DVI output is of no use without dvisvgm to
  // convert it.
  for (const auto& call : calls()) EXPECT_EQ(call.find("-output-format=dvi"), std::string::npos) << call;
}

TEST_F(RenderTest, AnErrorInALocalClassFallsBackToTheArticleClass) {
  // The class loads article and then fails, so the error comes from the preamble and not from the
  // picture. The request passes no preamble, which makes the main file's broken class the one that
  // is used.
  temp_.write("project/broken.cls", "\\LoadClass{article}\n\\nosuchmacro\n");
  temp_.write("project/main.tex", "\\documentclass{broken}\n\\usepackage{tikz}\n\\begin{document}\n\\end{document}\n");
  const SnippetResult result = render(request("a", kPicture));
  ASSERT_EQ(result.status, SnippetStatus::rendered) << (result.errors.empty() ? "" : result.errors[0].message);
  // An SVG shows that the fallback goes through the DVI route again and doesn't settle for a PDF.
  EXPECT_TRUE(result.svg);
  const auto made = calls();
  EXPECT_NE(std::find_if(made.begin(), made.end(),
                         [](const std::string& call) { return call.starts_with("dvisvgm"); }),
            made.end());
}

TEST_F(RenderTest, EditingAFileThePreambleInputsRendersAgainWithANewFormat) {
  temp_.write("project/defs.tex", "\\newcommand\\lbl{One}\n");
  temp_.write("project/main.tex", kArticle + "\\input{defs}\n\\begin{document}\n\\end{document}\n");
  const std::string body = "\\begin{tikzpicture}\\node (a) {\\lbl};\\end{tikzpicture}";
  const SnippetResult first = render(request("a", body));
  ASSERT_EQ(first.status, SnippetStatus::rendered) << (first.errors.empty() ? "" : first.errors[0].message);
  // Neither the main file nor the body changes, only the file read by \input. The macro is stored
  // in the format, so reusing the old format would still typeset "One".
  temp_.write("project/defs.tex", "\\newcommand\\lbl{Two, longer}\n");
  const SnippetResult second = render(request("a", body));
  ASSERT_EQ(second.status, SnippetStatus::rendered);
  EXPECT_FALSE(second.cached);
  EXPECT_NE(second.svg, first.svg);
  // One format build for each state of defs.tex.
  EXPECT_EQ(count_starting(calls(), "pdflatex -ini"), 2u);
}

TEST_F(RenderTest, TheMainFileMustBeInsideTheProjectAndHaveAPreamble) {
  // This \begin{document} stands behind a percent sign, so it is only a comment and doesn't end a
  // preamble.
  temp_.write("project/bare.tex", "\\documentclass{article}\n% \\begin{document}\n");
  const std::string outside = "The main file is outside the project.";
  const std::string no_preamble =
      "The main file has no \\begin{document}, so there's no preamble to build the picture with.";
  struct Case {
    std::string root;
    std::optional<std::string> preamble;
    std::string message;
  };
  // "a/../.." starts inside the project but climbs to its parent, so the path has to be resolved
  // before it is judged. Passing a preamble doesn't excuse an outside root, and a missing main
  // file gets the same answer as one without \begin{document}.
  const std::vector<Case> cases = {
      {"../other.tex", std::nullopt, outside},
      {"/tmp/x.tex", std::nullopt, outside},
      {"a/../..", std::nullopt, outside},
      {"../other.tex", "\\documentclass{article}\n", outside},
      {"missing.tex", std::nullopt, no_preamble},
      {"bare.tex", std::nullopt, no_preamble},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    SnippetRequest asked = request("a", kPicture, c.preamble);
    asked.root = c.root;
    const SnippetResult result = render(asked);
    EXPECT_EQ(result.status, SnippetStatus::failed);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], (SnippetError{std::nullopt, c.message, std::nullopt, true}));
  }
  // The refusal comes before any work: no program has run and not even the snippets folder was
  // made.
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(fs::exists(snippets()));

  // A preamble text without \begin{document} is the preamble as a whole.
  const SnippetResult whole = render(request("a", kPicture, kArticle));
  EXPECT_EQ(whole.status, SnippetStatus::rendered);
}

TEST_F(RenderTest, ANewerRequestForTheSlotCancelsTheRunningOneAndKillsItsGroup) {
  auto older = std::async(std::launch::async, [&] { return render(request("s", picture("HOLDPICTURE"))); });
  // Waits until the older run is held inside its engine. This test never writes "go", so that run
  // can end only by being killed.
  ASSERT_TRUE(eventually([&] { return !held().empty(); }));
  const pid_t group = std::stoi(held()[0]);
  EXPECT_EQ(::kill(-group, 0), 0);

  // The same slot with another body: the new claim cancels the older render, and this one isn't
  // held.
  const SnippetResult newer = render(request("s", kPicture));
  EXPECT_EQ(newer.status, SnippetStatus::rendered);
  ASSERT_EQ(older.wait_for(20s), std::future_status::ready);
  const SnippetResult cancelled = older.get();
  EXPECT_EQ(cancelled.status, SnippetStatus::cancelled);
  EXPECT_FALSE(cancelled.svg || cancelled.pdf || cancelled.cached);
  EXPECT_TRUE(cancelled.marks.empty() && cancelled.errors.empty());
  EXPECT_TRUE(eventually([&] { return ::kill(-group, 0) != 0; }));
  // A cancelled render has to remove its work files too, not only one that finishes.
  EXPECT_TRUE(is_empty_folder(snippets() / "work"));
}

TEST_F(RenderTest, TheFourthOfFourBuildsWaitsForAPlace) {
  std::vector<std::future<SnippetResult>> renders;
  for (const char* slot : {"a", "b", "c", "d"})
    renders.push_back(std::async(std::launch::async, [this, slot] {
      // The slot name in the label keeps the four bodies different, so none can be answered from
      // another's cache entry.
      return render(request(slot, picture(std::string("HOLDPICTURE ") + slot)));
    }));
  ASSERT_TRUE(eventually([&] { return held().size() == 3; }));
  // Seeing three held runs doesn't prove that the fourth is waiting; the pause gives it time to
  // show up if the gate let it through.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(held().size(), 3u);
  EXPECT_EQ(running_builds(), 3u);

  temp_.write("go");
  std::size_t rendered = 0;
  for (auto& future : renders) {
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    // The comparison yields 0 or 1, so this counts the renders that succeeded.
    rendered += future.get().status == SnippetStatus::rendered;
  }
  EXPECT_EQ(rendered, 4u);
  // The fourth wrapper also notes its pid, as it does so before looking for "go".
  EXPECT_EQ(held().size(), 4u);
  // Each build must give its place back, or later requests would wait at the gate for good.
  EXPECT_EQ(running_builds(), 0u);
}

TEST_F(RenderTest, ARequestSupersededAtTheGateAnswersCancelledWithoutBuilding) {
  std::vector<std::future<SnippetResult>> holders;
  for (const char* slot : {"a", "b", "c"})
    holders.push_back(std::async(std::launch::async, [this, slot] {
      return render(request(slot, picture(std::string("HOLDPICTURE ") + slot)));
    }));
  ASSERT_TRUE(eventually([&] { return held().size() == 3; }));
  auto waiting = std::async(std::launch::async, [this] { return render(request("d", picture("D"))); });
  // The timeout shows that "d" is still waiting, since three held builds fill the gate.
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // Claims the slot without rendering, so whatever runs from here on can't come from a newer
  // request for "d".
  claim_slot(*context_, "d");
  // Taken while the three engine runs are held; their calls are already logged, so only their
  // dvisvgm calls can follow.
  const std::size_t runs = calls().size();
  temp_.write("go");
  ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(waiting.get().status, SnippetStatus::cancelled);
  for (auto& holder : holders) EXPECT_EQ(holder.get().status, SnippetStatus::rendered);
  EXPECT_EQ(calls().size(), runs + 3);  // the three held runs' dvisvgm, nothing for "d"
}

TEST_F(RenderTest, XelatexWritesXdvWithoutAFormatAndTheDeadlineEndsAStuckRun) {
  SnippetRequest asked = request("a", kPicture);
  asked.engine = TexEngine::xelatex;
  const SnippetResult result = render(asked);
  ASSERT_EQ(result.status, SnippetStatus::rendered) << (result.errors.empty() ? "" : result.errors[0].message);
  const auto made = calls();
  // An engine run and a dvisvgm run, with no format build before them. The -no-pdf option makes
  // XeLaTeX stop at the .xdv file, which dvisvgm reads.
  ASSERT_EQ(made.size(), 2u) << ::testing::PrintToString(made);
  EXPECT_TRUE(made[0].starts_with("xelatex -no-pdf -interaction=nonstopmode -halt-on-error -file-line-error "
                                  "-output-directory="));
  EXPECT_TRUE(made[1].ends_with("/snippet.xdv"));
  EXPECT_FALSE(fs::exists(snippets() / "formats"));

  // A fresh context, so that no memoised plan stands in for the two routes.
  context_ = std::make_unique<SnippetContext>(bin_);
  // The limit applies to each process, so two stuck routes take about one second in total, far
  // below the 15 seconds allowed.
  context_->process_deadline = 500ms;
  asked.body = picture("HOLDPICTURE");
  const auto started = std::chrono::steady_clock::now();
  const SnippetResult stuck = render(asked);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(stuck.status, SnippetStatus::failed);
  ASSERT_EQ(stuck.errors.size(), 1u);
  // The wrapper was killed before it started the engine, so there is no TeX error to quote and the
  // general message is used.
  EXPECT_EQ(stuck.errors[0].message, "The picture didn't build.");
  EXPECT_EQ(held().size(), 2u) << ::testing::PrintToString(calls());  // both routes were tried and killed
  // Each held line is the pid of a wrapper leading its own group, so both groups must be gone.
  for (const auto& line : held()) EXPECT_TRUE(eventually([&] { return ::kill(-std::stoi(line), 0) != 0; }));
}

}  // namespace
}  // namespace vask
