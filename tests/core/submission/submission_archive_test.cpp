/*
 * Writes submission plans to zip files and checks them in two ways: through libarchive, and byte
 * by byte against the zip layout. The helpers build a plan from path and content pairs and turn an
 * archive back into comparable entries. The later tests make the write fail at different steps and
 * check what is left of the target and of the temporary file beside it.
 */
#include "core/submission/submission_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/locked_folder.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::LockedFolder;
using testing::TempFolder;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary object, so the file is flushed and closed when the statement ends and
// can be read at once.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The mode includes the file type bits, so a regular file reads 0100644 and not 0644.
struct ReadEntry {
  std::string name;
  std::string bytes;
  unsigned mode = 0;
  bool operator==(const ReadEntry&) const = default;
};

// What libarchive reads back.
std::vector<ReadEntry> read_back(const fs::path& path) {
  std::vector<ReadEntry> entries;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  if (archive_read_open_filename(reader, path.c_str(), 16384) != ARCHIVE_OK) {
    archive_read_free(reader);
    ADD_FAILURE() << "libarchive can't open " << path;
    return entries;
  }
  archive_entry* entry = nullptr;
  // The loop stops at the end and at a damaged header alike, so damage shows up as missing entries
  // when the caller compares the list.
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    ReadEntry read{archive_entry_pathname(entry), "", static_cast<unsigned>(archive_entry_mode(entry))};
    char buffer[8192];
    la_ssize_t got;
    while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0) read.bytes.append(buffer, static_cast<std::size_t>(got));
    // Zero marks the end of an entry; a negative count is a read error.
    EXPECT_EQ(got, 0) << archive_error_string(reader);
    entries.push_back(std::move(read));
  }
  archive_read_free(reader);
  return entries;
}

// Reads a little-endian number of up to four bytes, starting with the highest: the bytes 21 00
// give 0x0021. Reading past the end throws through at().
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

SubmissionPlan plan_of(std::vector<std::pair<std::string, std::string>> contents) {
  SubmissionPlan plan;
  for (const auto& [path, bytes] : contents) {
    plan.files.push_back({path, bytes.size()});
    plan.total_size += bytes.size();
  }
  // Moved last, since the loop above still reads the sizes from contents.
  plan.contents = std::move(contents);
  return plan;
}

TEST(SubmissionTempPath, ReplacesTheLastExtension) {
  // A last extension gives way to .zip.part, so a.b.zip keeps its "a.b". The leading dot of
  // .hidden doesn't start an extension, and a dot in a folder name doesn't count.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/paper-arxiv.zip", "/home/u/paper-arxiv.zip.part"},
      {"/home/u/paper", "/home/u/paper.zip.part"},
      {"/home/u/paper.tar", "/home/u/paper.zip.part"},
      {"/home/u/a.b.zip", "/home/u/a.b.zip.part"},
      {"/home/u/.hidden", "/home/u/.hidden.zip.part"},
      {"/home/u.d/paper", "/home/u.d/paper.zip.part"},
  };
  for (const auto& [target, temp] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(submission_temp_path(target), fs::path(temp));
  }
}

TEST(WriteSubmissionArchive, WritesFixedEntriesThatReadBack) {
  TempFolder temp;
  // The large entry is longer than the reader's buffer, and its distinct ending shows that the
  // tail isn't lost. The empty one must still be marked as DEFLATE below.
  const SubmissionPlan plan = plan_of({{"chapters/intro.tex", "Intro\n"},
                                       {"empty.tex", ""},
                                       {"fig/plot.pdf", std::string(200'000, 'p') + "end"},
                                       {"main.tex", "\\documentclass{article}\n"},
                                       {"thesis/main.bbl", "BBL"}});
  const fs::path first = temp.path() / "a.zip";
  const fs::path second = temp.path() / "b.zip";
  ASSERT_TRUE(write_submission_archive(plan, first).ok());
  ASSERT_TRUE(write_submission_archive(plan, second).ok());
  const std::string bytes = read_all(first);
  // Two runs must give the same bytes, so neither the clock nor the target's name may get into the
  // archive.
  EXPECT_EQ(bytes, read_all(second));
  EXPECT_FALSE(fs::exists(submission_temp_path(first)));

  std::vector<ReadEntry> expected;
  for (const auto& [path, content] : plan.contents) expected.push_back({path, content, 0100644});
  EXPECT_EQ(read_back(first), expected);

  // Local headers: DEFLATE, the 1980 date, no flags, no extra fields, sizes in place.
  std::size_t at = 0;
  for (const auto& [path, content] : plan.contents) {
    SCOPED_TRACE(path);
    ASSERT_EQ(le(bytes, at, 4), 0x04034b50u);
    EXPECT_EQ(le(bytes, at + 6, 2), 0u);  // no data descriptor
    EXPECT_EQ(le(bytes, at + 8, 2), 8u);
    EXPECT_EQ(le(bytes, at + 10, 2), 0u);
    // A DOS date holds the year since 1980, the month shifted by 5 and the day: 0 + 32 + 1 is
    // 0x0021, or 1 January 1980.
    EXPECT_EQ(le(bytes, at + 12, 2), 0x0021u);
    EXPECT_EQ(le(bytes, at + 22, 4), content.size());
    EXPECT_EQ(le(bytes, at + 26, 2), path.size());
    EXPECT_EQ(le(bytes, at + 28, 2), 0u);
    EXPECT_EQ(bytes.substr(at + 30, path.size()), path);
    // Skips the 30 fixed bytes, the name and the compressed size stored at offset 18. This works
    // because the extra field is empty and no data descriptor follows.
    at += 30 + path.size() + le(bytes, at + 18, 4);
  }
  // Central directory: a Unix regular file of mode 0644, no extra field, no comment.
  for (const auto& [path, content] : plan.contents) {
    SCOPED_TRACE(path);
    ASSERT_EQ(le(bytes, at, 4), 0x02014b50u);
    // The upper byte names the system that made the entry, and 3 is Unix. It gives the upper half
    // of the attributes, checked below, its meaning as a file mode.
    EXPECT_EQ(le(bytes, at + 4, 2) >> 8, 3u);
    EXPECT_EQ(le(bytes, at + 30, 2), 0u);
    EXPECT_EQ(le(bytes, at + 32, 2), 0u);
    EXPECT_EQ(le(bytes, at + 38, 4) >> 16, 0100644u);
    at += 46 + path.size();
  }
  ASSERT_EQ(le(bytes, at, 4), 0x06054b50u);
  EXPECT_EQ(le(bytes, at + 10, 2), plan.contents.size());
  EXPECT_EQ(le(bytes, at + 20, 2), 0u);
  // The end record is 22 bytes without a comment, so nothing may follow it.
  EXPECT_EQ(at + 22, bytes.size());
}

TEST(WriteSubmissionArchive, ReplacesTheTargetOnlyAtTheEnd) {
  TempFolder temp;
  const SubmissionPlan plan = plan_of({{"main.tex", "x"}});
  // A target without the extension is written through paper.zip.part.
  const fs::path paper = temp.path() / "paper";
  // A leftover from an earlier run must not block the write or end up in the result.
  put(temp.path() / "paper.zip.part", "stale");
  ASSERT_TRUE(write_submission_archive(plan, paper).ok());
  EXPECT_EQ(read_back(paper), (std::vector<ReadEntry>{{"main.tex", "x", 0100644}}));
  EXPECT_FALSE(fs::exists(temp.path() / "paper.zip.part"));

  // A rename that fails leaves the old target and the finished temporary file.
  const fs::path busy = temp.path() / "busy.zip";
  // A folder that isn't empty stands in the target's place, so writing the temporary succeeds and
  // the rename fails.
  put(busy / "inside", "old");
  const auto failed = write_submission_archive(plan, busy);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Vask couldn't read or write " + busy.native() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_all(busy / "inside"), "old");
  EXPECT_EQ(read_back(temp.path() / "busy.zip.part"), (std::vector<ReadEntry>{{"main.tex", "x", 0100644}}));

  // A name the format can't hold fails before the rename.
  const fs::path kept = temp.path() / "kept.zip";
  put(kept, "old archive");
  // The format stores the length of a name in 16 bits, so 65,535 bytes is the most it can hold.
  const auto refused = write_submission_archive(plan_of({{std::string(70'000, 'n'), "x"}}), kept);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with("Vask couldn't write the archive: ")) << refused.error().message;
  EXPECT_EQ(read_all(kept), "old archive");
  EXPECT_TRUE(fs::exists(temp.path() / "kept.zip.part"));
}

TEST(WriteSubmissionArchive, NamesTheTemporaryFileWhenTheFolderIsReadOnly) {
  TempFolder temp;
  const fs::path folder = temp.path() / "locked";
  fs::create_directories(folder);
  LockedFolder lock(folder);
  // Permission bits don't stop every user, root for one, and then the write would succeed.
  if (!lock.locked()) GTEST_SKIP() << "the folder can't be locked here";
  const auto failed = write_submission_archive(plan_of({{"main.tex", "x"}}), folder / "paper-arxiv.zip");
  ASSERT_FALSE(failed.ok());
  // The reason given by the system is left out of the comparison; the part that matters is the
  // .part path.
  const std::string prefix = "Vask couldn't read or write " + (folder / "paper-arxiv.zip.part").native() + ": ";
  EXPECT_TRUE(failed.error().message.starts_with(prefix)) << failed.error().message;
}

}  // namespace
}  // namespace vask
