/*
 * Tests reading a repository's past: parsing raw log output into commits, paging through them,
 * getting a file's text at a revision, and writing that text back into the project. The parser
 * test assembles its input by hand with record, while the others run git on temporary
 * repositories. HistoryRepo builds the same four commits anew for each of its tests, which rely on
 * their order and on the rename among them.
 */
#include <gtest/gtest.h>

#include <limits>

#include <filesystem>

#include "core/git/history.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;
namespace fs = std::filesystem;

// Built by count because a plain literal converted to a string would end at its first NUL.
const std::string kNul(1, '\0');

// Byte 0x1e opens a record, 0x1f separates its fields, and a NUL ends the fields before the file
// entries begin.
std::string record(const std::string& fields, const std::string& files) { return "\x1e" + fields + kNul + "\n" + files; }

TEST(ParseLogOutput, ReadsRecordsFieldsAndNumstatEntries) {
  // Literals are split after \x1f because a hex escape swallows every hex digit that follows, so
  // "\x1fAda" would lose the name. In a file entry a rename leaves the path after the tab empty
  // and then gives the old and new paths, each ended by a NUL.
  const std::string output =
      "ignored\n" +
      record("h1\x1fs1\x1f" "Ada\x1f" "ada@x\x1f" "1700000000\x1fp1 p2\x1fMerge a\x1f" "b",
             "3\t1\tmain.tex" + kNul + "-\t-\tfig.png" + kNul + "2\t0\t" + kNul + "old.tex" + kNul + "new.tex" + kNul) +
      "\x1e" "h2\x1fs2\x1f" "Bob\x1f" "bob@x\x1f\x1fshort header" +  // six fields
      "\x1e" "h3\x1fs3\x1f" "Cy\x1f" "cy@x\x1f+5\x1f\x1froot\n" +         // no NUL: no files
      record("h4\x1fs4\x1f" "Di\x1f" "di@x\x1f" "99999999999999999999\x1f" "p\x1f" "cut", "1\t99999999999\t" + kNul);
  const auto commits = parse_log_output(output);
  // Four records go in and three come out: h2 has only six of the seven fields and is skipped, as
  // is the text before the first record.
  ASSERT_EQ(commits.size(), 3u);

  EXPECT_EQ(commits[0].id, "h1");
  EXPECT_EQ(commits[0].short_id, "s1");
  // Git gives seconds and the parser returns milliseconds, so 1700000000 gains three zeros.
  EXPECT_EQ(commits[0].time, 1700000000000u);
  EXPECT_EQ(commits[0].parents, (std::vector<std::string>{"p1", "p2"}));
  // The summary is the last field, so a further separator belongs to its text.
  EXPECT_EQ(commits[0].summary, "Merge a\x1f" "b");
  ASSERT_EQ(commits[0].files.size(), 3u);
  EXPECT_EQ(commits[0].files[0].path, "main.tex");
  EXPECT_EQ(commits[0].files[0].added, 3u);
  // Git writes dashes instead of counts for a binary file, and they become absent numbers rather
  // than zeros.
  EXPECT_EQ(commits[0].files[1].added, std::nullopt);
  EXPECT_EQ(commits[0].files[1].removed, std::nullopt);
  EXPECT_EQ(commits[0].files[2].path, "new.tex");
  EXPECT_EQ(commits[0].files[2].old_path, "old.tex");
  EXPECT_EQ(commits[0].files[2].added, 2u);

  EXPECT_EQ(commits[1].id, "h3");
  EXPECT_EQ(commits[1].time, 5000u);
  EXPECT_TRUE(commits[1].parents.empty());
  EXPECT_TRUE(commits[1].files.empty());

  // Twenty nines don't fit in 64 bits. The time falls back to 0 and the commit is kept.
  EXPECT_EQ(commits[2].time, 0u);
  ASSERT_EQ(commits[2].files.size(), 1u);  // a rename cut short keeps empty paths
  EXPECT_EQ(commits[2].files[0].path, "");
  EXPECT_EQ(commits[2].files[0].old_path, "");
  EXPECT_EQ(commits[2].files[0].removed, std::nullopt);
}

class HistoryRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.commit("start", "chapters/intro.tex", "Intro\none\ntwo\nthree\nfour\n");
    repo_.git("mv chapters/intro.tex chapters/opening.tex");
    repo_.commit("rename");
    repo_.commit("edit", "chapters/opening.tex", "Intro\none\ntwo\nthree\nfour\nfive\n");
    repo_.commit("other", "notes.tex", "n\n");
  }
  GitRepo repo_;
};

TEST_F(HistoryRepo, PagesThroughTheProjectHistory) {
  const auto all = git_log(repo_.context(), std::nullopt, 0, 40).value();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].summary, "other");
  EXPECT_EQ(all[0].author, "Ada Lovelace");
  EXPECT_EQ(all[0].time % 1000, 0u);
  EXPECT_EQ(all[3].parents.size(), 0u);
  EXPECT_EQ(all[2].files.at(0).path, "chapters/opening.tex");
  EXPECT_EQ(all[2].files.at(0).old_path, "chapters/intro.tex");

  // The log runs from newest to oldest, so skipping one and taking two gives edit and rename.
  const auto page = git_log(repo_.context(), std::nullopt, 1, 2).value();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].summary, "edit");
  EXPECT_TRUE(git_log(repo_.context(), std::nullopt, 10, 40).value().empty());
  // Past the end however large the number: git would wrap these to a small skip.
  for (const std::uint64_t skip : {std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max(),
                                   (std::uint64_t{1} << 32) + 1, std::uint64_t{1} << 31}) {
    SCOPED_TRACE(skip);
    EXPECT_TRUE(git_log(repo_.context(), std::nullopt, skip, 40).value().empty());
  }
  EXPECT_TRUE(git_log(repo_.context(), std::nullopt, 0, 0).value().empty());
}

TEST_F(HistoryRepo, FollowsOneFileAcrossItsRename) {
  const auto file = git_log(repo_.context(), std::string("chapters/opening.tex"), 0, 40).value();
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[0].summary, "edit");
  EXPECT_EQ(file[2].summary, "start");
  // Each commit shows the name the file had at that time, so the oldest still has intro.tex.
  EXPECT_EQ(file[2].files.at(0).path, "chapters/intro.tex");
}

TEST_F(HistoryRepo, ListsPathsRelativeToASubfolderProject) {
  const auto sub = git_log(repo_.context_at("chapters"), std::nullopt, 0, 40).value();
  ASSERT_EQ(sub.size(), 3u);  // "other" changed nothing inside chapters/
  EXPECT_EQ(sub[0].files.at(0).path, "opening.tex");
}

TEST(GitLog, CapsAPageAndAnswersEmptyWithoutCommits) {
  GitRepo repo;
  EXPECT_TRUE(git_log(repo.context(), std::nullopt, 0, 40).value().empty());
  // Passing false gives a folder that is no repository. git_log answers it with an empty list,
  // while git_show_text reports not_repository.
  GitRepo plain(false);
  EXPECT_TRUE(git_log(plain.context(), std::nullopt, 0, 40).value().empty());
  testing::sh(repo.dir(),
              "for i in $(seq 1 205); do echo $i > n.tex; git add n.tex; git commit -q -m \"c$i\"; done");
  // There are 205 commits and 500 are asked for, yet a page never exceeds 200.
  EXPECT_EQ(git_log(repo.context(), std::nullopt, 0, 500).value().size(), 200u);
}

TEST(GitShowText, AnswersTextOrNothing) {
  GitRepo repo;
  repo.write("bom.tex", "\xEF\xBB\xBFwith mark\r\n");
  repo.write("latin1.tex", "caf\xE9\n");
  // The explicit length of 6 keeps the two NUL bytes, which would otherwise end the string.
  repo.write("image.png", std::string("\x89PNG\0\0", 6));
  repo.commit("files");
  EXPECT_EQ(git_show_text(repo.context(), "HEAD", "bom.tex").value(), "\xEF\xBB\xBFwith mark\r\n");
  // Byte E9 followed by a newline isn't valid UTF-8, so the answer is no text rather than an error
  // or a converted string.
  EXPECT_EQ(git_show_text(repo.context(), "HEAD", "latin1.tex").value(), std::nullopt);
  EXPECT_EQ(git_show_text(repo.context(), "HEAD", "image.png").value(), std::nullopt);
  EXPECT_EQ(git_show_text(repo.context(), "-n", "bom.tex").error().message, "That version doesn't exist.");
  repo.write("bom.tex", "staged\n");
  repo.git("add bom.tex");
  EXPECT_EQ(git_show_text(repo.context(), "", "bom.tex").value(), "staged\n");  // the index
  GitRepo plain(false);
  EXPECT_EQ(git_show_text(plain.context(), "HEAD", "x").error().kind, GitErrorKind::not_repository);
}

TEST(GitRestoreFile, WritesInsideTheProjectOnly) {
  GitRepo repo;
  repo.commit("first", "main.tex", "old text\n");
  repo.write("main.tex", "new text\n");
  testing::TempFolder outside;
  fs::create_directory_symlink(outside.path(), repo.dir() / "linked");
  fs::create_directories(repo.dir() / "folder");

  // An empty error means the restore must succeed and written says where the text lands.
  struct Case {
    std::string target;
    std::string error;
    std::string written;  // path relative to the project
  };
  // Dots are resolved before writing, so a/./b/../c.tex lands in a/c.tex, and missing folders are
  // created. "./" resolves to nothing and counts as empty.
  const std::vector<Case> cases = {
      {"main.tex", "", "main.tex"},
      {"a/./b/../c.tex", "", "a/c.tex"},
      {"deep/new/folder/x.tex", "", "deep/new/folder/x.tex"},
      {"../notes.tex", "the path points outside the project", ""},
      {"/tmp/notes.tex", "expected a path relative to the project", ""},
      {"./", "the path is empty", ""},
      {"linked/x.tex", "the path leads outside the project through a link", ""},
      {"folder", "folder: Is a directory (os error 21)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto result = git_restore_file(repo.context(), "HEAD", "main.tex", c.target);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(testing::read_file(repo.dir() / c.written), "old text\n");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, GitErrorKind::failed);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
  // Checking the error alone wouldn't show whether something had been written through the link
  // first.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace vask::git
