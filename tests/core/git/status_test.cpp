/*
 * Checks how the status output of git becomes a record of branch, changes and any merge or rebase
 * in progress. The first tests feed hand-made text to the parsing functions, which need no
 * repository. The later ones build real repositories and read them whole, so they also cover the
 * project prefix, the identity, the remotes and the merge details. The last test goes the other
 * way and decodes a change from JSON. Lists of changes are compared in full and in order, so an
 * extra or misplaced entry fails as well.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/git/status.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;
namespace fs = std::filesystem;

// Ends each part with a NUL, as git does under -z. The byte is built by count because the literal
// "\0" would be read as an empty string.
std::string records(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) out += part + std::string(1, '\0');
  return out;
}

// The rules run in order over both letters: R or C gives renamed, then D gives deleted, then A
// gives added, and the rest is modified. "RD" is thus renamed although it holds a D, and "AD" is
// deleted although it holds an A.
TEST(ChangeKindFromXy, FollowsTheFirstMatchingRule) {
  const std::vector<std::pair<std::string, ChangeKind>> cases = {
      {"", ChangeKind::modified},      {"A", ChangeKind::added},       {"R", ChangeKind::renamed},
      {"C", ChangeKind::renamed},      {"D", ChangeKind::deleted},     {".M", ChangeKind::modified},
      {"AD", ChangeKind::deleted},     {"RD", ChangeKind::renamed},    {"CM", ChangeKind::renamed},
      {"DA", ChangeKind::deleted},     {"A.", ChangeKind::added},      {"MD", ChangeKind::deleted},
      {"M.", ChangeKind::modified},
  };
  for (const auto& [xy, kind] : cases) {
    SCOPED_TRACE(xy);
    EXPECT_EQ(change_kind_from_xy(xy), kind);
  }
}

// A path is what remains after a fixed number of fields, so "chapter 1.tex" keeps its space. A
// record of type 2 is followed by its old path as a record of its own. Ignored files and records
// with too few fields are left out.
TEST(ParsePorcelainStatus, ReadsHeadersAndEveryRecordType) {
  const std::string output = records({
      "# branch.oid 1234abcd",
      "# branch.head main",
      "# branch.upstream origin/main",
      "# branch.ab +3 -0",
      "# stash 2",
      "1 .M N... 100644 100644 100644 aaa bbb chapter 1.tex",
      "2 R. N... 100644 100644 100644 aaa bbb R100 new name.tex",
      "old name.tex",
      "2 C. N... 100644 100644 100644 aaa bbb C75 copy.tex",
      "orig.tex",
      "u UU N... 100644 100644 100644 100644 a b c both.tex",
      "u DU N... 100644 100644 100644 100644 a b c them.tex",
      "? über.tex",
      "! ignored.log",
      "1 .M too few",
  });
  const PorcelainStatus status = parse_porcelain_status(output, "");
  EXPECT_EQ(status.branch.oid, "1234abcd");
  EXPECT_EQ(status.branch.head, "main");
  EXPECT_EQ(status.branch.upstream, "origin/main");
  EXPECT_EQ(status.branch.ahead, 3u);
  EXPECT_EQ(status.branch.behind, 0u);
  // The changes are sorted by path and not kept in the order of the output. The copy counts as an
  // added file without an old path, while the rename keeps its old one. "über.tex" comes last
  // because its first byte is above the ASCII letters.
  const std::vector<Change> expected = {
      {"both.tex", std::nullopt, ChangeKind::conflicted},
      {"chapter 1.tex", std::nullopt, ChangeKind::modified},
      {"copy.tex", std::nullopt, ChangeKind::added},
      {"new name.tex", "old name.tex", ChangeKind::renamed},
      {"them.tex", std::nullopt, ChangeKind::conflicted},
      {"über.tex", std::nullopt, ChangeKind::untracked},
  };
  EXPECT_EQ(status.changes, expected);
}

// The rename marked "short" can't be used, but the record after it is still its old path. Read as
// a record, that text would turn up as an untracked file.
TEST(ParsePorcelainStatus, ConsumesTheOldPathOfASkippedRenameAndKeepsToThePrefix) {
  const std::string output = records({
      "# branch.oid (initial)",
      "# branch.head (detached)",
      "# branch.ab +x -7",
      "2 R. N... short",
      "? thesis/looks like a record.tex",
      "2 R. N... 100644 100644 100644 aaa bbb R100 thesis/moved.tex",
      "elsewhere/moved.tex",
      "? thesis/",
      "? notes.tex",
  });
  const PorcelainStatus status = parse_porcelain_status(output, "thesis/");
  // Git writes "(initial)" and "(detached)" in place of a commit and a branch name, and both are
  // read as no value. The count "+x" isn't a number and stays 0, while "-7" beside it is still
  // read.
  EXPECT_EQ(status.branch.oid, std::nullopt);
  EXPECT_EQ(status.branch.head, std::nullopt);
  EXPECT_EQ(status.branch.ahead, 0u);
  EXPECT_EQ(status.branch.behind, 7u);
  // The moved file loses its old path because that lies outside "thesis/". The entry "thesis/" is
  // the prefix itself and leaves no name, and notes.tex is outside the project, so both are
  // dropped.
  const std::vector<Change> expected = {{"moved.tex", std::nullopt, ChangeKind::renamed}};
  EXPECT_EQ(status.changes, expected);
}

// Lines that start with # are left out of the message. A branch merged from an address is
// reworded: "Merge branch 'main' of" followed by a URL becomes "Merge main from the server". A
// quote that is never closed gives the rest of the line, here "open", as the branch.
TEST(MergeMessageFile, NamesTheBranchAndHidesServerAddresses) {
  struct Case {
    std::string text;
    std::optional<std::string> branch;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Merge branch 'feature'\n\n# Conflicts:\n#\ta.tex\n", "feature", "Merge branch 'feature'"},
      {"Merge remote-tracking branch 'origin/main'\n", "origin/main", "Merge remote-tracking branch 'origin/main'"},
      {"Merge branch 'main' of https://example.org/r.git\n\n# Conflicts:\n#\ta.tex\n", "main on the server",
       "Merge main from the server"},
      {"# only\n# comments\n", std::nullopt, ""},
      {"Merge branch 'open\n", "open", "Merge branch 'open"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(merging_branch(c.text), c.branch);
    EXPECT_EQ(merge_message(c.text), c.message);
  }
}

// Having no work tree is an ordinary answer with an empty value, not an error. A bare repository
// counts the same, since it has no files to report on.
TEST(ReadGitStatus, AnswersNothingOutsideAWorkTree) {
  GitRepo plain(false);
  EXPECT_EQ(read_git_status(plain.context()).value(), std::nullopt);
  testing::sh(plain.dir(), "git init -q --bare bare.git");
  EXPECT_EQ(read_git_status(plain.context_at("bare.git")).value(), std::nullopt);
}

// Before the first commit there is a branch name but no commit id. The .vask file is written as
// well, yet it is absent from the expected changes.
TEST(ReadGitStatus, ReadsANewRepositoryWithoutCommits) {
  GitRepo repo;
  repo.write("staged.tex", "a");
  repo.write("loose.tex", "b");
  repo.write(".vask/state.json", "{}");
  repo.git("add staged.tex");
  auto status = read_git_status(repo.context()).value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->root, repo.dir().string());
  EXPECT_EQ(status->prefix, "");
  EXPECT_EQ(status->branch.head, "main");
  EXPECT_EQ(status->branch.oid, std::nullopt);
  EXPECT_EQ(status->branch.upstream, std::nullopt);
  const std::vector<Change> expected = {{"loose.tex", std::nullopt, ChangeKind::untracked},
                                        {"staged.tex", std::nullopt, ChangeKind::added}};
  EXPECT_EQ(status->changes, expected);
  EXPECT_EQ(status->operation, std::nullopt);
  EXPECT_EQ(status->identity.name, "Ada Lovelace");
  EXPECT_EQ(status->identity.email, "ada@example.org");
  const Json json = git_status_json(*status);
  // Missing values are written as null and an empty list as an empty array, so the keys are there
  // either way. Index 1 is staged.tex because the changes are sorted by path.
  EXPECT_EQ(json["branch"]["oid"], nullptr);
  EXPECT_EQ(json["changes"][1], (Json{{"path", "staged.tex"}, {"oldPath", nullptr}, {"kind", "added"}}));
  EXPECT_EQ(json["resolved"], Json::array());
}

TEST(ReadGitStatus, ReadsADetachedHeadAndRenamesWithSpacesAndUnicode) {
  GitRepo repo;
  repo.commit("first", "chapter 1.tex", "one\ntwo\nthree\n");
  repo.commit("second", "b.tex", "b");
  // Checking out a commit instead of a branch detaches HEAD, so the status has a commit id but no
  // branch name.
  repo.git("checkout -q HEAD~1");
  // The move is staged with unchanged content, which lets git pair the two names as a rename. Both
  // must come back as plain text, without quotes or escapes for the space and the ü.
  repo.git("mv 'chapter 1.tex' 'kapitel ü.tex'");
  auto status = read_git_status(repo.context()).value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->branch.head, std::nullopt);
  EXPECT_EQ(status->branch.oid, testing::sh(repo.dir(), "git rev-parse HEAD").substr(0, 40));
  const std::vector<Change> expected = {{"kapitel ü.tex", "chapter 1.tex", ChangeKind::renamed}};
  EXPECT_EQ(status->changes, expected);
}

// Paths lose the "thesis/" prefix, and the change in other/o.tex is left out although it is in the
// same repository.
TEST(ReadGitStatus, ListsOnlyTheProjectFolderRelativeToIt) {
  GitRepo repo;
  repo.commit("first", "outside.tex", "moving\ncontent\nhere\n");
  repo.write("thesis/main.tex", "x");
  repo.write("other/o.tex", "o");
  repo.commit("second");
  repo.git("mv outside.tex thesis/inside.tex");
  repo.write("thesis/main.tex", "changed");
  repo.write("other/o.tex", "changed");
  auto status = read_git_status(repo.context_at("thesis")).value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->prefix, "thesis/");
  // The old side lies outside the pathspec, so git sees an added file.
  const std::vector<Change> expected = {{"inside.tex", std::nullopt, ChangeKind::added},
                                        {"main.tex", std::nullopt, ChangeKind::modified}};
  EXPECT_EQ(status->changes, expected);
}

// Both branches change a.tex and add their own b.tex, so the merge stops with two conflicts. One
// is then settled, which leaves a merge with a resolved file beside an open one.
TEST(ReadGitStatus, ReadsAMergeInProgress) {
  GitRepo repo;
  repo.commit("base", "a.tex", "base\n");
  repo.git("checkout -q -b feature");
  repo.commit("theirs", "a.tex", "theirs\n");
  repo.commit("theirs b", "b.tex", "theirs b\n");
  repo.git("checkout -q main");
  repo.commit("ours", "a.tex", "ours\n");
  repo.commit("ours b", "b.tex", "ours b\n");
  repo.git("merge feature", false);
  // The text differs from that of main, so b.tex still counts as a change once it is added. With
  // the text of main it would match HEAD and drop out of the changes.
  repo.write("b.tex", "settled\n");
  repo.git("add b.tex");
  repo.git("remote add origin file:///srv/r.git");

  auto status = read_git_status(repo.context()).value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->operation, MergeOperation::merging);
  EXPECT_EQ(status->merging_branch, "feature");
  EXPECT_EQ(status->merge_message, "Merge branch 'feature'");
  // The settled file is in both lists: resolved because it was in conflict, and changes because it
  // differs from HEAD.
  EXPECT_EQ(status->resolved, std::vector<std::string>{"b.tex"});
  EXPECT_EQ(status->remotes, std::vector<std::string>{"origin"});
  const std::vector<Change> expected = {{"a.tex", std::nullopt, ChangeKind::conflicted},
                                        {"b.tex", std::nullopt, ChangeKind::modified}};
  EXPECT_EQ(status->changes, expected);
  EXPECT_EQ(git_status_json(*status)["operation"], "merging");
}

// Both branches change the same line, so the rebase stops halfway. The operation is reported, but
// the branch, message and resolved files belong to merges and stay empty.
TEST(ReadGitStatus, ReadsARebaseWithoutMergeDetails) {
  GitRepo repo;
  repo.commit("base", "a.tex", "base\n");
  repo.git("checkout -q -b topic");
  repo.commit("topic", "a.tex", "topic\n");
  repo.git("checkout -q main");
  repo.commit("main", "a.tex", "main\n");
  repo.git("checkout -q topic");
  repo.git("rebase main", false);
  auto status = read_git_status(repo.context()).value();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->operation, MergeOperation::rebasing);
  EXPECT_EQ(status->merging_branch, std::nullopt);
  EXPECT_EQ(status->merge_message, std::nullopt);
  EXPECT_TRUE(status->resolved.empty());
}

TEST(DecodeChange, ReadsTheRecordAndRefusesBadShapes) {
  // The unknown key "x" is passed over, and the order of the keys doesn't matter.
  const Change change = decode<Change>(Json{{"path", "a.tex"}, {"kind", "renamed"}, {"oldPath", "b.tex"}, {"x", 1}}).value();
  EXPECT_EQ(change, (Change{"a.tex", "b.tex", ChangeKind::renamed}));
  // An absent oldPath and a null one both mean no old path, whereas path and kind are required.
  EXPECT_EQ(decode<Change>(Json{{"path", "a"}, {"kind", "added"}}).value().old_path, std::nullopt);
  EXPECT_EQ(decode<Change>(Json{{"path", "a"}, {"kind", "added"}, {"oldPath", nullptr}}).value().old_path, std::nullopt);
  EXPECT_EQ(decode<Change>(Json("a")).error().message, "invalid type: string \"a\", expected struct Change");
  EXPECT_EQ(decode<Change>(Json{{"kind", "added"}}).error().message, "missing field `path`");
  EXPECT_EQ(decode<Change>(Json{{"path", "a"}}).error().message, "missing field `kind`");
  EXPECT_EQ(decode<Change>(Json{{"path", "a"}, {"kind", "ignored"}}).error().message,
            "unknown variant `ignored`, expected one of `modified`, `added`, `deleted`, `renamed`, `untracked`, "
            "`conflicted`");
  // This case starts from text because a Json object holds one value per key, so the repeated
  // field would be lost before decode saw it.
  EXPECT_EQ(decode_document<Change>(R"({"path":"a","path":"b","kind":"added"})").error().message,
            "duplicate field `path`");
}

}  // namespace
}  // namespace vask::git
