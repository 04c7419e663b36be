/*
 * Checks how a preamble is cut from a document and reduced to the fingerprint that decides whether
 * a format can be used again. The fingerprint cases take one value, change a file, and compare:
 * what the preamble reads must change the value, and all else must leave it alone. The engine's
 * identity goes in as text, and the last test covers how that text is made.
 */
#include "core/build/preamble.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The result is a byte offset. The class line has 23 characters and a newline, so the second case
// gives 24. A percent sign after one backslash is a printed character, but after two it starts a
// comment, because the two backslashes belong together.
TEST(FindDocumentStart, SkipsCommentedOutBeginnings) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"\\begin{document}", 0},
      {"\\documentclass{article}\n\\begin{document}\nx", 24},
      {"% \\begin{document}\n\\begin{document}", 19},
      {"a % b \\begin{document}\n", std::nullopt},
      {"\\%\\begin{document}", 2},
      {"\\\\%\\begin{document}", std::nullopt},
      {"\\documentclass{article}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(find_document_start(text), expected);
  }
}

TEST(Fnv1a, WritesSixteenHexDigits) {
  Fnv1a empty_item;
  // A separator changes the hash even with nothing before it, so an empty item differs from no
  // item.
  empty_item.mix_separator();
  EXPECT_EQ(empty_item.hex(), "af64724c8602eb6e");
  EXPECT_EQ(Fnv1a().hex(), "cbf29ce484222325");
}

// Searches the shadow folder before the project. The shadow folder doesn't exist until a test
// writes into it.
class PreambleFingerprintTest : public ::testing::Test {
 protected:
  std::string fingerprint(std::string_view preamble) {
    return preamble_fingerprint("pdflatex:1:2", preamble, {temp_.path() / "shadow", temp_.path()});
  }
  TempFolder temp_;
};

TEST_F(PreambleFingerprintTest, ChangesWithWhatThePreambleReads) {
  temp_.write("chapters/defs.tex", "\\newcommand\\x{1}");
  temp_.write("local.sty", "% style");
  temp_.write("notes.txt", "not read");
  const std::string preamble = "\\documentclass{article}\n\\input{chapters/defs}\n% \\input{old}\n";
  const std::string before = fingerprint(preamble);
  EXPECT_EQ(before.size(), 16u);
  EXPECT_EQ(fingerprint(preamble), before);

  temp_.write("notes.txt", "changed, still not read");
  temp_.write("old.tex", "commented out input");
  EXPECT_EQ(fingerprint(preamble), before);

  temp_.write("chapters/defs.tex", "\\newcommand\\x{2}");
  // Becomes the new point of comparison, so the next step measures the style file alone.
  const std::string after_input = fingerprint(preamble);
  EXPECT_NE(after_input, before);

  // The preamble never names this file; lying in a searched folder is enough for it to count.
  temp_.write("local.sty", "% style, edited");
  EXPECT_NE(fingerprint(preamble), after_input);

  EXPECT_NE(preamble_fingerprint("pdflatex:1:3", preamble, {temp_.path()}),
            preamble_fingerprint("pdflatex:1:2", preamble, {temp_.path()}));
}

TEST_F(PreambleFingerprintTest, PrefersTheFirstRootThatHasTheFile) {
  temp_.write("defs.tex", "project copy");
  const std::string preamble = "\\input{defs}";
  const std::string from_project = fingerprint(preamble);
  temp_.write("shadow/defs.tex", "unsaved copy");
  const std::string from_shadow = fingerprint(preamble);
  EXPECT_NE(from_shadow, from_project);
  // Hidden behind the shadow copy, so this edit must not matter.
  temp_.write("defs.tex", "project copy, edited");
  EXPECT_EQ(fingerprint(preamble), from_shadow);
}

TEST_F(PreambleFingerprintTest, FollowsInputsFourLevelsDeepAndEachFileOnce) {
  // Each file reads the next one and f1 again, which makes a cycle. The preamble reads f1 at level
  // one, so f4 is the last that counts and f5 lies beyond.
  for (int level = 1; level <= 5; ++level)
    temp_.write("f" + std::to_string(level) + ".tex", "\\input{f" + std::to_string(level + 1) + "}\\input{f1}");
  const std::string preamble = "\\input{f1}";
  const std::string before = fingerprint(preamble);
  temp_.write("f5.tex", "file five is beyond the depth");
  EXPECT_EQ(fingerprint(preamble), before);
  temp_.write("f4.tex", "file four counts");
  EXPECT_NE(fingerprint(preamble), before);
}

TEST(ResolveEngineBinary, NamesThePathSizeAndTime) {
  TempFolder temp;
  temp.write("real/pdftex", "12345");
  temp.folder("bin");
  fs::create_symlink(temp.path() / "real/pdftex", temp.path() / "bin/pdflatex");
  const std::string identity = resolve_engine_binary(temp.path() / "bin");
  // The link is followed to the real program, and 5 is the size of its text. The time after it
  // varies, so only the beginning is compared.
  EXPECT_TRUE(identity.starts_with((temp.path() / "real/pdftex").native() + ":5:")) << identity;
  EXPECT_EQ(resolve_engine_binary(temp.path() / "none"), (temp.path() / "none/pdflatex").native());
}

}  // namespace
}  // namespace vask
