/*
 * Tests the diff code at three levels: parsers fed hand-written text, the JSON form of a
 * hand-built value, and functions that read a real repository or files on disk. The parser tests
 * need no git process, which lets them use malformed and oversized input. The repository tests
 * compare hunks through describe, which flattens each line into one short string so that kind,
 * both numbers and text are checked together. Their steps depend on order, because each one diffs
 * against the commits and files left by those before it.
 */
#include <gtest/gtest.h>

#include "core/git/diff.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;

// One line per DiffLine: kind letter, old, new, text.
std::vector<std::string> describe(const DiffHunk& hunk) {
  std::vector<std::string> out;
  for (const auto& line : hunk.lines) {
    const char kind = line.kind == DiffLineKind::context ? ' ' : line.kind == DiffLineKind::added ? '+' : '-';
    // An absent number prints as an underscore, so an added line with new number 7 and text last
    // becomes "+_,7 last".
    out.push_back(std::string(1, kind) + (line.old_line ? std::to_string(*line.old_line) : "_") + "," +
                  (line.new_line ? std::to_string(*line.new_line) : "_") + " " + line.text);
  }
  return out;
}

TEST(ParseHunkRange, ReadsStartAndCount) {
  // An unreadable start becomes 0 and a missing or unreadable count becomes 1: "x,4" gives 0 and
  // 4, "4,y" gives 4 and 1. 4294967296 is one more than std::uint32_t can hold and ends up as
  // start 0.
  const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> cases = {
      {"12,5", {12, 5}}, {"7", {7, 1}},       {"0,0", {0, 0}},          {"+3,2", {3, 2}},
      {"x,4", {0, 4}},   {"4,y", {4, 1}},     {"4294967296,1", {0, 1}}, {",", {0, 1}},
  };
  for (const auto& [range, expected] : cases) {
    SCOPED_TRACE(range);
    EXPECT_EQ(parse_hunk_range(range), expected);
  }
}

TEST(ParseDiffPaths, UnquotesAndDropsTheSidePrefix) {
  // Each row holds the raw path, the prefix to drop and the expected path. Quoted paths carry
  // C-style escapes, where \303\251 are the two UTF-8 bytes of é. An octal escape takes at most
  // three digits, so \7777 is \777 followed by a plain 7, and the first part becomes U+FFFD. A
  // lone quote is kept as it is.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"b/chapter 1.tex\t", "b/", "chapter 1.tex"},
      {"\"b/caf\\303\\251.tex\"", "b/", "café.tex"},
      {"\"a/q\\\"uote\\\\d\\tx\\n\"", "a/", "q\"uote\\d\tx\n"},
      {"\"a/\\7777\"", "a/", "\xEF\xBF\xBD" "7"},
      {"plain.tex", "b/", "plain.tex"},
      {"\"", "b/", "\""},
      {"\"end\\\"", "", "end"},
  };
  for (const auto& [raw, prefix, expected] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(parse_diff_paths(raw, prefix), expected);
  }
}

TEST(ParseDiff, ReadsSectionsOfEveryShape) {
  // The first hunk header announces one old and two new lines, but its body holds two old and
  // three new ones. All of them are expected below, so the announced counts must not end a hunk.
  const std::string output =
      "diff --git a/main.tex b/main.tex\n"
      "index 1..2 100644\n"
      "--- a/main.tex\n"
      "+++ b/main.tex\n"
      "@@ -5 +5,2 @@ \\section{Intro}\n"
      " keep\r\n"
      "--- looks like a header\n"
      "+++ also not a header\n"
      "\\ No newline at end of file\n"
      "+last\n"
      "diff --git a/old.tex b/new.tex\n"
      "similarity index 90%\n"
      "rename from old.tex\n"
      "rename to new.tex\n"
      "--- a/old.tex\n"
      "+++ b/new.tex\n"
      "@@ -1,0 +1 @@\n"
      "+x\n"
      "diff --git a/gone.tex b/gone.tex\n"
      "deleted file mode 100644\n"
      "--- a/gone.tex\n"
      "+++ /dev/null\n"
      "@@ -1,2 +0,0 @@\n"
      "-a\n"
      "-b\n"
      "diff --git a/fig.png b/fig.png\n"
      "Binary files a/fig.png and b/fig.png differ\n"
      "diff --cc both.tex\n"
      "--- a/both.tex\n"
      "+++ b/both.tex\n"
      "@@@ -1,1 -1,1 +1,5 @@@\n"
      "++<<<<<<< HEAD\n";
  const auto records = parse_diff(output);
  ASSERT_EQ(records.size(), 5u);

  EXPECT_EQ(records[0].path, "main.tex");
  EXPECT_EQ(records[0].old_path, std::nullopt);
  ASSERT_EQ(records[0].hunks.size(), 1u);
  const DiffHunk& hunk = records[0].hunks[0];
  // A range without a count means one line, so "-5" reads as 5 and 1. These numbers repeat the
  // header and are not recounted from the body.
  EXPECT_EQ(std::tie(hunk.old_start, hunk.old_lines, hunk.new_start, hunk.new_lines),
            std::make_tuple(5u, 1u, 5u, 2u));
  // Numbering starts at the header's 5: the context line takes 5 on both sides, the removal old 6,
  // the additions new 6 and 7. Inside a hunk, "--- looks" is a removal whose text begins with two
  // dashes. The backslash note adds no line and the carriage return is dropped.
  EXPECT_EQ(describe(hunk), (std::vector<std::string>{" 5,5 keep", "-6,_ -- looks like a header",
                                                     "+_,6 ++ also not a header", "+_,7 last"}));

  EXPECT_EQ(records[1].path, "new.tex");
  EXPECT_EQ(records[1].old_path, "old.tex");

  // With /dev/null on the new side the path has to come from the old side, and the deletion must
  // not look like a rename.
  EXPECT_EQ(records[2].path, "gone.tex");
  EXPECT_EQ(records[2].old_path, std::nullopt);
  EXPECT_EQ(describe(records[2].hunks[0]), (std::vector<std::string>{"-1,_ a", "-2,_ b"}));

  // This section has no --- or +++ line, and the names in its other lines aren't used, so the path
  // stays empty.
  EXPECT_TRUE(records[3].binary);
  EXPECT_TRUE(records[3].hunks.empty());
  EXPECT_EQ(records[3].path, "");

  // A combined diff, with @@@ headers and two marker columns, keeps its path but yields no hunks.
  EXPECT_EQ(records[4].path, "both.tex");
  EXPECT_TRUE(records[4].hunks.empty());
}

TEST(ParseDiff, CapsTheLinesOfOneParse) {
  // The limit of 20000 lines is shared by all files of one parse. The first file uses 15000, which
  // leaves 5000 for the second, and only the second is marked truncated. Its new_lines still says
  // 10000, as in the header.
  std::string output = "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -0,0 +1,15000 @@\n";
  for (int i = 0; i < 15000; ++i) output += "+a\n";
  output += "diff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -0,0 +1,10000 @@\n";
  for (int i = 0; i < 10000; ++i) output += "+b\n";
  const auto records = parse_diff(output);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].truncated);
  EXPECT_EQ(records[0].hunks[0].lines.size(), 15000u);
  EXPECT_TRUE(records[1].truncated);
  EXPECT_EQ(records[1].hunks[0].lines.size(), 5000u);
  EXPECT_EQ(records[1].hunks[0].new_lines, 10000u);
}

TEST(FileDiffJson, WritesNullForAbsentNumbers) {
  // The braces fill fields by position, so reordering the members of FileDiff, DiffHunk or
  // DiffLine changes what this value means.
  FileDiff diff{"a.tex", std::nullopt, false, false,
                {DiffHunk{0, 0, 1, 1, {DiffLine{DiffLineKind::added, "x", std::nullopt, 1}}}}};
  EXPECT_EQ(file_diff_json(diff),
            Json::parse(R"({"path":"a.tex","oldPath":null,"binary":false,"truncated":false,"hunks":[
              {"oldStart":0,"oldLines":0,"newStart":1,"newLines":1,
               "lines":[{"kind":"added","text":"x","old":null,"new":1}]}]})"));
}

TEST(FileAsAddedDiff, ReadsUntrackedFilesFromDisk) {
  GitRepo repo;
  repo.write("three.tex", "a\r\nb\nc");
  repo.write("empty.tex", "");
  // A NUL at index 100 makes a file binary while one at index 9000 doesn't, so only the beginning
  // of a file decides.
  std::string early(200, 'x');
  early[100] = '\0';
  repo.write("early-nul.bin", early);
  std::string late(9500, 'x');
  late[9000] = '\0';
  repo.write("late-nul.bin", late);
  std::string long_text;
  for (int i = 0; i < 20001; ++i) long_text += "l\n";
  repo.write("long.tex", long_text);

  auto three = git_diff(repo.context(), Change{"three.tex", std::nullopt, ChangeKind::untracked}).value();
  ASSERT_EQ(three.hunks.size(), 1u);
  EXPECT_EQ(std::tie(three.hunks[0].old_start, three.hunks[0].old_lines, three.hunks[0].new_start,
                     three.hunks[0].new_lines),
            std::make_tuple(0u, 0u, 1u, 3u));
  EXPECT_EQ(describe(three.hunks[0]), (std::vector<std::string>{"+_,1 a", "+_,2 b", "+_,3 c"}));

  EXPECT_TRUE(file_as_added_diff(repo.dir(), "empty.tex").value().hunks.empty());
  EXPECT_TRUE(file_as_added_diff(repo.dir(), "early-nul.bin").value().binary);
  EXPECT_FALSE(file_as_added_diff(repo.dir(), "late-nul.bin").value().binary);
  auto long_diff = file_as_added_diff(repo.dir(), "long.tex").value();
  EXPECT_TRUE(long_diff.truncated);
  // The file has 20001 lines, one over the limit. Here new_lines counts the lines kept, unlike a
  // parsed hunk, which repeats git's header.
  EXPECT_EQ(long_diff.hunks[0].new_lines, 20000u);

  EXPECT_EQ(file_as_added_diff(repo.dir(), "../x.tex").error().message, "the path points outside the project");
  EXPECT_EQ(file_as_added_diff(repo.dir(), "missing.tex").error().message, "No such file or directory (os error 2)");
  testing::TempFolder outside;
  outside.write("secret.txt", "not for the page\n");
  // The link's own path lies inside the project, so checking the text for ".." can't catch it; the
  // link has to be resolved.
  std::filesystem::create_symlink(outside.path() / "secret.txt", repo.dir() / "link.tex");
  EXPECT_EQ(file_as_added_diff(repo.dir(), "link.tex").error().message,
            "the path leads outside the project through a link");
}

TEST(GitDiff, ComparesTheWorkingTreeWithTheLastCommit) {
  GitRepo repo;
  repo.write("early.tex", "one\n");
  repo.git("add early.tex");
  // No commit yet: the file comes from disk, whatever its kind.
  auto unborn = git_diff(repo.context(), Change{"early.tex", std::nullopt, ChangeKind::added}).value();
  EXPECT_EQ(describe(unborn.hunks.at(0)), std::vector<std::string>{"+_,1 one"});

  repo.commit("first", "main.tex", "a\nb\nc\n");
  repo.commit("second", "old name.tex", "1\n2\n3\n4\n5\n");
  repo.write("main.tex", "a\nB\nc\n");
  auto modified = git_diff(repo.context(), Change{"main.tex", std::nullopt, ChangeKind::modified}).value();
  EXPECT_EQ(modified.path, "main.tex");
  EXPECT_EQ(describe(modified.hunks.at(0)), (std::vector<std::string>{" 1,1 a", "-2,_ b", "+_,2 B", " 3,3 c"}));

  repo.git("mv 'old name.tex' 'new name.tex'");
  repo.write("new name.tex", "1\n2\n3\n4\n5\n6\n");
  // The Change names both paths, which lets the result show a rename with one added line instead
  // of a wholly new file.
  auto renamed = git_diff(repo.context(), Change{"new name.tex", "old name.tex", ChangeKind::renamed}).value();
  EXPECT_EQ(renamed.path, "new name.tex");
  EXPECT_EQ(renamed.old_path, "old name.tex");

  repo.write("early.tex", "one\n");
  // Git prints no section for unchanged contents, so the path in the result has to come from the
  // Change.
  auto same = git_diff(repo.context(), Change{"early.tex", std::nullopt, ChangeKind::modified}).value();
  EXPECT_EQ(same.path, "early.tex");
  EXPECT_TRUE(same.hunks.empty());

  // A rename whose section names no old path still carries the change's.
  repo.git("mv early.tex later.tex");
  repo.git("commit -qm moved");
  auto bare = git_diff(repo.context(), Change{"later.tex", "early.tex", ChangeKind::renamed}).value();
  EXPECT_EQ(bare.old_path, "early.tex");
}

TEST(GitCommitDiff, ShowsOneFileOfOneCommit) {
  GitRepo repo;
  repo.commit("first", "a.tex", "x\n");
  repo.write("b.tex", "y\n");
  repo.commit("second", "a.tex", "x\nz\n");
  auto diff = git_commit_diff(repo.context(), "HEAD", "a.tex", std::nullopt).value();
  EXPECT_EQ(describe(diff.hunks.at(0)), (std::vector<std::string>{" 1,1 x", "+_,2 z"}));

  // A file the commit didn't touch is no error: the answer is an empty diff carrying the paths
  // that were passed in.
  auto untouched = git_commit_diff(repo.context(), "HEAD", "c.tex", std::string("old.tex")).value();
  EXPECT_EQ(untouched.path, "c.tex");
  EXPECT_EQ(untouched.old_path, "old.tex");
  EXPECT_TRUE(untouched.hunks.empty());

  // Git would take a revision with a leading dash as an option, and --output names a file to
  // write, so it is refused with its own message.
  EXPECT_EQ(git_commit_diff(repo.context(), "--output=/tmp/x", "a.tex", std::nullopt).error().message,
            "That version doesn't exist.");
  EXPECT_EQ(git_commit_diff(repo.context(), "nosuch", "a.tex", std::nullopt).error().kind, GitErrorKind::failed);
}

}  // namespace
}  // namespace vask::git
