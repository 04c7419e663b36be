#include <gtest/gtest.h>

#include <filesystem>

#include "core/git/commits.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;
namespace fs = std::filesystem;

// The empty format suppresses the commit header, leaving one line per file with its status letter.
std::string committed_files(const GitRepo& repo) { return repo.git("show --name-status --format= HEAD"); }

TEST(HoldsConflictMarkers, NeedsAnOpeningLineBeforeAClosingOne) {
  // A marker counts at the start of a line and needs seven characters, so the indented pair and
  // the six-character opening don't match. Windows line endings and bare markers without a label
  // do. Requiring both, in order, keeps text with a lone marker line from blocking a commit.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> other\n", true},
      {"<<<<<<< HEAD\r\nours\r\n>>>>>>> other\r\n", true},
      {"<<<<<<<\n>>>>>>>", true},
      {"<<<<<<< only an opening\ntext\n", false},
      {">>>>>>> only a closing\n", false},
      {">>>>>>> x\n<<<<<<< y\n", false},
      {"  <<<<<<< indented\n  >>>>>>> indented\n", false},
      {"<<<<<< six\n>>>>>>> seven\n", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(holds_conflict_markers(text), expected);
  }
}

TEST(GitignoreText, ListsTheBuildFilesAndThePdf) {
  const std::string plain = gitignore_text(std::nullopt);
  EXPECT_TRUE(plain.starts_with(".vask/\n.DS_Store\n*.aux\n"));
  EXPECT_TRUE(plain.ends_with("*-blx.bib\n_minted*/\n"));
  // Pins the number of patterns, one per line, so adding or dropping one must be matched here.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 27);
  // The leading slash ties the pattern to the top folder, so other PDF files of the same name
  // elsewhere stay visible to Git.
  EXPECT_TRUE(gitignore_text(std::string("chapters/thesis.pdf")).ends_with("_minted*/\n/chapters/thesis.pdf\n"));
}

TEST(GitCommit, CommitsOnlyTheChosenPaths) {
  GitRepo repo;
  repo.commit("first", "a.tex", "a\n");
  repo.write("b.tex", "b\n");
  repo.commit("second", "c.tex", "c\n");
  repo.write("old.tex", "old\n");
  repo.commit("third");
  repo.write("a.tex", "changed\n");
  repo.write("new file.tex", "new\n");
  // Two awkward names: this one would read as an option, and the next as a wildcard pattern,
  // unless paths are passed to Git literally.
  repo.write("-n.tex", "dash\n");
  repo.write("star*.tex", "star\n");
  repo.write("other.tex", "stays out\n");
  fs::remove(repo.dir() / "c.tex");
  // The rename is staged with its old path, but the commit below is given the new path alone. The
  // removal of old.tex has to come along, or both names would remain in the history.
  repo.git("mv old.tex renamed.tex");

  // "unknown.tex" matches no change and is skipped without failing the commit.
  auto id = git_commit(repo.context(), "  Save the draft \n",
                       {"a.tex", "new file.tex", "c.tex", "renamed.tex", "-n.tex", "star*.tex", "unknown.tex"});
  ASSERT_TRUE(id.ok()) << id.error().message;
  // The output ends in a newline; the first 40 characters are the id.
  EXPECT_EQ(*id, repo.git("rev-parse HEAD").substr(0, 40));
  EXPECT_EQ(repo.git("log -1 --format=%s"), "Save the draft\n");
  // R100 means a rename with identical content, which shows that both halves of the move went into
  // the same commit.
  EXPECT_EQ(committed_files(repo), "A\t-n.tex\nM\ta.tex\nD\tc.tex\nA\tnew file.tex\nR100\told.tex\trenamed.tex\nA\tstar*.tex\n");
  EXPECT_EQ(repo.git("status --porcelain -- other.tex"), "?? other.tex\n");
}

TEST(GitCommit, RefusesBeforeCommitting) {
  GitRepo repo;
  repo.commit("first", "a.tex", "a\n");
  repo.write("a.tex", "changed\n");
  EXPECT_EQ(git_commit(repo.context(), " \n\t", {"a.tex"}).error().message,
            "Write a short description of what you changed.");
  // b.tex doesn't exist here, so none of the chosen paths has a change, although a.tex does.
  EXPECT_EQ(git_commit(repo.context(), "x", {"b.tex"}).error().kind, GitErrorKind::nothing_to_commit);
  // Takes away the repository's own address to provoke the identity error. The check must come
  // before staging, as the empty index below confirms, and the address is put back for the next
  // case.
  repo.git("config --unset user.email");
  EXPECT_EQ(git_commit(repo.context(), "x", {"a.tex"}).error().kind, GitErrorKind::identity);
  EXPECT_EQ(repo.git("diff --cached --name-only"), "");  // nothing staged
  repo.git("config user.email ada@example.org");

  // Passes the check for blank text, but Git drops comment lines from the message and then refuses
  // the empty rest, which surfaces as a general failure.
  auto stripped = git_commit(repo.context(), "# only a comment", {"a.tex"});
  ASSERT_FALSE(stripped.ok());
  EXPECT_EQ(stripped.error().kind, GitErrorKind::failed);

  GitRepo plain(false);
  EXPECT_EQ(git_commit(plain.context(), "x", {"a.tex"}).error().kind, GitErrorKind::not_repository);
}

// Leaves each test in the middle of a merge where a.tex and b.tex both conflict, because main and
// other changed each of them from the same base.
class MergeInProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.commit("base", "a.tex", "base a\n");
    repo_.write("b.tex", "base b\n");
    repo_.commit("base b");
    repo_.git("checkout -q -b other");
    repo_.write("a.tex", "other a\n");
    repo_.write("b.tex", "other b\n");
    repo_.commit("other");
    repo_.git("checkout -q main");
    repo_.write("a.tex", "main a\n");
    repo_.write("b.tex", "main b\n");
    repo_.commit("main");
    // The second argument lets the command fail, since Git reports a conflicted merge with a
    // non-zero exit.
    repo_.git("merge other", false);
  }
  GitRepo repo_;
};

TEST_F(MergeInProgress, AsksForEveryConflictedFile) {
  // a.tex still holds markers here too, so the check for left-out files comes before the check for
  // markers.
  EXPECT_EQ(git_commit(repo_.context(), "Merge", {"a.tex"}).error().message,
            "Finishing a merge commits every file. Include b.tex as well.");
}

TEST_F(MergeInProgress, RefusesFilesThatStillHoldMarkers) {
  // Settles one of the two files, so the error must list b.tex alone.
  repo_.write("a.tex", "settled\n");
  auto result = git_commit(repo_.context(), "Merge", {"a.tex", "b.tex"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, GitErrorKind::unresolved);
  EXPECT_EQ(result.error().files, std::vector<std::string>{"b.tex"});
}

TEST_F(MergeInProgress, FinishesTheMergeWithEverythingStaged) {
  repo_.write("a.tex", "settled a\n");
  fs::remove(repo_.dir() / "b.tex");  // an unreadable conflicted file passes and is recorded as removed
  auto id = git_commit(repo_.context(), "Merge other", {"a.tex", "b.tex"});
  ASSERT_TRUE(id.ok()) << id.error().message;
  // The output is the commit followed by its parents, each 40 characters plus a space or newline.
  // Three ids of 41 prove that the commit has two parents.
  EXPECT_EQ(repo_.git("rev-list --parents -n 1 HEAD").size(), 3 * 41u);
  EXPECT_EQ(repo_.git("ls-files"), "a.tex\n");
}

TEST(SetGitIdentity, WritesTheRepositoryConfigurationTrimmed) {
  // The second repository is a control: its name must remain unchanged, which shows that the
  // identity is written for one repository and not for the whole machine.
  GitRepo repo;
  GitRepo second;
  EXPECT_EQ(set_git_identity(repo.context(), "  ", "a@b").error().message, "Enter your name and an email address.");
  EXPECT_EQ(set_git_identity(repo.context(), "Ann", "no-at").error().message, "Enter your name and an email address.");
  ASSERT_TRUE(set_git_identity(repo.context(), "  Ann Example ", " ann@example.org ").ok());
  EXPECT_EQ(repo.git("config --local user.name"), "Ann Example\n");
  EXPECT_EQ(repo.git("config --local user.email"), "ann@example.org\n");
  EXPECT_EQ(second.git("config --local user.name"), "Ada Lovelace\n");
  // Reading an unset key makes Git fail, so failure is allowed and the output is expected to be
  // empty.
  EXPECT_EQ(testing::sh(repo.dir(), "git config --global user.name", false), "");
}

TEST(GitInit, CreatesTheRepositoryWithItsFirstCommit) {
  GitRepo project(false);
  project.write("main.tex", "\\documentclass{article}\n");
  project.write("main.aux", "aux");
  project.write("main.pdf", "pdf");
  // The identity given here is stored trimmed before the first commit, whose author is therefore
  // "Ann".
  ASSERT_TRUE(git_init(project.context(), std::string("main.pdf"), std::string(" Ann "), std::string("ann@example.org"),
                       "Start tracking with Git")
                  .ok());
  EXPECT_EQ(project.git("branch --show-current"), "main\n");
  EXPECT_EQ(project.git("log --format=%s%n%an"), "Start tracking with Git\nAnn\n");
  // The ignore file is written before files are staged, which keeps main.aux and main.pdf out of
  // the first commit.
  EXPECT_EQ(project.git("ls-files"), ".gitignore\nmain.tex\n");
  EXPECT_TRUE(testing::read_file(project.dir() / ".gitignore").ends_with("_minted*/\n/main.pdf\n"));
  EXPECT_EQ(git_init(project.context(), std::nullopt, std::nullopt, std::nullopt, "again").error().message,
            "This project is already tracked with Git.");
}

TEST(GitInit, ChecksTheIdentityAndKeepsAnExistingIgnoreFile) {
  GitRepo project(false);
  project.write(".gitignore", "*\n");
  EXPECT_EQ(git_init(project.context(), std::nullopt, std::string("Ann"), std::string("nowhere"), "m").error().message,
            "Enter your name and an email address.");
  // An address without a name is not enough when Git has no name configured either.
  EXPECT_EQ(git_init(project.context(), std::nullopt, std::nullopt, std::string("a@b"), "m").error().kind,
            GitErrorKind::identity);
  // Both refusals come before the repository is created, so the user can correct the entry and
  // start again.
  EXPECT_FALSE(fs::exists(project.dir() / ".git"));

  // With no identity passed in, the global one must serve. The branch name "trunk" shows that a
  // configured default is respected.
  testing::sh(project.dir(), "git config --global user.name Global && git config --global user.email g@example.org && "
                             "git config --global init.defaultBranch trunk");
  // The result is kept instead of asserted at once, because a failed assertion would leave the
  // test before the global settings are removed below.
  const bool done = git_init(project.context(), std::string("x.pdf"), std::nullopt, std::nullopt, "m").ok();
  testing::sh(project.dir(), "git config --global --unset user.name; git config --global --unset user.email; "
                             "git config --global --unset init.defaultBranch");
  ASSERT_TRUE(done);
  EXPECT_EQ(project.git("branch --show-current"), "trunk\n");
  EXPECT_EQ(testing::read_file(project.dir() / ".gitignore"), "*\n");
  EXPECT_EQ(project.git("ls-files"), "");  // the first commit is made empty
  EXPECT_EQ(project.git("log --format=%an"), "Global\n");
}

TEST(GitInit, RefusesAFolderInsideAnotherWorkTree) {
  GitRepo repo;
  repo.write("sub/main.tex", "x");
  // The folder has no .git of its own, but belongs to the work tree above it, so it counts as
  // tracked.
  EXPECT_EQ(git_init(repo.context_at("sub"), std::nullopt, std::string("A"), std::string("a@b"), "m").error().message,
            "This project is already tracked with Git.");
}

struct TrashRecorder {
  std::vector<std::string> paths;
  TrashItem item() {
    // The callback holds a pointer to this recorder, so the recorder must outlive every use of it.
    return [this](const fs::path& project, std::string_view path) -> Status {
      // Recorded before the removal, so an attempt that fails is listed too.
      paths.emplace_back(path);
      std::error_code error;
      // Removal reports false for a file that isn't there, which turns into the same kind of error
      // a real trash would give.
      if (!fs::remove(project / std::string(path), error)) return Error{std::string(path) + " doesn't exist anymore."};
      return ok_status();
    };
  }
};

TEST(GitDiscard, ReturnsEachKindToTheLastCommit) {
  GitRepo repo;
  repo.commit("first", "a.tex", "a\n");
  repo.write("old.tex", "old\n");
  repo.write("both.tex", "base\n");
  repo.commit("second");
  repo.write("a.tex", "changed\n");
  repo.write("added.tex", "new\n");
  repo.git("add added.tex");
  repo.git("mv old.tex new.tex");
  repo.write("loose.tex", "untracked\n");
  TrashRecorder trash;

  ASSERT_TRUE(git_discard(repo.context(), {"a.tex", std::nullopt, ChangeKind::modified}, trash.item()).ok());
  EXPECT_EQ(testing::read_file(repo.dir() / "a.tex"), "a\n");
  ASSERT_TRUE(git_discard(repo.context(), {"added.tex", std::nullopt, ChangeKind::added}, trash.item()).ok());
  EXPECT_FALSE(fs::exists(repo.dir() / "added.tex"));
  // A rename needs both paths: the new one is removed and the old one is restored.
  ASSERT_TRUE(git_discard(repo.context(), {"new.tex", "old.tex", ChangeKind::renamed}, trash.item()).ok());
  EXPECT_TRUE(fs::exists(repo.dir() / "old.tex"));
  EXPECT_FALSE(fs::exists(repo.dir() / "new.tex"));
  ASSERT_TRUE(git_discard(repo.context(), {"loose.tex", std::nullopt, ChangeKind::untracked}, trash.item()).ok());
  // Of the four discards, only the untracked file went through the trash callback. The staged
  // addition was removed without it.
  EXPECT_EQ(trash.paths, std::vector<std::string>{"loose.tex"});
  EXPECT_EQ(repo.git("status --porcelain"), "");

  repo.git("checkout -q -b other");
  repo.commit("other", "both.tex", "other\n");
  repo.git("checkout -q main");
  repo.commit("main", "both.tex", "main\n");
  repo.git("merge other", false);
  // Discarding a conflicted file takes the version of the last commit on the current branch and
  // clears its unmerged entries; the merge itself was never finished.
  ASSERT_TRUE(git_discard(repo.context(), {"both.tex", std::nullopt, ChangeKind::conflicted}, trash.item()).ok());
  EXPECT_EQ(testing::read_file(repo.dir() / "both.tex"), "main\n");
  EXPECT_EQ(repo.git("ls-files -u"), "");
}

TEST(GitDiscard, WithoutCommitsUnstagesAndTrashes) {
  GitRepo repo;
  repo.write("a.tex", "a\n");
  repo.write("gone.tex", "g\n");
  repo.git("add a.tex gone.tex");
  // The file is now in the index but not on disk, and there is no commit to restore it from.
  fs::remove(repo.dir() / "gone.tex");
  TrashRecorder trash;
  ASSERT_TRUE(git_discard(repo.context(), {"a.tex", std::nullopt, ChangeKind::added}, trash.item()).ok());
  EXPECT_FALSE(fs::exists(repo.dir() / "a.tex"));
  auto deleted = git_discard(repo.context(), {"gone.tex", std::nullopt, ChangeKind::deleted}, trash.item());
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message, "gone.tex doesn't exist anymore.");
  // Even the failed discard took gone.tex out of the index, so unstaging doesn't depend on the
  // trash succeeding.
  EXPECT_EQ(repo.git("ls-files"), "");
}

}  // namespace
}  // namespace vask::git
