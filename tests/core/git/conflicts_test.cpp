/*
 * Checks reading and settling merge conflicts. A shared fixture produces one merge that holds
 * text, binary, added and deleted conflicts at once, and the tests then read, resolve or abort it.
 * Git keeps the base, ours and theirs versions of an unmerged file as stages 1, 2 and 3, and much
 * of what is tested follows from which stages exist. The two small tests at the top cover the
 * parsing and the binary check on their own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/git/conflicts.hpp"
#include "tests/support/git_repo.hpp"

namespace vask::git {
namespace {

using testing::GitRepo;
namespace fs = std::filesystem;

TEST(UnmergedStages, ReadsTheObjectOfEachStage) {
  const std::string nul(1, '\0');
  // The last valid record for a stage wins, so "eee" replaces "bbb". Stage 4 is out of range, and
  // records without a tab or a stage number are skipped.
  const std::string output = "100644 aaa 1\tx.tex" + nul + "100644 bbb 2\tx.tex" + nul + "100644 ccc 4\tx.tex" + nul +
                             "no tab" + nul + "100644 ddd\tx.tex" + nul + "100644 eee 2\tx.tex" + nul;
  const UnmergedStages stages = unmerged_stages(output);
  // Index 0 holds stage 1, so each index is one below Git's stage number.
  EXPECT_EQ(stages[0], "aaa");
  EXPECT_EQ(stages[1], "eee");
  EXPECT_EQ(stages[2], std::nullopt);
}

TEST(IsBinaryBlob, LooksForNulBytesAndInvalidUtf8) {
  std::string late(9000, 'a');
  // A NUL this far in goes unnoticed, because the search for it covers just the beginning of the
  // content. The byte is also valid UTF-8, so the second check passes as well.
  late[8500] = '\0';
  EXPECT_FALSE(is_binary_blob(late));
  // The length is explicit, since the string would otherwise end at the NUL.
  EXPECT_TRUE(is_binary_blob(std::string("a\0b", 3)));
  // The byte E9 on its own is "é" in Latin-1 but an incomplete sequence in UTF-8.
  EXPECT_TRUE(is_binary_blob("caf\xE9"));
  EXPECT_FALSE(is_binary_blob("café"));
}

class ConflictedMerge : public ::testing::Test {
 protected:
  // Commits a base, then changes the same files differently on feature and main. Each file is
  // shaped to give one kind of conflict, and the final merge stops with all of them open.
  void SetUp() override {
    repo_.write("text.tex", "one\nbase\nthree\n");
    repo_.write("us-deleted.tex", "base\n");
    repo_.write("them-deleted.tex", "base\n");
    // The length counts the embedded NUL: four bytes of signature, the NUL and "base" make 9.
    repo_.write("pic.png", std::string("\x89PNG\0base", 9));
    repo_.write("latin.tex", "caf\xE9 base\n");
    // The leading dash could pass for an option and the brackets for a wildcard, so this name
    // tests that paths reach Git literally.
    repo_.write("-dash [x].tex", "base\n");
    repo_.commit("base");
    repo_.git("checkout -q -b feature");
    repo_.write("text.tex", "one\ntheirs\nthree\n");
    // Absent from the base commit and created on both branches, so this file has no stage 1.
    repo_.write("added.tex", "theirs added\n");
    repo_.write("us-deleted.tex", "theirs\n");
    fs::remove(repo_.dir() / "them-deleted.tex");
    repo_.write("pic.png", std::string("\x89PNG\0theirs", 11));
    repo_.write("latin.tex", "caf\xE9 theirs\n");
    repo_.write("-dash [x].tex", "theirs\n");
    repo_.commit("Their changes");
    repo_.git("checkout -q main");
    repo_.write("text.tex", "one\nours\nthree\n");
    repo_.write("added.tex", "ours added\n");
    fs::remove(repo_.dir() / "us-deleted.tex");
    repo_.write("them-deleted.tex", "ours\n");
    repo_.write("pic.png", std::string("\x89PNG\0ours", 9));
    repo_.write("latin.tex", "caf\xE9 ours\n");
    repo_.write("-dash [x].tex", "ours\n");
    repo_.commit("Our changes");
    repo_.git("merge feature", false);
  }
  GitRepo repo_;
};

TEST_F(ConflictedMerge, ReadsEachKindOfConflict) {
  struct Case {
    std::string path;
    ConflictKind kind;
    bool base, ours, theirs;
  };
  // The flags say which versions are returned. A deleted side has none, and binary files return
  // none of the three although Git holds them all.
  const std::vector<Case> cases = {
      {"text.tex", ConflictKind::text, true, true, true},
      {"added.tex", ConflictKind::both_added, false, true, true},
      {"us-deleted.tex", ConflictKind::deleted_by_us, true, false, true},
      {"them-deleted.tex", ConflictKind::deleted_by_them, true, true, false},
      {"pic.png", ConflictKind::binary, false, false, false},
      {"latin.tex", ConflictKind::binary, false, false, false},
      {"-dash [x].tex", ConflictKind::text, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto conflict = git_conflict(repo_.context(), c.path);
    ASSERT_TRUE(conflict.ok()) << conflict.error().message;
    EXPECT_EQ(conflict->path, c.path);
    EXPECT_EQ(conflict->kind, c.kind);
    EXPECT_EQ(conflict->base.has_value(), c.base);
    EXPECT_EQ(conflict->ours.has_value(), c.ours);
    EXPECT_EQ(conflict->theirs.has_value(), c.theirs);
    ASSERT_TRUE(conflict->incoming.has_value());
    EXPECT_EQ(conflict->incoming->summary, "Their changes");
    EXPECT_EQ(conflict->incoming->author, "Ada Lovelace");
    // The time is whole seconds turned into milliseconds, so it divides evenly by 1000.
    EXPECT_EQ(conflict->incoming->time % 1000, 0u);
    EXPECT_GT(conflict->incoming->time, 0u);
  }
  auto text = git_conflict(repo_.context(), "text.tex").value();
  EXPECT_EQ(text.base, "one\nbase\nthree\n");
  EXPECT_EQ(text.ours, "one\nours\nthree\n");
  EXPECT_EQ(text.theirs, "one\ntheirs\nthree\n");
  EXPECT_TRUE(text.working->find("<<<<<<< HEAD") != std::string::npos);
  // The working copy of a binary file is withheld too.
  EXPECT_EQ(git_conflict(repo_.context(), "pic.png").value().working, std::nullopt);
  EXPECT_EQ(git_conflict_json(text)["kind"], "text");
  EXPECT_EQ(git_conflict_json(git_conflict(repo_.context(), "them-deleted.tex").value())["kind"], "deletedByThem");
}

TEST_F(ConflictedMerge, ReportsPathsThatAreNoLongerInConflict) {
  // The file is marked as it stands, with its conflict markers still inside; this call doesn't
  // look for them.
  ASSERT_TRUE(git_mark_resolved(repo_.context(), "text.tex").ok());
  EXPECT_EQ(git_conflict(repo_.context(), "text.tex").error().message, "text.tex has no conflicts anymore.");
  EXPECT_EQ(git_conflict(repo_.context(), "never.tex").error().message, "never.tex has no conflicts anymore.");
  // Settled outside the program: taking a side must delete nothing.
  EXPECT_FALSE(git_resolve_side(repo_.context(), "text.tex", ResolveSide::ours).ok());
  EXPECT_TRUE(fs::exists(repo_.dir() / "text.tex"));
}

TEST_F(ConflictedMerge, SettlesFilesBySideOrAsTheyAre) {
  ASSERT_TRUE(git_resolve_side(repo_.context(), "text.tex", ResolveSide::theirs).ok());
  EXPECT_EQ(testing::read_file(repo_.dir() / "text.tex"), "one\ntheirs\nthree\n");
  ASSERT_TRUE(git_resolve_side(repo_.context(), "-dash [x].tex", ResolveSide::ours).ok());
  EXPECT_EQ(testing::read_file(repo_.dir() / "-dash [x].tex"), "ours\n");
  // Our side deleted this file, so taking ours means removing it from disk.
  ASSERT_TRUE(git_resolve_side(repo_.context(), "us-deleted.tex", ResolveSide::ours).ok());
  EXPECT_FALSE(fs::exists(repo_.dir() / "us-deleted.tex"));
  ASSERT_TRUE(git_resolve_side(repo_.context(), "pic.png", ResolveSide::remove).ok());
  EXPECT_FALSE(fs::exists(repo_.dir() / "pic.png"));

  repo_.write("added.tex", "merged by hand\n");
  ASSERT_TRUE(git_mark_resolved(repo_.context(), "added.tex").ok());
  // Deleting the file by hand and then marking it resolved records the removal.
  fs::remove(repo_.dir() / "them-deleted.tex");
  ASSERT_TRUE(git_mark_resolved(repo_.context(), "them-deleted.tex").ok());
  // The -u listing shows unmerged entries, so an empty answer means that all six are settled. The
  // quotes keep the shell from splitting or expanding the last name.
  EXPECT_EQ(repo_.git("ls-files -u -- text.tex added.tex them-deleted.tex us-deleted.tex pic.png '-dash [x].tex'"), "");
  EXPECT_EQ(repo_.git("ls-files -- them-deleted.tex us-deleted.tex pic.png"), "");
  // latin.tex was left alone and must still be in conflict, so settling one file doesn't settle
  // others.
  EXPECT_EQ(repo_.git("ls-files -u -- latin.tex").empty(), false);
}

TEST_F(ConflictedMerge, AbortsTheMerge) {
  ASSERT_TRUE(git_abort_merge(repo_.context()).ok());
  EXPECT_EQ(testing::read_file(repo_.dir() / "text.tex"), "one\nours\nthree\n");
  // The merge is over after the first abort, so a second one has nothing to undo and fails.
  EXPECT_FALSE(git_abort_merge(repo_.context()).ok());
}

TEST(GitConflict, WithoutAMergeHasNoIncomingCommit) {
  GitRepo repo;
  repo.commit("base", "a.tex", "base\n");
  repo.git("checkout -q -b pick");
  repo.commit("picked", "a.tex", "picked\n");
  repo.git("checkout -q main");
  repo.commit("main", "a.tex", "main\n");
  // A cherry-pick leaves the same kind of unmerged stages but records no merge head, so the
  // conflict can be read while the incoming commit stays empty.
  repo.git("cherry-pick pick", false);
  auto conflict = git_conflict(repo.context(), "a.tex").value();
  EXPECT_EQ(conflict.kind, ConflictKind::text);
  EXPECT_EQ(conflict.incoming, std::nullopt);
}

}  // namespace
}  // namespace vask::git
