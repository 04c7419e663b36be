/*
 * Checks how changes caused by the program's own writes are taken out of a change list. A write is
 * first recorded as the hash of its bytes under its path; later the list is filtered against those
 * records and the files on disk. Filtering edits both the list and the records, so a second pass
 * over the same records can give a different answer, and both tests make use of that. Whether a
 * creation is hidden as well depends on a quiet mark given when the write is recorded.
 */
#include "core/workspace/written_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask::watch {
namespace {

using testing::TempFolder;
using Kind = ProjectChangeKind;

TEST(DropOwnWrites, DropsOnlyModificationsThatHoldTheRecordedBytes) {
  TempFolder temp;
  // Each file stands for one outcome. Of these, saved.tex alone is both reported as modified and
  // still equal to its record, so it is the one change that disappears.
  temp.write("saved.tex", "editor text");
  temp.write("edited.tex", "someone else's text");
  temp.write("new.tex", "created by the editor");
  temp.write("moved.tex", "moved text");
  temp.write("unknown.tex", "never written");
  WrittenFiles written;
  record_written_bytes(written, "saved.tex", "editor text");
  record_written_bytes(written, "edited.tex", "editor text");
  // The bytes on disk will match this record, but the change is a creation and the record has no
  // quiet mark, so it stays in the list.
  record_written_bytes(written, "new.tex", "created by the editor");
  // Recorded under the name the file had before its move; the rename below has to carry the record
  // over to moved.tex.
  record_written_bytes(written, "old.tex", "moved text");
  record_written_bytes(written, "gone.tex", "x");
  // No such file exists on disk. Its bytes can't be compared with the record, and the modification
  // is then kept.
  record_written_bytes(written, "unreadable.tex", "x");

  std::vector<ProjectChange> changes = {
      {"edited.tex", Kind::modified, false, std::nullopt},
      {"folder", Kind::modified, true, std::nullopt},
      {"gone.tex", Kind::removed, false, std::nullopt},
      {"moved.tex", Kind::renamed, false, "old.tex"},
      {"new.tex", Kind::created, false, std::nullopt},
      {"saved.tex", Kind::modified, false, std::nullopt},
      {"unknown.tex", Kind::modified, false, std::nullopt},
      {"unreadable.tex", Kind::modified, false, std::nullopt},
  };
  drop_own_writes(temp.path(), written, changes);
  EXPECT_EQ(changes, (std::vector<ProjectChange>{
                         {"edited.tex", Kind::modified, false, std::nullopt},
                         {"folder", Kind::modified, true, std::nullopt},
                         {"gone.tex", Kind::removed, false, std::nullopt},
                         {"moved.tex", Kind::renamed, false, "old.tex"},
                         {"new.tex", Kind::created, false, std::nullopt},
                         {"unknown.tex", Kind::modified, false, std::nullopt},
                         {"unreadable.tex", Kind::modified, false, std::nullopt},
                     }));
  // The record follows what was seen: other bytes replace it, removals and renames move it,
  // and files never written get no record.
  EXPECT_EQ(written.records.at("edited.tex"), sha256("someone else's text"));
  EXPECT_FALSE(written.records.contains("gone.tex"));
  EXPECT_FALSE(written.records.contains("old.tex"));
  // The hash now sits under the new name, and old.tex has lost its entry.
  EXPECT_EQ(written.records.at("moved.tex"), sha256("moved text"));
  EXPECT_FALSE(written.records.contains("unknown.tex"));

  // The same bytes seen again (a touch, a rewrite) are dropped from now on.
  std::vector<ProjectChange> again = {{"edited.tex", Kind::modified, false, std::nullopt},
                                      {"moved.tex", Kind::modified, false, std::nullopt}};
  // Depends on the first pass: edited.tex matches only because its record was replaced there, and
  // moved.tex only because the rename moved its record.
  drop_own_writes(temp.path(), written, again);
  EXPECT_TRUE(again.empty());
}

TEST(DropOwnWrites, QuietRecordsHideTheirCreationOnceAndOnlyWithTheirBytes) {
  TempFolder temp;
  temp.write("research/card.md", "card text");
  temp.write("research/other.md", "changed by someone");
  temp.write("research/layout.json", "{}");
  WrittenFiles written;
  // The last argument sets the quiet mark, which extends the dropping from modifications to
  // creations. It still needs equal bytes: other.md is quiet too, but the disk holds different
  // text, so its creation is reported.
  record_written_bytes(written, "research/card.md", "card text", true);
  record_written_bytes(written, "research/other.md", "card text", true);
  record_written_bytes(written, "research/layout.json", "{}", true);
  // A later plain write of the same path makes its creation visible again.
  record_written_bytes(written, "research/layout.json", "{}");

  std::vector<ProjectChange> changes = {
      {"research/card.md", Kind::created, false, std::nullopt},
      {"research/layout.json", Kind::created, false, std::nullopt},
      {"research/other.md", Kind::created, false, std::nullopt},
  };
  drop_own_writes(temp.path(), written, changes);
  EXPECT_EQ(changes, (std::vector<ProjectChange>{
                         {"research/layout.json", Kind::created, false, std::nullopt},
                         {"research/other.md", Kind::created, false, std::nullopt},
                     }));
  // Removed and made again by someone else: reported, the quiet mark went with the removal.
  std::vector<ProjectChange> again = {{"research/card.md", Kind::removed, false, std::nullopt},
                                      {"research/card.md", Kind::created, false, std::nullopt}};
  // The file on disk still holds the recorded text, so equal bytes alone don't hide this second
  // creation. The removal comes first in the list and takes the record away before the creation is
  // looked at.
  drop_own_writes(temp.path(), written, again);
  EXPECT_EQ(again.size(), 2u);
}

}  // namespace
}  // namespace vask::watch
