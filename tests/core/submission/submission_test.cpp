/*
 * Builds small LaTeX projects on disk, runs plan_submission on them and checks the files, bytes
 * and warnings in the returned plan. The first tests cover the text helpers alone: option
 * decoding, argument lookup, comment stripping and reading a recorder file. The fixture tests then
 * write a project into a temporary folder, often with .vask/build/main.fls as the record of a last
 * build. Without that record the plan opens with a missing-record warning, so a test that compares
 * the full warning list has to account for it. The last test compiles a project with the installed
 * TeX and is skipped when there is none.
 */
#include "core/submission/submission.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/build/compile.hpp"
#include "core/build/tex.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before the code under test reads it. Binary mode keeps line ends and bytes above 127 exactly as
// given.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The project lives in the subfolder p rather than in the temporary folder itself. That leaves
// room beside it for files that lie outside the project, such as private/key.tex in the link test.
class SubmissionProject : public ::testing::Test {
 protected:
  fs::path make(const Files& files) {
    for (const auto& [path, bytes] : files) put(temp_.path() / "p" / path, bytes);
    // Keeps the returned folder valid even when the list of files is empty, since put creates
    // folders only for the files it writes.
    fs::create_directories(temp_.path() / "p");
    return temp_.path() / "p";
  }
  TempFolder temp_;
};

// Keeps the order of the plan, so comparing with a fixed list also checks that the files come
// sorted by path.
std::vector<std::string> paths_of(const SubmissionPlan& plan) {
  std::vector<std::string> paths;
  for (const auto& file : plan.files) paths.push_back(file.path);
  return paths;
}

// The marker for a missing path differs from an empty string, so a file packaged with no content
// can't be mistaken for one that was left out.
std::string content_of(const SubmissionPlan& plan, std::string_view path) {
  for (const auto& [name, bytes] : plan.contents)
    if (name == path) return bytes;
  return "<absent>";
}

// Expected as the first warning whenever the project has no .vask/build/main.fls. The text must
// match the production message character for character.
constexpr std::string_view kNoRecord =
    "No record of the last build was found, so Vask picked files from the source. Build once and package again to "
    "be sure nothing is missing.";

TEST(DecodeSubmissionOptions, NamesTheFirstMissingKeyInOrder) {
  struct Case {
    const char* json;
    const char* message;
  };
  // An empty object lacks all three keys but reports only flatten, which fixes the order of the
  // checks: flatten, includeBbl, stripComments. The last row shows that the number 1 isn't taken
  // for true.
  const Case cases[] = {
      {R"({})", "missing field `flatten`"},
      {R"({"flatten":true,"stripComments":true})", "missing field `includeBbl`"},
      {R"({"flatten":true,"includeBbl":false})", "missing field `stripComments`"},
      {R"({"flatten":1,"includeBbl":false,"stripComments":true})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto decoded = decode<SubmissionOptions>(Json::parse(c.json));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, c.message);
  }
  // The JSON keys are in camel case and the members in snake case. Setting only the middle option
  // to false shows that includeBbl reaches include_bbl and not one of its neighbours.
  const auto decoded = decode<SubmissionOptions>(Json::parse(R"({"flatten":true,"includeBbl":false,"stripComments":true})"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->flatten);
  EXPECT_FALSE(decoded->include_bbl);
  EXPECT_TRUE(decoded->strip_comments);
}

TEST(CommandArguments, FindsBraceArgumentsOfTheNamedCommandOnly) {
  struct Case {
    std::string text, name;
    std::vector<std::string> arguments;
  };
  // A star, bracket options and spaces may stand between the name and the brace, and spaces inside
  // the braces are kept. The name must match in full, so inputenc is no input and includeonly is
  // no include. An unclosed bracket or brace gives no argument. The argument ends at the first
  // closing brace without counting nested ones, so {{a}} yields {a.
  const Case cases[] = {
      {"\\includegraphics[width=3cm]{plot}", "includegraphics", {"plot"}},
      {"\\includegraphics*{plot}", "includegraphics", {"plot"}},
      {"\\includegraphics * [a] [b] { plot }", "includegraphics", {" plot "}},
      {"\\includegraphicsx{plot}", "includegraphics", {}},
      {"\\inputenc{utf8} \\input{a}\\input{b}", "input", {"a", "b"}},
      {"\\includeonly{ch1}", "include", {}},
      {"\\input[x{a}", "input", {}},
      {"\\input{a", "input", {}},
      {"\\input x", "input", {}},
      {"\\input{{a}}", "input", {"{a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(command_arguments(c.text, c.name), c.arguments);
  }
}

TEST(StripComments, DropsCommentsButKeepsVerbatimAndLiterals) {
  struct Case {
    // The percent sign stays when text precedes it, because in TeX it also hides the line end;
    // dropping it would add a space to the output. A line holding nothing but a comment goes away
    // whole, while blank lines stay because they separate paragraphs.
    std::string text, stripped;
  };
  // An odd run of backslashes escapes the percent sign and an even run doesn't, so 50\% survives
  // and a\\% starts a comment. The carriage return goes with the comment, and a last line without
  // a line end gains one. Verbatim state is tracked by line: a commented-out begin still opens a
  // block, and a begin and end on one line leave it open until a later line with an end.
  const Case cases[] = {
      {"text % note\n", "text %\n"},
      {"   % note\nnext\n", "next\n"},
      {"\n\nx\n", "\n\nx\n"},
      {"50\\% off % why\n", "50\\% off %\n"},
      {"a\\\\% cut\n", "a\\\\%\n"},
      {"last % no end", "last %\n"},
      {"crlf % note\r\n", "crlf %\n"},
      {"%\\begin{verbatim}\n% kept\n\\end{verbatim}\n% gone\n", "%\\begin{verbatim}\n% kept\n\\end{verbatim}\n"},
      {"\\begin{verbatim}x\\end{verbatim}\n% kept\n\\end{verbatim}\n% gone\n",
       "\\begin{verbatim}x\\end{verbatim}\n% kept\n\\end{verbatim}\n"},
      {"\\begin{lstlisting}\n% kept\n\\end{lstlisting}\n", "\\begin{lstlisting}\n% kept\n\\end{lstlisting}\n"},
      {"\\begin{Verbatim}\n% kept\n\\end{Verbatim}\n", "\\begin{Verbatim}\n% kept\n\\end{Verbatim}\n"},
      // A cut inside these would break the argument and the upload would no longer compile;
      // a note after them is still a note.
      {"see \\url{a%20b} % note\n", "see \\url{a%20b} %\n"},
      {"\\href{http://x/a%20b}{x}\n", "\\href{http://x/a%20b}{x}\n"},
      {"\\href{http://x/a%20b}{x} % note\n", "\\href{http://x/a%20b}{x} %\n"},
      {"\\verb|100%| done % note\n", "\\verb|100%| done %\n"},
      {"\\verb|%| and \\url{%} % note\n", "\\verb|%| and \\url{%} %\n"},
      {"\\verb|100% done\n", "\\verb|100% done\n"},
      {"\\url{a} % note\n", "\\url{a} %\n"},
      {"\\verb|x| % note\n", "\\verb|x| %\n"},
      {"caf\xe9 % note\n", "caf\xe9 %\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(strip_comments(c.text), c.stripped);
  }
}

TEST(ReadFlsInputs, KeepsProjectFilesOnly) {
  TempFolder temp;
  const fs::path project = temp.path();
  // Neither this folder nor the inputs named below are created, so the result depends on the text
  // of the record and not on what exists on disk.
  const fs::path shadow = project / ".vask/shadow";
  put(project / "outside-link-target", "x");
  // Paths under the shadow folder map back to project paths, which turns the first INPUT line into
  // main.tex. Among the lines that must drop out are system files, outputs, main.aux, and anything
  // in .git or .vask/build. The project path followed directly by x names a sibling folder, so a
  // bare prefix comparison would wrongly accept it. The last line starts inside the project but
  // climbs out through a parent step.
  const std::string text = "PWD " + shadow.native() + "\nINPUT " + shadow.native() + "/main.tex\nINPUT " +
                           project.native() + "/fig/a.pdf\r\nINPUT main.tex\nINPUT /usr/share/texmf/tex/x.sty\n" +
                           "OUTPUT " + project.native() + "/o.pdf\nINPUT " + project.native() + "/main.aux\nINPUT " +
                           project.native() + "/.git/HEAD\nINPUT " + project.native() + "/.vask/build/x.tex\nINPUT " +
                           project.native() + "x/other.tex\nINPUT " + shadow.native() + "/main.tex\nINPUT \nINPUT " +
                           project.native() + "/../etc/passwd\n";
  // Repeats aren't merged here: main.tex comes back twice, in the order of the record.
  EXPECT_EQ(read_fls_inputs(text, project, shadow), (std::vector<std::string>{"main.tex", "fig/a.pdf", "main.tex"}));
}

TEST_F(SubmissionProject, ScansTheSourceForWhatItNeeds) {
  struct Case {
    const char* name;
    // The first file in each list is the main file, which the loop passes as the root. The list
    // must therefore never be empty.
    Files files;
    // Sorted by path. An exact name wins over one with an added extension, so chapter beats
    // chapter.tex, and for images fig.pdf beats fig.png. Inputs and bibliographies are tried in
    // the main file's folder and then at the top: with paper/main.tex, refs resolves to
    // paper/refs.bib and more to more.bib.
    std::vector<std::string> packaged;
    // Only the warnings of the case itself; the loop puts the missing-record text in front.
    // Styles, classes of package or bibliography styles that the project doesn't hold, such as
    // amsmath and plain, give no warning because they normally come with TeX.
    std::vector<std::string> warnings;
  };
  // In the lookup case, paper/intro.tex inputs itself, so the scan must visit a file only once or
  // it would never end. In the bibliography case, the list "refs, more ," is split and trimmed,
  // and its empty last part is ignored. The graphics path set in main.tex isn't passed on to
  // ch.tex, so image b is reported missing although figures/b.png exists.
  const std::vector<Case> cases = {
      {"an escaped percent is text, two backslashes start a comment",
       {{"main.tex", "50\\% \\input{a}\n\\\\% \\input{b}\n"}, {"a.tex", ""}, {"b.tex", ""}},
       {"a.tex", "main.tex"},
       {}},
      {"inputs in verbatim are scanned",
       {{"main.tex", "\\begin{verbatim}\n\\input{v}\n\\end{verbatim}\n"}, {"v.tex", ""}},
       {"main.tex", "v.tex"},
       {}},
      {"a macro parameter names no file",
       {{"main.tex", "\\newcommand\\chap[1]{\\input{#1}}\n\\includeonly{x}\n"}},
       {"main.tex"},
       {"main.tex includes #1, which isn't in the project."}},
      {"a file named as given comes before one with the extension",
       {{"main.tex", "\\input{chapter}\\includegraphics{fig}"},
        {"chapter", ""},
        {"chapter.tex", ""},
        {"fig.png", ""},
        {"fig.pdf", ""}},
       {"chapter", "fig.pdf", "main.tex"},
       {}},
      {"absolute images are not looked up",
       {{"main.tex", "\\includegraphics{C:/figs/a.png}\n\\includegraphics{/home/x/a.png}\n"}},
       {"main.tex"},
       {"main.tex loads C:/figs/a.png with an absolute path. Journals and arXiv can't see that file. Move it into "
        "the project.",
        "main.tex loads /home/x/a.png with an absolute path. Journals and arXiv can't see that file. Move it into "
        "the project."}},
      {"a graphics path helps only its own file",
       {{"main.tex", "\\graphicspath{{figures/}{img/}}\\includegraphics{a}\\input{ch}"},
        {"ch.tex", "\\includegraphics{b}\\includegraphics{plot}"},
        {"figures/b.png", ""},
        {"img/a.jpg", ""}},
       {"ch.tex", "img/a.jpg", "main.tex"},
       {"ch.tex loads the image b, which isn't in the project.",
        "ch.tex loads the image plot, which isn't in the project."}},
      {"bibliographies split at commas, resources are taken whole, styles stay in the main folder",
       {{"paper/main.tex", "\\bibliography{refs, more ,}\\addbibresource{extra.bib}\\bibliographystyle{plain}"
                           "\\bibliographystyle{mine}\\usepackage{local,amsmath}"},
        {"paper/refs.bib", ""},
        {"more.bib", ""},
        {"extra.bib", ""},
        {"paper/mine.bst", ""},
        {"paper/local.sty", ""},
        {"mine.bst", ""}},
       {"extra.bib", "more.bib", "paper/local.sty", "paper/main.tex", "paper/mine.bst", "paper/refs.bib"},
       {}},
      {"inputs are looked up in the main folder, then at the top",
       {{"paper/main.tex", "\\input{intro}\\include{top}\\subfile{gone}"},
        {"paper/intro.tex", "\\input{intro}"},
        {"top.tex", ""}},
       {"paper/intro.tex", "paper/main.tex", "top.tex"},
       {"paper/main.tex includes gone, which isn't in the project."}},
      {"paths never leave the project",
       {{"main.tex", "\\input{../secret}\\input{/etc/hostname}\\includegraphics{../p/x}"}},
       {"main.tex"},
       {"main.tex includes ../secret, which isn't in the project.",
        "main.tex includes /etc/hostname, which isn't in the project.",
        "main.tex loads the image ../p/x, which isn't in the project."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from the previous case could satisfy a lookup that this case expects to fail, so each
    // round starts from an empty project.
    fs::remove_all(temp_.path() / "p");
    const fs::path project = make(c.files);
    const std::string root = c.files.front().first;
    // No record is written in this test, so the packaged files can come only from scanning the
    // source.
    const auto plan = plan_submission(project, root, {});
    ASSERT_TRUE(plan.ok()) << archive_error_text(plan.error());
    EXPECT_EQ(paths_of(*plan), c.packaged);
    // The missing-record warning comes first, followed by the others in the order the scan meets
    // them.
    std::vector<std::string> expected = {std::string(kNoRecord)};
    expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(plan->warnings, expected);
  }
}

TEST_F(SubmissionProject, NeverPackagesALinkThatLeadsOutOfTheProject) {
  put(temp_.path() / "private/key.tex", "secret");
  const fs::path project = make({{"main.tex", "\\input{key}\\includegraphics{pic}"}, {"in.tex", "inside"}});
  // Three kinds of link: a file outside the project, a whole folder outside it under an image
  // name, and a relative link that stays inside. The relative target is resolved from the folder
  // that holds the link.
  fs::create_symlink(temp_.path() / "private/key.tex", project / "key.tex");
  fs::create_symlink(temp_.path() / "private", project / "pic.pdf");
  fs::create_symlink("in.tex", project / "alias.tex");
  // The source never mentions alias.tex, so it can be packaged only through this record. Listing
  // key.tex as well shows that being in the record doesn't get a link past the check.
  put(project / ".vask/build/main.fls", "INPUT " + project.native() + "/key.tex\nINPUT " + project.native() +
                                            "/alias.tex\n");
  const auto plan = plan_submission(project, "main.tex", {});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(paths_of(*plan), (std::vector<std::string>{"alias.tex", "main.tex"}));
  // A link that stays inside is packaged under its own name with the bytes of its target. The
  // target in.tex isn't added, since nothing asks for it by that name.
  EXPECT_EQ(content_of(*plan, "alias.tex"), "inside");

  fs::create_symlink(temp_.path() / "private/key.tex", project / "linked-root.tex");
  struct Case {
    const char* root;
  };
  // A root that exists but lies outside the project gets the same error as one that doesn't exist,
  // whether it is reached by a link, a parent step or an absolute path.
  for (const char* root : {"linked-root.tex", "../private/key.tex", "/etc/hostname", "gone.tex", ""}) {
    SCOPED_TRACE(root);
    const auto refused = plan_submission(project, root, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SubmissionErrorKind::MissingRoot);
    EXPECT_EQ(archive_error_text(refused.error()), std::string(root) + " doesn't exist. Open the project again and retry.");
  }
}

TEST_F(SubmissionProject, KeepsTheBytesOfLatin1Sources) {
  // These bytes aren't valid UTF-8, so any step that decodes the text would change or reject them.
  // When editing, mind that a hex escape in C++ takes in every hex digit that follows: the v after
  // \xef ends it, but a letter from a to f would become part of it.
  const std::string latin1 = "caf\xe9 % na\xefve\n\\input{ch}\n";
  const fs::path project = make({{"main.tex", latin1}, {"ch.tex", "\xfc\xdf % x\n"}});
  const auto plain = plan_submission(project, "main.tex", {});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(content_of(*plain, "main.tex"), latin1);
  // Stripping cuts the note after the percent sign and leaves the accented byte before it alone.
  // The input command stays because flattening is off.
  const auto stripped = plan_submission(project, "main.tex", {.flatten = false, .include_bbl = false, .strip_comments = true});
  ASSERT_TRUE(stripped.ok());
  EXPECT_EQ(content_of(*stripped, "main.tex"), "caf\xe9 %\n\\input{ch}\n");
  const auto merged = plan_submission(project, "main.tex", {.flatten = true, .include_bbl = false, .strip_comments = false});
  ASSERT_TRUE(merged.ok());
  // The input line is replaced by the bytes of ch.tex, and both comments remain because stripping
  // is off.
  EXPECT_EQ(content_of(*merged, "main.tex"), "caf\xe9 % na\xefve\n\xfc\xdf % x\n");
}

TEST_F(SubmissionProject, AddsTheBibliographyFileOfTheLastBuild) {
  struct Case {
    const char* name;
    Files files;
    std::string root;
    std::vector<std::string> packaged;
    // The missing .bbl warning depends on the source using a bibliography, so a plain document
    // without one stays silent. The refs.bib that doesn't exist here causes no warning of its own.
    std::vector<std::string> warnings;
  };
  const std::string no_bbl = "There's no .bbl file yet. Build the document once so the bibliography is included.";
  const std::string biblatex =
      "The document uses biblatex. arXiv only accepts its .bbl file if arXiv's Biber version matches yours, so check "
      "the arXiv preview.";
  // The build puts main.bbl directly in .vask/build, yet the package places it next to the main
  // file: thesis/main.tex gets thesis/main.bbl. In the last case the project has a main.bbl of its
  // own with the text old, and the one from the build must replace it.
  const std::vector<Case> cases = {
      {"bibtex, never built", {{"main.tex", "\\bibliography{refs}"}}, "main.tex", {"main.tex"}, {no_bbl}},
      {"no bibliography at all", {{"main.tex", "x"}}, "main.tex", {"main.tex"}, {}},
      {"biblatex, never built", {{"main.tex", "\\usepackage{biblatex}"}}, "main.tex", {"main.tex"}, {no_bbl}},
      {"a sub-folder main file",
       {{"thesis/main.tex", "\\bibliography{refs}"}, {".vask/build/main.bbl", "BBL"}},
       "thesis/main.tex",
       {"thesis/main.bbl", "thesis/main.tex"},
       {}},
      {"biblatex, built",
       {{"main.tex", "\\usepackage[style=apa]{biblatex}"}, {".vask/build/main.bbl", "BBL"}, {"main.bbl", "old"}},
       "main.tex",
       {"main.bbl", "main.tex"},
       {biblatex}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_.path() / "p");
    const fs::path project = make(c.files);
    // The build record keeps the missing-record warning away.
    put(project / ".vask/build/main.fls", "INPUT " + (project / c.root).native() + "\n");
    const auto plan = plan_submission(project, c.root, {.flatten = false, .include_bbl = true, .strip_comments = false});
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(paths_of(*plan), c.packaged);
    EXPECT_EQ(plan->warnings, c.warnings);
    // With the same stem, .bbl sorts before .tex, so a packaged bibliography is the first entry.
    // Its bytes show that the copy from the build folder was used.
    if (c.packaged.front().ends_with(".bbl")) EXPECT_EQ(content_of(*plan, c.packaged.front()), "BBL");
  }
}

TEST_F(SubmissionProject, WarnsAboutLargeFilesAndPackages) {
  struct Case {
    // Sizes in bytes: figure is the length of fig.pdf and text the full length of main.tex. A
    // third file, z.tex, adds a fixed 60 bytes.
    std::uint64_t figure, text;
    std::vector<std::string> warnings;
  };
  // A megabyte is 1,048,576 bytes here and both limits are exclusive: a file of exactly 10 MB and
  // a package of exactly 52,428,800 bytes pass. Shown sizes round down, so 13,107,200 bytes, or
  // 12.5 MB, reads 12 MB. In the third case main.tex has 41,942,980 bytes, just under 40 MB, and
  // reads 39 MB. One byte more brings the package to 52,428,801 and adds the second warning.
  const std::vector<Case> cases = {
      {10'485'760, 100, {}},
      {13'107'200, 100, {"fig.pdf is 12 MB. Consider a smaller export of this figure."}},
      {10'485'760, 52'428'800 - 10'485'760 - 60, {"main.tex is 39 MB. Consider a smaller export of this figure."}},
      {10'485'760,
       52'428'801 - 10'485'760 - 60,
       {"main.tex is 39 MB. Consider a smaller export of this figure.",
        "The package is 50 MB, which is more than arXiv's 50 MB limit."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figure + c.text);
    fs::remove_all(temp_.path() / "p");
    std::string main = "\\includegraphics{fig}\n";
    // Pads the file to exactly c.text bytes. The command line takes 22, so a text of 100 adds 78
    // fillers; a text below 22 would wrap the unsigned subtraction.
    main += std::string(c.text - main.size(), 'x');
    const fs::path project = make({{"main.tex", main}, {"fig.pdf", std::string(c.figure, 'f')}, {"z.tex", std::string(60, 'z')}});
    // Brings in z.tex, which no source line mentions, and keeps the missing-record warning away.
    // The main file isn't in the record and is packaged all the same.
    put(project / ".vask/build/main.fls", "INPUT " + project.native() + "/z.tex\n");
    const auto plan = plan_submission(project, "main.tex", {});
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->warnings, c.warnings);
    EXPECT_EQ(plan->total_size, c.figure + c.text + 60);
  }
}

TEST_F(SubmissionProject, MergesInputsIntoTheMainFile) {
  struct Case {
    const char* name;
    Files files;
    // The expected text of the main file after merging. An inlined file without a final line end
    // gains one, so INTRO can't run into the next line.
    std::string merged;
    // Files whose text was merged leave the package, while those whose input line stayed must
    // remain or the upload would lack them.
    std::vector<std::string> packaged;
    std::vector<std::string> warnings;
  };
  // Only a line that starts with a single input or include is replaced, and the replacement takes
  // the whole line, label included. An include is wrapped in \clearpage because TeX starts and
  // ends such a file on a new page. Both a and a.tex name the same file, so the second line
  // disappears with a warning.
  const std::vector<Case> cases = {
      {"an input line with a comment becomes the file's text",
       {{"main.tex", "a\n\\input{intro} % first part\nb\n"}, {"intro.tex", "INTRO"}},
       "a\nINTRO\nb\n",
       {"main.tex"},
       {}},
      {"two inputs on a line, or one not at the start, stay",
       {{"main.tex", "\\input{a} \\input{b}\nsee \\input{a}\n"}, {"a.tex", "A\n"}, {"b.tex", "B\n"}},
       "\\input{a} \\input{b}\nsee \\input{a}\n",
       {"a.tex", "b.tex", "main.tex"},
       {}},
      {"what follows the command is dropped", {{"main.tex", "\\input{a}\\label{x}\n"}, {"a.tex", "A\n"}}, "A\n", {"main.tex"}, {}},
      {"an include gets page breaks",
       {{"main.tex", "\\include{ch1}\n"}, {"ch1.tex", "CH"}},
       "\\clearpage\nCH\n\\clearpage\n",
       {"main.tex"},
       {}},
      {"a file input twice is inlined once",
       {{"main.tex", "\\input{a}\n\\input{a.tex}\nend\n"}, {"a.tex", "A\n"}},
       "A\nend\n",
       {"main.tex"},
       {"a.tex is included more than once. Vask inlined it only the first time."}},
      {"merging looks only at the top of the project",
       {{"paper/main.tex", "\\input{intro}\n"}, {"paper/intro.tex", "I\n"}},
       "\\input{intro}\n",
       {"paper/intro.tex", "paper/main.tex"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_.path() / "p");
    const fs::path project = make(c.files);
    // Only the main file is recorded, so the other packaged files were found by the scan.
    put(project / ".vask/build/main.fls", "INPUT " + (project / c.files.front().first).native() + "\n");
    const auto plan = plan_submission(project, c.files.front().first, {.flatten = true, .include_bbl = false, .strip_comments = false});
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(content_of(*plan, c.files.front().first), c.merged);
    EXPECT_EQ(paths_of(*plan), c.packaged);
    EXPECT_EQ(plan->warnings, c.warnings);
  }
}

TEST_F(SubmissionProject, StopsMergingSeventeenLevelsDown) {
  Files files = {{"main.tex", "\\input{f1}\n"}};
  // Builds a chain in which each file holds a marker line and then inputs the next: f1.tex is L1
  // followed by \input{f2}, and f17.tex ends with \input{f18}.
  for (int i = 1; i <= 17; ++i) files.push_back({"f" + std::to_string(i) + ".tex", "L" + std::to_string(i) + "\n\\input{f" + std::to_string(i + 1) + "}\n"});
  files.push_back({"f18.tex", "L18\n"});
  const fs::path project = make(files);
  const auto plan = plan_submission(project, "main.tex", {.flatten = true, .include_bbl = false, .strip_comments = false});
  ASSERT_TRUE(plan.ok());
  std::string expected;
  for (int i = 1; i <= 16; ++i) expected += "L" + std::to_string(i) + "\n";
  // The text of f17 is still inlined, but its own input line is left as written. That is the first
  // line past the limit of 16.
  expected += "L17\n\\input{f18}\n";
  EXPECT_EQ(content_of(*plan, "main.tex"), expected);
  // Looks at the last warning only, because this project has no build record and the
  // missing-record warning is in the list as well.
  EXPECT_EQ(plan->warnings.back(), "f17.tex includes files more than 16 levels deep. Vask stopped flattening there.");
  // f17 still pulls in f18, which the scan found, so only merged files leave the package.
  EXPECT_EQ(paths_of(*plan), (std::vector<std::string>{"f18.tex", "main.tex"}));
}

TEST_F(SubmissionProject, FailsOnAFileItCannotRead) {
  const fs::path project = make({{"main.tex", "\\input{gone}"}});
  // A missing file that only the source names gives a warning, as the scan test shows. Once the
  // record lists it, the plan tries to read it and fails as a whole.
  put(project / ".vask/build/main.fls", "INPUT " + project.native() + "/gone.tex\n");
  const auto plan = plan_submission(project, "main.tex", {});
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(archive_error_text(plan.error()),
            "Vask couldn't read or write " + project.native() + "/gone.tex: No such file or directory (os error 2)");
}

// Real builds with the installed TeX distribution: the recorder file names what was read.
TEST_F(SubmissionProject, PackagesWhatARealBuildRead) {
  const auto tex = detect_tex_distribution();
  if (!tex) GTEST_SKIP() << "no TeX distribution";
  const fs::path project = temp_.path() / "p";
  // Copies the fixture so that the build writes its output into the temporary folder and not into
  // the source tree. The copy also creates the project folder, which is why make isn't needed.
  fs::copy(fs::path(VASK_FIXTURES) / "build" / "includes", project, fs::copy_options::recursive);
  // Nothing reads this file, so finding it in the plan would mean that files are packaged just for
  // being in the folder.
  put(project / "unused.tex", "not used");
  BuildContext context(false, tex->bin_dir);
  CompileRequest request{project.native(), "main.tex", {}, TexEngine::pdflatex};
  const auto built = run_compile_request(context, std::move(request), false, [] {});
  ASSERT_TRUE(built.ok()) << built.error().message;
  ASSERT_EQ(built->status, "success") << built->log;
  const auto plan = plan_submission(project, "main.tex", {.flatten = false, .include_bbl = true, .strip_comments = true});
  ASSERT_TRUE(plan.ok()) << archive_error_text(plan.error());
  // An empty list also proves that the build left a record where the planner looks for it.
  EXPECT_EQ(plan->warnings, std::vector<std::string>{});
  std::vector<std::string> expected;
  // Walks the original fixture, since the copy by now also holds unused.tex and the build output.
  // Each file in the fixture must therefore be read by the build; adding one that isn't makes this
  // test fail.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VASK_FIXTURES) / "build" / "includes"))
    if (entry.is_regular_file()) expected.push_back(entry.path().lexically_relative(fs::path(VASK_FIXTURES) / "build" / "includes").generic_string());
  // Directory iteration has no fixed order, while the plan is sorted by path.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths_of(*plan), expected);
}

}  // namespace
}  // namespace vask
